#pragma once

#include "picture_file/private_file.h"

// Hands the finished file on to the desktop's image viewer (xdg-open, open, or the Windows
// shell): without a shell, without waiting for it, and detached from this program, so that the
// viewer gets neither its input nor its output and outlives it and its terminal. Throws
// std::runtime_error naming the viewer, the reason and the picture's path if no viewer can be
// started; the picture is kept then. One implementation per platform: viewer_posix.cpp,
// viewer_windows.cpp.
void show_picture(private_file file);
