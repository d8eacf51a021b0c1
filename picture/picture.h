#pragma once

#include "common/grid.h"
#include "picture/private_file.h"

// Saves the image as a PNG in a new private file (see private_file.h) and returns it finished,
// still removed if the run ends before it is handed on. Throws std::runtime_error naming the
// cause and the file or folder; nothing is left behind then.
private_file save_picture(const colorimage& image);
