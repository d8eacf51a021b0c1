#pragma once

#include <filesystem>

#include "common/grid.h"

// Saves the image as a PNG in a new file in the system's temporary directory: created
// exclusively, readable and writable by the owner only, under an unpredictable name, always an
// absolute path. Returns the path. On failure nothing is left behind and std::runtime_error is
// thrown naming the cause and the file or folder; on POSIX, an interrupting signal while it
// writes removes the file too.
std::filesystem::path save_picture(const colorimage& image);

// Hands the file to the desktop's image viewer (xdg-open, open, or the Windows shell) without a
// shell and without waiting for the viewer, which gets neither this program's input nor its
// output. Throws std::runtime_error if no viewer can be started.
void show_picture(const std::filesystem::path& file);
