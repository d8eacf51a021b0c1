// The block loops (the idea: block_kernel.h) of a build without Highway.

#include "noise/block_kernel.h"

namespace noise_detail {

void expand_layer(double* layer, const double* cx, const double* cy, std::int64_t first_column,
                  const std::int64_t* lattice_column, const double* y_place, double scale, bool) {
  expand_layer_portable(layer, cx, cy, first_column, lattice_column, y_place, scale);
}

void sum_octaves(double* const* out, const octave_rows* octaves, int rows, int count, double weight,
                 std::size_t first_column, bool) {
  sum_octaves_portable(out, octaves, rows, count, weight, first_column);
}

}  // namespace noise_detail
