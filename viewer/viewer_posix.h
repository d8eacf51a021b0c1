#pragma once

// The program that shows a file on this desktop, looked up on PATH: for viewer_posix.cpp, and
// for the tests' stand-in, which takes its name. The build names it for the system
// (viewer/CMakeLists.txt).
inline constexpr const char* desktop_viewer = WORLDGEN_DESKTOP_VIEWER;
