#pragma once

#include <cstdint>
#include <random>

// The run's single random stream: xoshiro256** seeded by the platform, drawn from with an
// unbiased bounded draw. Small and fast, since the colouring pass draws about once per cell.
struct random_source {
  std::uint64_t s[4];

  std::uint64_t next() {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }

  // Uniform in [a, b], both ends possible (Lemire's multiply-and-reject, no modulo bias).
  int operator()(int a, int b) {
    const std::uint32_t range = static_cast<std::uint32_t>(b - a) + 1u;
    std::uint64_t m = (next() >> 32) * range;
    auto low = static_cast<std::uint32_t>(m);
    if (low < range) {
      // 2^32 mod range, written without negating an unsigned value.
      const std::uint32_t threshold = (std::uint32_t{0} - range) % range;
      while (low < threshold) {
        m = (next() >> 32) * range;
        low = static_cast<std::uint32_t>(m);
      }
    }
    return a + static_cast<int>(m >> 32);
  }

  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
};

// Seeded from std::random_device, so every run differs; the program never picks a seed.
inline random_source seeded_random_source() {
  std::random_device device;
  std::seed_seq seq{device(), device(), device(), device(), device(), device(), device(), device()};
  std::uint32_t words[8];
  seq.generate(words, words + 8);
  random_source source{};
  for (int i = 0; i < 4; ++i) source.s[i] = std::uint64_t{words[2 * i]} << 32 | words[2 * i + 1];
  // seed_seq never yields an all-zero state in practice, but that one state would stick at zero.
  if ((source.s[0] | source.s[1] | source.s[2] | source.s[3]) == 0) source.s[0] = 1;
  return source;
}
