#pragma once

// The PNG file itself: an 8-bit RGB picture over a streaming deflate, written row by row
// straight from the colour image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/grid.h"
#include "picture/byte_sink.h"

// The deflate implementations a build can have. ISA-L's igzip is several times faster than
// zlib at the same output size; zlib is everywhere.
enum class compressor { isal, zlib };

// Those this build has, fastest first; the first is what the program uses.
std::vector<compressor> available_compressors();
const char* compressor_name(compressor method);

// Writes the image as an 8-bit RGB PNG, row 0 at the top, each row unfiltered. Throws
// std::runtime_error if the image cannot be a PNG or the compressor fails; whatever the sink
// throws passes through.
void write_png(const colorimage& image, const byte_sink& sink,
               compressor method = available_compressors().front());
