#pragma once

#include <cstdint>
#include <random>

// Uniform in [a, b], both ends possible, from a source of 32-bit draws (Lemire's
// multiply-and-reject, no modulo bias): the one bounded draw, for the stream and for copies of
// it drawn ahead.
template <typename Source>
int draw_between(Source& source, int a, int b) {
  const std::uint32_t range = static_cast<std::uint32_t>(b - a) + 1u;
  std::uint64_t m = std::uint64_t{source.next32()} * range;
  auto low = static_cast<std::uint32_t>(m);
  if (low < range) {
    // 2^32 mod range, written without negating an unsigned value.
    const std::uint32_t threshold = (std::uint32_t{0} - range) % range;
    while (low < threshold) {
      m = std::uint64_t{source.next32()} * range;
      low = static_cast<std::uint32_t>(m);
    }
  }
  return a + static_cast<int>(m >> 32);
}

// The run's single random stream: SplitMix64 seeded by the platform, each 64-bit output giving
// two 32-bit draws (high half first), drawn from with an unbiased bounded draw. The colouring
// pass draws about once per cell, so a draw must be a handful of instructions: SplitMix64's
// state advances by one addition (no long dependency chain from draw to draw), and a bounded
// draw needs only 32 random bits.
struct random_source {
  std::uint64_t state = 0;
  // The low half of the last output, with bit 32 set while it is still to be drawn.
  std::uint64_t pending = 0;

  // The state's step, and the multipliers of the output's mixing (also worked in vectors).
  static constexpr std::uint64_t gamma = 0x9e3779b97f4a7c15u;
  static constexpr std::uint64_t mix_first = 0xbf58476d1ce4e5b9u;
  static constexpr std::uint64_t mix_second = 0x94d049bb133111ebu;

  std::uint32_t next32() {
    if (pending != 0) {
      const auto low = static_cast<std::uint32_t>(pending);
      pending = 0;
      return low;
    }
    const std::uint64_t word = mix(state += gamma);
    pending = (word & 0xffffffffu) | (std::uint64_t{1} << 32);
    return static_cast<std::uint32_t>(word >> 32);
  }

  // Uniform in [a, b], both ends possible.
  int operator()(int a, int b) { return draw_between(*this, a, b); }

  // Moves on by n 32-bit draws, as n calls of next32() would, without computing them.
  void skip(std::uint64_t n) {
    if (n == 0) return;
    if (pending != 0) {
      pending = 0;
      --n;
    }
    state += (n / 2) * gamma;
    if (n % 2 != 0) next32();
  }

  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * mix_first;
    z = (z ^ (z >> 27)) * mix_second;
    return z ^ (z >> 31);
  }
};

// Seeded from std::random_device, so every run differs; the program never picks a seed.
inline random_source seeded_random_source() {
  std::random_device device;
  std::seed_seq seq{device(), device(), device(), device()};
  std::uint32_t words[2];
  seq.generate(words, words + 2);
  random_source source{};
  source.state = std::uint64_t{words[0]} << 32 | words[1];
  return source;
}
