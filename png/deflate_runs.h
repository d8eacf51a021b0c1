#pragma once

// A deflate encoder written for the program's pictures: runs of equal pixels become matches at
// the distance of one pixel (3 bytes), and where the row before is in reach, a run's start that
// repeats the row before becomes a match a row back; everything else is literals, each block
// Huffman-coded from its own symbol counts. A plain zlib stream, so the PNG stays one every
// decoder reads. Takes its input in slices of any size: a slice may end anywhere, mid-pixel or
// mid-row.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "png/byte_sink.h"
#include "png/deflate.h"

// The most symbols one block holds before it is written: bounds the encoder's memory (2 bytes a
// symbol) while keeping each block's header a small share of it. Smaller blocks (at least
// runs_least_block_symbols) are for tests, which want many block edges.
inline constexpr std::size_t runs_block_symbols = std::size_t{1} << 16;
inline constexpr std::size_t runs_least_block_symbols = 128;

// `row_bytes`: a row's bytes in the stream, its filter byte included (3 x side + 1), when it is
// within deflate's 32 KiB reach (a side up to 10922): matches a row back are then looked for,
// from a window of the last 64 KiB kept for them. 0, or a longer row: runs alone. Any value
// gives a correct stream; only the right one makes it smaller.
std::unique_ptr<deflater> start_deflate_runs(byte_sink emit, std::size_t row_bytes = 0,
                                             std::size_t block_symbols = runs_block_symbols);

// The vector path where the CPU has one, else adler32_portable: plain C++, what other CPUs run.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
std::uint32_t adler32_portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size);
