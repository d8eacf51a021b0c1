// The band pass of a build without Highway.

#include "colouring/bands.h"

void paint_bands(const double* heights, std::size_t n, const band_colors& colors,
                 std::uint8_t* bands, std::uint8_t* out, chunk_bands* bits) {
  paint_bands_portable(heights, n, colors, bands, out, bits);
}
