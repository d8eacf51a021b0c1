// draw_words_ahead compiled once per SIMD target, chosen at run time for the CPU at hand.

#include <cstring>

#include "colouring/words_ahead.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "colouring/words_ahead_highway.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace draws_ahead_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_HAVE_INTEGER64 && HWY_TARGET != HWY_SCALAR
// The low 64 bits of a * b; elsewhere than AVX-512 from three 32 x 32-bit products, as the
// other targets do not multiply 64-bit lanes.
template <class D64, class V64>
V64 MulLow64(D64 d64, V64 a, std::uint64_t b) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  return hn::Mul(a, hn::Set(d64, b));  // AVX-512 multiplies them
#else
  const hn::Repartition<std::uint32_t, D64> d32;
  const auto b_low = hn::BitCast(d32, hn::Set(d64, b & 0xffffffffu));
  const auto b_high = hn::BitCast(d32, hn::Set(d64, b >> 32));
  const auto a32 = hn::BitCast(d32, a);
  const auto cross = hn::Add(hn::MulEven(hn::BitCast(d32, hn::ShiftRight<32>(a)), b_low),
                             hn::MulEven(a32, b_high));
  return hn::Add(hn::MulEven(a32, b_low), hn::ShiftLeft<32>(cross));
#endif
}

// The lanes of mask m as the bits of a number, lane k bit k (at most 64 lanes): read back at
// the size stored, so that the load is not held up waiting for the store.
template <class D, class M>
std::uint64_t MaskAsBits(D d, M m) {
  const std::size_t lanes = hn::Lanes(d);
  std::uint8_t bytes[8];
  hn::StoreMaskBits(d, m, bytes);
  if (lanes <= 8) return bytes[0] & ((1u << lanes) - 1u);
  if (lanes <= 16) {
    std::uint16_t bits;
    std::memcpy(&bits, bytes, 2);
    return bits;
  }
  if (lanes <= 32) {
    std::uint32_t bits;
    std::memcpy(&bits, bytes, 4);
    return bits;
  }
  std::uint64_t bits;
  std::memcpy(&bits, bytes, 8);
  return bits;
}

// The draws that give a range's decoration_start, s: [ceil(s 2^32 / range), ceil((s + 1) 2^32 /
// range)) as a start and a span.
struct ones_of {
  std::uint32_t first, span, range;
  explicit ones_of(int top) : range(static_cast<std::uint32_t>(top) + 1u) {
    const std::uint64_t r = range;
    const auto start = static_cast<std::uint64_t>(decoration_start);
    first = static_cast<std::uint32_t>(((start << 32) + r - 1) / r);
    span = static_cast<std::uint32_t>((((start + 1) << 32) + r - 1) / r) - first;
  }
};

void DrawWordsAhead(std::uint64_t state, std::size_t words, std::uint32_t* HWY_RESTRICT values,
                    std::uint64_t* HWY_RESTRICT boat_marks,
                    std::uint64_t* HWY_RESTRICT sheep_marks) {
  const hn::CappedTag<std::uint64_t, 32> d64;
  const hn::Repartition<std::uint32_t, decltype(d64)> d32;
  const std::size_t lanes = hn::Lanes(d64);

  // Lane i carries output w + i + 1 of the stream: state + (w + i + 1) * gamma.
  HWY_ALIGN std::uint64_t first_states[HWY_MAX_BYTES / 8];
  for (std::size_t i = 0; i < lanes; ++i) first_states[i] = state + (i + 1) * random_source::gamma;
  auto lane_state = hn::Load(d64, first_states);
  const auto step = hn::Set(d64, lanes * random_source::gamma);
  std::size_t w = 0;
  for (; w + lanes <= words; w += lanes) {
    auto z = lane_state;
    lane_state = hn::Add(lane_state, step);
    z = MulLow64(d64, hn::Xor(z, hn::ShiftRight<30>(z)), random_source::mix_first);
    z = MulLow64(d64, hn::Xor(z, hn::ShiftRight<27>(z)), random_source::mix_second);
    z = hn::Xor(z, hn::ShiftRight<31>(z));
    // The high half is drawn first: swapped, it comes first in memory (every SIMD target here
    // is little-endian).
    const auto swapped = hn::Or(hn::ShiftLeft<32>(z), hn::ShiftRight<32>(z));
    hn::StoreU(hn::BitCast(d32, swapped), d32, values + 2 * w);
  }

  // The words short of a whole vector.
  draw_values_portable(state + w * random_source::gamma, words - w, values + 2 * w);

  // Two draws a word: the words' draws fill whole vectors of 32-bit lanes, at most 64, so that
  // a vector's marks lie in one word of bits.
  const ones_of boat(boat_draw_top), sheep(sheep_draw_top);
  const auto marked = [&](const auto v, const ones_of& ones) {
    const auto one = hn::Lt(hn::Sub(v, hn::Set(d32, ones.first)), hn::Set(d32, ones.span));
    const auto range = hn::Set(d32, ones.range);
    return MaskAsBits(d32, hn::Or(one, hn::Lt(hn::Mul(v, range), range)));
  };
  for (std::size_t k = 0; k < mark_words(2 * words); ++k) boat_marks[k] = sheep_marks[k] = 0;
  const std::size_t lanes32 = hn::Lanes(d32);
  const std::size_t in_lanes = 64 % lanes32 == 0 ? 2 * w : 0;
  // Each word of bits gathered in registers and stored once.
  std::uint64_t boat_word = 0, sheep_word = 0;
  for (std::size_t k = 0; k < in_lanes; k += lanes32) {
    const auto v = hn::LoadU(d32, values + k);
    boat_word |= marked(v, boat) << (k % 64);
    sheep_word |= marked(v, sheep) << (k % 64);
    if ((k + lanes32) % 64 == 0 || k + lanes32 == in_lanes) {
      boat_marks[k / 64] = boat_word;
      sheep_marks[k / 64] = sheep_word;
      boat_word = sheep_word = 0;
    }
  }
  mark_draws_portable(values, in_lanes, 2 * words, boat_marks, sheep_marks);
}
#else
void DrawWordsAhead(std::uint64_t state, std::size_t words, std::uint32_t* HWY_RESTRICT values,
                    std::uint64_t* HWY_RESTRICT boat_marks,
                    std::uint64_t* HWY_RESTRICT sheep_marks) {
  draw_words_ahead_portable(state, words, values, boat_marks, sheep_marks);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace draws_ahead_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace draws_ahead_detail {
HWY_EXPORT(DrawWordsAhead);

void draw(std::uint64_t state, std::size_t words, std::uint32_t* values, std::uint64_t* boat_marks,
          std::uint64_t* sheep_marks) {
  HWY_DYNAMIC_DISPATCH(DrawWordsAhead)(state, words, values, boat_marks, sheep_marks);
}
}  // namespace draws_ahead_detail

void draw_words_ahead(std::uint64_t state, std::size_t words, std::uint32_t* values,
                      std::uint64_t* boat_marks, std::uint64_t* sheep_marks) {
  draws_ahead_detail::draw(state, words, values, boat_marks, sheep_marks);
}
#endif
