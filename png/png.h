#pragma once

// The PNG file itself: an 8-bit RGB picture over a streaming deflate, written as its rows come,
// each row going straight from the caller's colours into the compressor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/grid.h"
#include "common/world_side.h"
#include "png/byte_sink.h"

// The deflate encoders: the program's own, written for its pictures (deflate_runs.h: faster than
// the general ones and as small, measured in the development notes), and zlib's, the general one
// the tests and benchmarks hold it against.
enum class compressor { runs, zlib };

// Every one, the program's first: the one it uses.
std::vector<compressor> available_compressors();
const char* compressor_name(compressor method);

// The format's facts, for whoever names, admits or makes room for a picture.
// The picture file's suffix.
inline constexpr const char* png_suffix = ".png";
// The largest side a PNG may have.
inline constexpr std::size_t png_max_side = 0x7fffffff;

// A picture's bytes per cell at most, over the world types: a world in random colours takes
// the most (its lowland speckle is 24 random bits a cell), 0.56-0.58 bytes a cell at every size
// measured (the development notes give the figures), the fixed types 0.52-0.54. A margin above
// that, but not so wide that a picture that would fit is refused.
inline constexpr double png_bytes_per_cell = 0.64;
inline constexpr std::uint64_t png_bytes_fixed = 64 << 10;  // header, chunk frames, a short world

// The most a side x side picture of a world takes.
constexpr std::uint64_t png_bytes_bound(std::uint64_t side) {
  const double cells = static_cast<double>(side) * static_cast<double>(side);
  return static_cast<std::uint64_t>(cells * png_bytes_per_cell) + png_bytes_fixed;
}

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
