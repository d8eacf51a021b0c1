#pragma once

// The program that shows a file on this desktop, looked up on PATH: for viewer_posix.cpp, and
// for the tests' stand-in, which takes its name.
#ifdef __APPLE__
inline constexpr const char* desktop_viewer = "open";
#else
inline constexpr const char* desktop_viewer = "xdg-open";
#endif
