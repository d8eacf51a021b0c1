// The band pass of a build without Highway.

#include "colouring/bands.h"

void paint_bands(const double* heights, std::size_t n, const band_colors& colors,
                 std::uint8_t* bands, std::uint8_t* out) {
  paint_bands_portable(heights, n, colors, bands, out);
}

void count_draws(const std::uint8_t* bands, std::size_t chunks, chunk_bands* bits,
                 std::uint8_t* first) {
  count_draws_portable(bands, chunks, bits, first);
}
