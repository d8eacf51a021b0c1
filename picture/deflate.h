#pragma once

// The compressed stream of a PNG's pixels: for each row a filter byte 0, then the row's bytes,
// deflated as one zlib stream. Internal to picture/.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/grid.h"

// Receives consecutive pieces of the zlib stream, each at most `deflate_piece_size` bytes.
using piece_sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Each full piece becomes one IDAT chunk: large enough that chunk overhead does not matter,
// small enough to stay in cache between the compressor and the file.
constexpr std::size_t deflate_piece_size = std::size_t{256} << 10;

void deflate_rows_zlib(const colorimage& image, const piece_sink& emit);
#ifdef WORLDGEN_WITH_ISAL
void deflate_rows_isal(const colorimage& image, const piece_sink& emit);
#endif
