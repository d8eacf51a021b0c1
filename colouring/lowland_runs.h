#pragma once

// The lowland cells of a chunk taken at once, run by run (draws_ahead.h says why a run is a
// straight map from draws to bytes).

#include <bit>
#include <cstddef>
#include <cstdint>

#include "colouring/words_ahead.h"

// The lowland's bounds laid out for lanes: entry m is channel m % 3's, so that a vector of lanes
// starting at entry m % 3 bounds draw m of a run, for any lane count up to most_lanes.
struct lowland_lanes {
  static constexpr std::size_t most_lanes = 64;
  lowland_bounds bounds;
  alignas(64) std::uint32_t low[most_lanes + 2];
  alignas(64) std::uint32_t range[most_lanes + 2];

  explicit lowland_lanes(const lowland_bounds& from) : bounds(from) {
    for (std::size_t m = 0; m < most_lanes + 2; ++m) {
      low[m] = from.low[m % 3];
      range[m] = from.range[m % 3];
    }
  }
};

// Colours the lowland cells of a chunk whose cell k is lowland where bit k of `lowland` is set
// and takes one draw where bit k of `one_draw` is set (three a lowland cell, none the others):
// out[3k .. 3k + 2] get lowland_triple of the draws from values[cell k's first draw] on, and
// nothing else of `out` is written; values are read up to most_lanes past the chunk's draws. True
// where any of those draws may be rejected (as triple_may_reject has it): the colours are then not
// to be kept. In SIMD (lowland_runs_highway.cpp) or in plain C++ (lowland_runs_portable.cpp), as
// the build chose.
bool colour_lowland_runs(std::uint64_t lowland, std::uint64_t one_draw, const std::uint32_t* values,
                         const lowland_lanes& lanes, std::uint8_t* out);

// The draws the chunk's cells before cell k take (k below 64): where cell k's own draws start.
inline std::size_t first_draw_of(std::uint64_t lowland, std::uint64_t one_draw, std::size_t k) {
  const std::uint64_t before = (std::uint64_t{1} << k) - 1;
  return 3 * static_cast<std::size_t>(std::popcount(lowland & before)) +
         static_cast<std::size_t>(std::popcount(one_draw & before));
}

// The same in plain C++, a cell at a time: the portable build's, and the reference.
inline bool colour_lowland_runs_portable(std::uint64_t lowland, std::uint64_t one_draw,
                                         const std::uint32_t* values, const lowland_lanes& lanes,
                                         std::uint8_t* out) {
  std::uint32_t may_reject = 0;
  for (std::uint64_t cells = lowland; cells != 0; cells &= cells - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(cells));
    const std::uint32_t triple =
        lowland_triple(values + first_draw_of(lowland, one_draw, k), lanes.bounds);
    may_reject |= triple;
    out[3 * k] = static_cast<std::uint8_t>(triple);
    out[3 * k + 1] = static_cast<std::uint8_t>(triple >> 8);
    out[3 * k + 2] = static_cast<std::uint8_t>(triple >> 16);
  }
  return (may_reject & triple_may_reject) != 0;
}
