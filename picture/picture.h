#pragma once

#include <filesystem>

#include "common/grid.h"

// Saves the image as a PNG in a new file in the system's temporary directory: created
// exclusively, readable and writable by the owner only, under an unpredictable name.
// Returns its path. On failure nothing is left behind and std::runtime_error is thrown.
std::filesystem::path save_picture(const colorimage& image);

// Hands the file to the desktop's image viewer (xdg-open, open, or the Windows shell) without a
// shell and without waiting for the viewer. Throws std::runtime_error if no viewer can be started.
void show_picture(const std::filesystem::path& file);
