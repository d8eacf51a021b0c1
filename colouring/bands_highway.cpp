// paint_bands compiled once per SIMD target, chosen at run time for the CPU at hand.

#include <cstring>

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
// Two passes over a row that stays in the first-level cache: the bands, counted from compares
// (no branches, so a ragged coastline costs nothing), then each band's colour from a byte table.
void PaintBands(const double* HWY_RESTRICT heights, std::size_t n, const band_colors& colors,
                std::uint8_t* HWY_RESTRICT bands, std::uint8_t* HWY_RESTRICT out) {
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
    // A true lane is all ones, minus one as an integer: subtracting it counts a limit.
    const auto below = [&](auto limit) {
      return hn::BitCast(du, hn::VecFromMask(d, hn::Lt(h, limit)));
    };
    const auto count = hn::Sub(
        hn::Sub(hn::Sub(hn::Zero(du), below(limit0)), hn::Add(below(limit1), below(limit2))),
        hn::Add(hn::Add(below(limit3), below(limit4)), below(limit5)));
    hn::StoreU(hn::TruncateTo(d8, count), d8, bands + j);
  }
  for (; j < n; ++j) bands[j] = band_of(heights[j]);

  const hn::ScalableTag<std::uint8_t> db;
  const std::size_t bytes = hn::Lanes(db);
  const auto red = hn::LoadDup128(db, colors.r), green = hn::LoadDup128(db, colors.g),
             blue = hn::LoadDup128(db, colors.b);
  j = 0;
  for (; j + bytes <= n; j += bytes) {
    const auto code = hn::LoadU(db, bands + j);
    hn::StoreInterleaved3(hn::TableLookupBytes(red, code), hn::TableLookupBytes(green, code),
                          hn::TableLookupBytes(blue, code), db, out + 3 * j);
  }
  for (; j < n; ++j) {
    out[3 * j] = colors.r[bands[j]];
    out[3 * j + 1] = colors.g[bands[j]];
    out[3 * j + 2] = colors.b[bands[j]];
  }
}
#else
// A target without double lanes (32-bit Arm's NEON) takes the portable loops, as does the
// one-lane fallback, whose byte table would be a single byte.
void PaintBands(const double* HWY_RESTRICT heights, std::size_t n, const band_colors& colors,
                std::uint8_t* HWY_RESTRICT bands, std::uint8_t* HWY_RESTRICT out) {
  paint_bands_portable(heights, n, colors, bands, out);
}
#endif

#if HWY_TARGET != HWY_SCALAR
// Sixteen cells a step in 128-bit lanes, on every target: each cell's draws from a byte table,
// summed across the lanes in four shifts (a prefix sum), the chunk's total so far carried on in
// every lane; the bits from compares.
void CountDraws(const std::uint8_t* HWY_RESTRICT bands, std::size_t chunks,
                chunk_bands* HWY_RESTRICT bits, std::uint8_t* HWY_RESTRICT first) {
  const hn::Full128<std::uint8_t> d;
  HWY_ALIGN std::uint8_t table[16] = {};
  for (std::size_t band = 0; band <= band_codes; ++band) table[band] = draws_of_band[band];
  const auto draws_of = hn::Load(d, table);
  const auto last_lane = hn::Set(d, 15);
  const auto lowland = hn::Set(d, lowland_band), ocean = hn::Set(d, ocean_band),
             mainland = hn::Set(d, mainland_band);
  for (std::size_t c = 0; c < chunks; ++c) {
    auto carried = hn::Zero(d);
    // Two bytes of bits a step, in cell order: read as a number on a little-endian target
    // (every SIMD target here), bit k is cell k.
    std::uint8_t lowland_bits[8], ocean_bits[8], mainland_bits[8];
    for (std::size_t step = 0; step < chunk_cells / 16; ++step) {
      const std::size_t at = c * chunk_cells + 16 * step;
      const auto code = hn::LoadU(d, bands + at);
      const auto draws = hn::TableLookupBytes(draws_of, code);
      auto upto = hn::Add(draws, hn::ShiftLeftBytes<1>(d, draws));
      upto = hn::Add(upto, hn::ShiftLeftBytes<2>(d, upto));
      upto = hn::Add(upto, hn::ShiftLeftBytes<4>(d, upto));
      upto = hn::Add(upto, hn::ShiftLeftBytes<8>(d, upto));
      hn::StoreU(hn::Add(carried, hn::Sub(upto, draws)), d, first + at);
      carried = hn::TableLookupBytes(hn::Add(carried, upto), last_lane);
      hn::StoreMaskBits(d, hn::Eq(code, lowland), lowland_bits + 2 * step);
      hn::StoreMaskBits(d, hn::Eq(code, ocean), ocean_bits + 2 * step);
      hn::StoreMaskBits(d, hn::Eq(code, mainland), mainland_bits + 2 * step);
    }
    std::memcpy(&bits[c].lowland, lowland_bits, 8);
    std::memcpy(&bits[c].ocean, ocean_bits, 8);
    std::memcpy(&bits[c].mainland, mainland_bits, 8);
  }
}
#else
void CountDraws(const std::uint8_t* HWY_RESTRICT bands, std::size_t chunks,
                chunk_bands* HWY_RESTRICT bits, std::uint8_t* HWY_RESTRICT first) {
  count_draws_portable(bands, chunks, bits, first);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace band_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace band_detail {
HWY_EXPORT(PaintBands);
HWY_EXPORT(CountDraws);

void paint(const double* heights, std::size_t n, const band_colors& colors, std::uint8_t* bands,
           std::uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(PaintBands)(heights, n, colors, bands, out);
}
void count(const std::uint8_t* bands, std::size_t chunks, chunk_bands* bits, std::uint8_t* first) {
  HWY_DYNAMIC_DISPATCH(CountDraws)(bands, chunks, bits, first);
}
}  // namespace band_detail

void count_draws(const std::uint8_t* bands, std::size_t chunks, chunk_bands* bits,
                 std::uint8_t* first) {
  band_detail::count(bands, chunks, bits, first);
}

void paint_bands(const double* heights, std::size_t n, const band_colors& colors,
                 std::uint8_t* bands, std::uint8_t* out) {
  band_detail::paint(heights, n, colors, bands, out);
}
#endif
