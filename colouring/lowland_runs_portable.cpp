// The lowland runs of a build without Highway.

#include "colouring/lowland_runs.h"

bool colour_lowland_runs(std::uint64_t lowland, std::uint64_t one_draw, const std::uint32_t* values,
                         const lowland_lanes& lanes, std::uint8_t* out) {
  return colour_lowland_runs_portable(lowland, one_draw, values, lanes, out);
}
