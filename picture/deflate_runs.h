#pragma once

// A deflate encoder written for the program's pictures: runs of equal pixels become matches at
// the distance of one pixel (3 bytes), everything else literals, each block Huffman-coded from
// its own symbol counts. A plain zlib stream, so the PNG stays one every decoder reads. Takes
// its input in slices of any size: a slice may end anywhere, mid-pixel or mid-row.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/byte_sink.h"
#include "picture/deflate.h"

// The most symbols one block holds before it is written: bounds the encoder's memory (2 bytes a
// symbol) while keeping each block's header a small share of it. Smaller blocks (at least
// runs_least_block_symbols) are for tests, which want many block edges.
inline constexpr std::size_t runs_block_symbols = std::size_t{1} << 16;
inline constexpr std::size_t runs_least_block_symbols = 128;

std::unique_ptr<deflater> start_deflate_runs(byte_sink emit,
                                             std::size_t block_symbols = runs_block_symbols,
                                             std::size_t row_bytes = 0);

// Adler-32 of `size` bytes after `adler` (1 to start), as zlib's adler32 gives it.
// The vector path where the CPU has one, else adler32_portable: plain C++, what other CPUs run.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
std::uint32_t adler32_portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
