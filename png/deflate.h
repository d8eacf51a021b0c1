#pragma once

// The compressed stream of a PNG's pixels, fed as the rows come: for each row a filter byte 0
// (no filter), then the row's bytes, deflated as one zlib stream. Internal to png/.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "png/byte_sink.h"
#include "png/png.h"

// The zlib stream goes to its sink in pieces of at most `deflate_piece_size` bytes. Each full piece
// becomes one IDAT chunk: large enough that chunk overhead does not matter, small enough to stay in
// cache between the compressor and the file.
constexpr std::size_t deflate_piece_size = std::size_t{256} << 10;

// The slices given to a deflater fit the compressors' 32-bit counts.
constexpr std::size_t largest_deflate_slice = 0xffffffff;

class deflater {
 public:
  virtual ~deflater() = default;
  // The stream's next input (at most largest_deflate_slice bytes); `last` on its final slice
  // only, after which the stream is complete.
  virtual void add(const std::uint8_t* data, std::size_t size, bool last) = 0;
};

// A stream through `method`, to `emit`, of rows of `row_bytes` each (a filter byte and the row's
// pixels), which the program's own encoder uses to find rows that repeat the row before.
std::unique_ptr<deflater> start_deflate(compressor method, std::size_t row_bytes, byte_sink emit);

std::unique_ptr<deflater> start_deflate_zlib(byte_sink emit);
