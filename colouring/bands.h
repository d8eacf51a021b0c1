#pragma once

// The first half of the colouring pass, row by row: each height's band, and each cell painted
// in its band's palette colour. It needs no draws, so it runs in vectors; the draws (the
// speckled lowland, boats and sheep) then go over the row in raster order.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/color.h"

// A cell's band is the number of band limits it lies below: -0.05, 0, 0.05, 0.25, 0.3, 1.0.
// NaN lies below none, so it is black with 1.0 and above.
enum band_code : std::uint8_t {
  black_band,
  top_band,
  mountain_band,
  mainland_band,
  lowland_band,
  shore_band,
  ocean_band,
  band_codes
};

inline constexpr double band_limits[] = {-0.05, 0.0, 0.05, 0.25, 0.3, 1.0};

// Per band code, the colour a cell of that band gets before any draw: red, green, blue apart.
// Sixteen entries each, so that a table fills a 128-bit vector.
struct band_colors {
  alignas(16) std::uint8_t r[16];
  alignas(16) std::uint8_t g[16];
  alignas(16) std::uint8_t b[16];
};

// The palette by band code; lowland cells are drawn over, so their entry is never seen.
inline band_colors colors_of_bands(const palette& colors) {
  band_colors table{};
  const auto set = [&table](band_code band, rgb c) {
    table.r[band] = c.r;
    table.g[band] = c.g;
    table.b[band] = c.b;
  };
  set(top_band, colors.top);
  set(mountain_band, colors.mountain);
  set(mainland_band, colors.mainland);
  set(shore_band, colors.shore);
  set(ocean_band, colors.ocean);
  return table;
}

// One cell's band: the reference for the vector code.
inline band_code band_of(double h) {
  int below = 0;
  for (const double limit : band_limits) below += h < limit;
  return static_cast<band_code>(below);
}

// A row's cells go chunk_cells at a time where the draws are taken at once (draws_ahead.h).
inline constexpr std::size_t chunk_cells = 64;

// Which cells of a chunk are lowland, ocean, mainland: bit k for the chunk's cell k; and the
// draws its cells take, three a lowland cell and one an ocean or mainland cell.
struct chunk_bands {
  std::uint64_t lowland, ocean, mainland;
  std::uint64_t draws;
};

// The draws of a chunk of these bits. Counted where the kernels are compiled for the CPU's
// own popcount instruction: the program's baseline x86 has none and would call a library loop.
inline std::uint64_t draws_of_bits(const chunk_bands& chunk) {
  return static_cast<std::uint64_t>(3 * std::popcount(chunk.lowland) +
                                    std::popcount(chunk.ocean | chunk.mainland));
}

// The bits of a chunk's first `cells` cells, from their bands (the others are none).
inline chunk_bands bits_of_bands(const std::uint8_t* bands, std::size_t cells) {
  chunk_bands chunk{0, 0, 0, 0};
  for (std::size_t k = 0; k < cells; ++k) {
    chunk.lowland |= std::uint64_t{bands[k] == lowland_band} << k;
    chunk.ocean |= std::uint64_t{bands[k] == ocean_band} << k;
    chunk.mainland |= std::uint64_t{bands[k] == mainland_band} << k;
  }
  chunk.draws = draws_of_bits(chunk);
  return chunk;
}

// Cells 0 to n - 1 of a row: bands[j] gets the band of heights[j], out[3j..3j+2] its colour,
// and bits[c] the bits and draws of chunk c (n / chunk_cells rounded up chunks; cells past n are
// none), so that the heights and bands are gone over once. In SIMD (bands_highway.cpp) or in plain
// C++ (bands_portable.cpp), as the build chose.
void paint_bands(const double* heights, std::size_t n, const band_colors& colors,
                 std::uint8_t* bands, std::uint8_t* out, chunk_bands* bits);

// The same in plain C++: counted loops over plain arrays, which compilers vectorise. The
// portable build's pass, and the SIMD targets' without double lanes.
inline void paint_bands_portable(const double* heights, std::size_t n, const band_colors& colors,
                                 std::uint8_t* bands, std::uint8_t* out, chunk_bands* bits) {
  for (std::size_t j = 0; j < n; ++j) bands[j] = band_of(heights[j]);
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint8_t band = bands[j];
    out[3 * j] = colors.r[band];
    out[3 * j + 1] = colors.g[band];
    out[3 * j + 2] = colors.b[band];
  }
  for (std::size_t from = 0; from < n; from += chunk_cells)
    bits[from / chunk_cells] = bits_of_bands(bands + from, std::min(chunk_cells, n - from));
}

// The draws a cell of each band takes (draws_ahead.h): three for the lowland's speckle, one for
// an ocean or a mainland cell (a boat or a sheep may start there), none for the others.
inline constexpr std::uint8_t draws_of_band[band_codes + 1] = {0, 0, 0, 1, 3, 0, 1, 0};
