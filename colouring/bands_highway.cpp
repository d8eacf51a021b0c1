// paint_bands compiled once per SIMD target, chosen at run time for the CPU at hand.

#include <algorithm>

#include "colouring/bands.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colouring/bands_highway.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace band_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_HAVE_FLOAT64 && HWY_TARGET != HWY_SCALAR
// The low bytes of a vector of counts. Highway's own truncation on AVX-512 takes three shuffles
// where the instruction set has one for it.
template <class D8, class V>
auto BandBytes(D8 d8, V count) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  if constexpr (hn::MaxLanes(D8()) == 8)
    return decltype(hn::Zero(d8)){_mm512_cvtepi64_epi8(count.raw)};
  else
    return hn::TruncateTo(d8, count);
#else
  return hn::TruncateTo(d8, count);
#endif
}

// Two passes over a row that stays in the first-level cache: the bands, counted from compares
// (no branches, so a ragged coastline costs nothing), then each band's colour from a byte table.
void PaintBands(const double* HWY_RESTRICT heights, std::size_t n, const band_colors& colors,
                std::uint8_t* HWY_RESTRICT bands, std::uint8_t* HWY_RESTRICT out,
                chunk_bands* HWY_RESTRICT bits) {
  const hn::ScalableTag<double> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const hn::Rebind<std::uint8_t, decltype(d)> d8;
  const std::size_t lanes = hn::Lanes(d);
  const auto limit0 = hn::Set(d, band_limits[0]), limit1 = hn::Set(d, band_limits[1]),
             limit2 = hn::Set(d, band_limits[2]), limit3 = hn::Set(d, band_limits[3]),
             limit4 = hn::Set(d, band_limits[4]), limit5 = hn::Set(d, band_limits[5]);
  std::size_t j = 0;
  for (; j + lanes <= n; j += lanes) {
    const auto h = hn::LoadU(d, heights + j);
    // One more for each limit below: on AVX-512 an add under the compare's mask.
    auto count = hn::Zero(du);
    const auto one = hn::Set(du, 1);
    const auto add_below = [&](auto limit) {
      count = hn::IfThenElse(hn::RebindMask(du, hn::Lt(h, limit)), hn::Add(count, one), count);
    };
    add_below(limit0);
    add_below(limit1);
    add_below(limit2);
    add_below(limit3);
    add_below(limit4);
    add_below(limit5);
    hn::StoreU(BandBytes(d8, count), d8, bands + j);
  }
  for (; j < n; ++j) bands[j] = band_of(heights[j]);

  // Each vector of bytes lies in one chunk (a chunk is a whole number of them), so its
  // bands' bits are bytes of that chunk's bits: bit k is cell k read as a number on a
  // little-endian target (every SIMD target here).
  const hn::CappedTag<std::uint8_t, chunk_cells> db;
  const std::size_t bytes = hn::Lanes(db);
  const auto red = hn::LoadDup128(db, colors.r), green = hn::LoadDup128(db, colors.g),
             blue = hn::LoadDup128(db, colors.b);
  const auto lowland = hn::Set(db, lowland_band), ocean = hn::Set(db, ocean_band),
             mainland = hn::Set(db, mainland_band);
  j = 0;
  if (chunk_cells % bytes == 0) {
    for (; j + bytes <= n; j += bytes) {
      const auto code = hn::LoadU(db, bands + j);
      hn::StoreInterleaved3(hn::TableLookupBytes(red, code), hn::TableLookupBytes(green, code),
                            hn::TableLookupBytes(blue, code), db, out + 3 * j);
      chunk_bands& chunk = bits[j / chunk_cells];
      const std::size_t at = j % chunk_cells / 8;
      hn::StoreMaskBits(db, hn::Eq(code, lowland),
                        reinterpret_cast<std::uint8_t*>(&chunk.lowland) + at);
      hn::StoreMaskBits(db, hn::Eq(code, ocean),
                        reinterpret_cast<std::uint8_t*>(&chunk.ocean) + at);
      hn::StoreMaskBits(db, hn::Eq(code, mainland),
                        reinterpret_cast<std::uint8_t*>(&chunk.mainland) + at);
      if ((j + bytes) % chunk_cells == 0) chunk.draws = draws_of_bits(chunk);
    }
  }
  for (std::size_t k = j; k < n; ++k) {
    out[3 * k] = colors.r[bands[k]];
    out[3 * k + 1] = colors.g[bands[k]];
    out[3 * k + 2] = colors.b[bands[k]];
  }
  // The chunk the vectors left unfinished, from its start.
  for (std::size_t from = j / chunk_cells * chunk_cells; from < n; from += chunk_cells)
    bits[from / chunk_cells] = bits_of_bands(bands + from, std::min(chunk_cells, n - from));
}
#else
// A target without double lanes (32-bit Arm's NEON) takes the portable loops, as does the
// one-lane fallback, whose byte table would be a single byte.
void PaintBands(const double* HWY_RESTRICT heights, std::size_t n, const band_colors& colors,
                std::uint8_t* HWY_RESTRICT bands, std::uint8_t* HWY_RESTRICT out,
                chunk_bands* HWY_RESTRICT bits) {
  paint_bands_portable(heights, n, colors, bands, out, bits);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace band_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace band_detail {
HWY_EXPORT(PaintBands);

void paint(const double* heights, std::size_t n, const band_colors& colors, std::uint8_t* bands,
           std::uint8_t* out, chunk_bands* bits) {
  HWY_DYNAMIC_DISPATCH(PaintBands)(heights, n, colors, bands, out, bits);
}
}  // namespace band_detail

void paint_bands(const double* heights, std::size_t n, const band_colors& colors,
                 std::uint8_t* bands, std::uint8_t* out, chunk_bands* bits) {
  band_detail::paint(heights, n, colors, bands, out, bits);
}
#endif
