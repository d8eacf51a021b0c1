#pragma once

// Improved gradient noise (the 2002 algorithm) in two dimensions, summed over octaves as
// fractional Brownian motion, written from the published algorithm. Plain double arithmetic in
// a fixed order: the build forbids floating-point contraction, so a value is the same bits on
// every compiler and CPU.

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

// Fills every cell (i, j) of `field` with fbm(i / scale, j / scale, settings), bit for bit, many
// times faster than calling fbm per cell: work that depends only on a row or a column is done
// once, and the rows go through SIMD where the build has Highway.
void fill_fbm_field(heightfield& field, double scale, const fbm_settings& settings);
