// colour_lowland_runs compiled once per SIMD target, chosen at run time for the CPU at hand.

#include <algorithm>
#include <bit>

#include "colouring/lowland_runs.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colouring/lowland_runs_highway.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace lowland_runs_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// The first `count` bytes of v stored at p, nothing after them.
template <class D8, class V8>
void StoreFirst(D8 d8, V8 v, std::size_t count, std::uint8_t* HWY_RESTRICT p) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  hn::BlendedStore(v, hn::FirstN(d8, count), d8, p);  // AVX-512 stores bytes under a mask
#else
  if (count == hn::Lanes(d8)) {
    hn::StoreU(v, d8, p);
    return;
  }
  HWY_ALIGN std::uint8_t bytes[lowland_lanes::most_lanes];
  hn::Store(v, d8, bytes);
  for (std::size_t k = 0; k < count; ++k) p[k] = bytes[k];
#endif
}

// A run of k cells is 3k draws in, 3k bytes out, two vectors of lanes a step (most runs are
// shorter than two vectors: one step, one branch foreseen); lanes past the run are neither
// stored nor looked at for rejections. At most 16 lanes, so that the reads past a run stay
// within the draws held past the chunk's.
bool ColourLowlandRuns(std::uint64_t lowland, std::uint64_t one_draw,
                       const std::uint32_t* HWY_RESTRICT values, const lowland_lanes& lanes,
                       std::uint8_t* HWY_RESTRICT out) {
  const hn::CappedTag<std::uint32_t, 16> d;
  const hn::Rebind<std::uint8_t, decltype(d)> d8;
  const std::size_t n = hn::Lanes(d);
  const auto low_bits = hn::Set(d, 0xffffffu);
  auto may_reject = hn::Lt(low_bits, low_bits);  // none
  for (std::uint64_t rest = lowland; rest != 0; rest &= rest + (rest & (0 - rest))) {
    const auto start = static_cast<std::size_t>(std::countr_zero(rest));
    const auto cells = static_cast<std::size_t>(std::countr_zero(~(rest >> start)));
    const std::uint32_t* from = values + first_draw_of(lowland, one_draw, start);
    std::uint8_t* to = out + 3 * start;
    const std::size_t draws = 3 * cells;
    const auto one_vector = [&](std::size_t m) {
      const std::size_t count = draws > m ? std::min(n, draws - m) : 0;
      const auto value = hn::LoadU(d, from + m);
      const auto range = hn::LoadU(d, lanes.range + m % 3);
      const auto high_part = hn::Mul(hn::ShiftRight<24>(value), range);
      const auto low_part = hn::Mul(hn::And(value, low_bits), range);
      const auto bounded = hn::ShiftRight<8>(hn::Add(high_part, hn::ShiftRight<24>(low_part)));
      const auto product_low = hn::Add(low_part, hn::ShiftLeft<24>(high_part));
      const auto bytes = hn::TruncateTo(d8, hn::Add(hn::LoadU(d, lanes.low + m % 3), bounded));
      may_reject = hn::Or(may_reject, hn::And(hn::Lt(product_low, range), hn::FirstN(d, count)));
      StoreFirst(d8, bytes, count, to + m);
    };
    for (std::size_t m = 0; m < draws; m += 2 * n) {
      one_vector(m);
      one_vector(m + n);
    }
  }
  return !hn::AllFalse(d, may_reject);
}
#else
bool ColourLowlandRuns(std::uint64_t lowland, std::uint64_t one_draw,
                       const std::uint32_t* HWY_RESTRICT values, const lowland_lanes& lanes,
                       std::uint8_t* HWY_RESTRICT out) {
  return colour_lowland_runs_portable(lowland, one_draw, values, lanes, out);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace lowland_runs_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lowland_runs_detail {
HWY_EXPORT(ColourLowlandRuns);

bool colour(std::uint64_t lowland, std::uint64_t one_draw, const std::uint32_t* values,
            const lowland_lanes& lanes, std::uint8_t* out) {
  return HWY_DYNAMIC_DISPATCH(ColourLowlandRuns)(lowland, one_draw, values, lanes, out);
}
}  // namespace lowland_runs_detail

bool colour_lowland_runs(std::uint64_t lowland, std::uint64_t one_draw, const std::uint32_t* values,
                         const lowland_lanes& lanes, std::uint8_t* out) {
  return lowland_runs_detail::colour(lowland, one_draw, values, lanes, out);
}
#endif
