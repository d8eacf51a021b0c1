#pragma once

// The compressed stream of a PNG's pixels: for each row a filter byte 0, then the row's bytes,
// deflated as one zlib stream. Internal to picture/.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/grid.h"
#include "picture/byte_sink.h"
#include "picture/png.h"

// The zlib stream goes to its sink in pieces of at most `deflate_piece_size` bytes. Each full piece
// becomes one IDAT chunk: large enough that chunk overhead does not matter, small enough to stay in
// cache between the compressor and the file.
constexpr std::size_t deflate_piece_size = std::size_t{256} << 10;

// The stream's input in order: for each row a filter byte 0 (no filter), then the row's bytes
// straight from the image, in slices that fit the compressors' 32-bit counts. `feed(data, size,
// last)` is told last = true on the final slice only.
template <typename Feed>
void for_each_input_slice(const colorimage& image, Feed&& feed) {
  static constexpr std::uint8_t filter_none = 0;
  constexpr std::size_t largest_slice = 0xffffffff;
  for (std::size_t i = 0; i < image.rows; ++i) {
    feed(&filter_none, std::size_t{1}, false);
    const std::uint8_t* row = image.row(i);
    for (std::size_t left = image.columns * 3; left > 0;) {
      const std::size_t slice = std::min(left, largest_slice);
      left -= slice;
      feed(row, slice, i + 1 == image.rows && left == 0);
      row += slice;
    }
  }
}

// The stream through `method`; a method this build lacks throws std::runtime_error. Chosen by
// the build: compressors_isal.cpp with ISA-L, compressors_zlib.cpp without.
void deflate_rows(const colorimage& image, const byte_sink& emit, compressor method);

void deflate_rows_zlib(const colorimage& image, const byte_sink& emit);
void deflate_rows_isal(const colorimage& image, const byte_sink& emit);  // with ISA-L only
