// The band pass in plain C++: counted loops over plain arrays, which compilers vectorise.

#include "colouring/bands.h"

void paint_bands_portable(const double* heights, std::size_t n, const band_colors& colors,
                          std::uint8_t* bands, std::uint8_t* out) {
  for (std::size_t j = 0; j < n; ++j) bands[j] = band_of(heights[j]);
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint8_t band = bands[j];
    out[3 * j] = colors.r[band];
    out[3 * j + 1] = colors.g[band];
    out[3 * j + 2] = colors.b[band];
  }
}
