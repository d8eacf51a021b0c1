#pragma once

// The PNG file itself: an 8-bit RGB picture over a streaming deflate, written as its rows come,
// each row going straight from the caller's colours into the compressor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/grid.h"
#include "common/world_side.h"
#include "picture/byte_sink.h"

// The deflate implementations a build can have. ISA-L's igzip is several times faster than
// zlib at the same output size; zlib is everywhere.
enum class compressor { isal, zlib };

// Those this build has, fastest first; the first is what the program uses.
std::vector<compressor> available_compressors();
const char* compressor_name(compressor method);

class deflater;

// A side x side picture, row 0 at the top, each row unfiltered. Throws std::runtime_error if the
// compressor fails; whatever the sink throws passes through.
class png_writer {
 public:
  // Writes the signature and the header. A PNG has at least one pixel a side: a side of 0
  // throws std::invalid_argument (the side's judgement, world_side, lets an empty world through).
  png_writer(world_side side, byte_sink sink, compressor method = available_compressors().front());
  ~png_writer();
  png_writer(const png_writer&) = delete;
  png_writer& operator=(const png_writer&) = delete;

  // The next rows, in order: `band` holds rows of `side` cells.
  void add_rows(const colorimage& band);
  // Once every row is in: the end of the file.
  void finish();

 private:
  std::size_t side_;
  std::size_t rows_ = 0;  // added so far
  byte_sink sink_;
  std::unique_ptr<deflater> pixels_;
};

// The whole image as a PNG (its rows and columns the same, at least one); std::runtime_error
// otherwise.
void write_png(const colorimage& image, const byte_sink& sink,
               compressor method = available_compressors().front());
