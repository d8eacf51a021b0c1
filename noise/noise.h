#pragma once

// Improved gradient noise (the 2002 algorithm) in two dimensions, summed over octaves as
// fractional Brownian motion, written from the published algorithm. Plain double arithmetic in
// a fixed order, so a value is the same bits on every compiler and CPU: the build forbids the
// compiler to contract a multiply and an add, and the one multiply-add fused on purpose (in the
// whole field's gradient sums) rounds an exact product, so it rounds as the separate operations
// would.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/grid.h"

// The settings of an octave sum. Repeat periods are in noise units at octave 0 and scale with
// each octave's frequency; base offsets the lattice before hashing.
struct fbm_settings {
  int octaves;
  double persistence;
  double lacunarity;
  int repeatx;
  int repeaty;
  int base;
};

// Octave k samples the noise at lacunarity^k times (x, y) with weight persistence^k, summed
// from k = 0 up, then divided by the total weight.
double fbm(double x, double y, const fbm_settings& settings);

// A field of `rows` x `columns` cells made a band of rows at a time: cell (i, j) is
// fbm(i / scale, j / scale, settings), bit for bit, many times faster than calling fbm per cell
// (how: noise/block_kernel.h). The tables are made once for the field; each band is then
// independent of the bands made before it.
struct fbm_bands;
struct fbm_bands_deleter {
  void operator()(fbm_bands* bands) const noexcept;
};
using fbm_band_maker = std::unique_ptr<fbm_bands, fbm_bands_deleter>;
fbm_band_maker start_fbm_bands(std::size_t rows, std::size_t columns, double scale,
                               const fbm_settings& settings);
// Fills band row r with the field's row first_row + r, for every row of `band` (whose columns
// are the field's).
void fill_fbm_band(fbm_bands& bands, std::size_t first_row, heightfield& band);

// Every cell (i, j) of `field`: the field as one band.
void fill_fbm_field(heightfield& field, double scale, const fbm_settings& settings);

// A whole side x side field at once, for tests and benchmarks. Throws std::runtime_error for a
// field that does not fit in memory, before any sample is taken.
heightfield fbm_field(std::size_t side, double scale, const fbm_settings& settings);

// What fill_fbm_field allocates for a field of side x side cells with these settings, at most:
// its tables grow with the side (per row or column index and octave, and per lattice line).
std::uint64_t field_working_bytes(std::uint64_t side, double scale, const fbm_settings& settings);
