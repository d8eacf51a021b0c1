// The fast height field against the per-cell definition, bit for bit, on every SIMD target
// this machine can run.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/terrain.h"

#ifdef WORLDGEN_WITH_HIGHWAY
#include <hwy/targets.h>
#endif

namespace {

const fbm_settings program_settings{6, 0.5, 2.0, 1024, 1024, 0};

// (name, nothing to set) when there is only the portable path.
std::vector<std::pair<std::string, std::int64_t>> targets() {
#ifdef WORLDGEN_WITH_HIGHWAY
  std::vector<std::pair<std::string, std::int64_t>> all;
  for (std::int64_t target : hwy::SupportedAndGeneratedTargets())
    all.emplace_back(hwy::TargetName(target), target);
  return all;
#else
  return {{"portable", 0}};
#endif
}

void use_target([[maybe_unused]] std::int64_t target) {
#ifdef WORLDGEN_WITH_HIGHWAY
  hwy::SetSupportedTargetsForTest(target);
#endif
}

// Odd sizes, so that no row is a whole number of vectors of any width.
TEST(BuildWorldExact, EveryTargetMatchesThePerCellDefinitionBitForBit) {
  for (const long long side : {1LL, 7LL, 67LL, 1000LL}) {
    std::vector<std::uint64_t> want(static_cast<std::size_t>(side * side));
    for (long long i = 0; i < side; ++i)
      for (long long j = 0; j < side; ++j)
        want[static_cast<std::size_t>(i * side + j)] = std::bit_cast<std::uint64_t>(
            fbm(static_cast<double>(i) / 100.0, static_cast<double>(j) / 100.0, program_settings));
    for (const auto& [name, target] : targets()) {
      SCOPED_TRACE(name + ", size " + std::to_string(side));
      use_target(target);
      const heightfield world = build_world(side, 100.0, program_settings);
      std::size_t differing = 0;
      for (std::size_t k = 0; k < want.size(); ++k)
        differing += std::bit_cast<std::uint64_t>(world.cells[k]) != want[k];
      EXPECT_EQ(0u, differing);
    }
    use_target(0);
  }
}

// Settings whose periods and base do change the lattice: wrapping after 3 noise units (so
// the period is not a multiple of 256), a shifted base, and finer octaves.
TEST(BuildWorldExact, UnusualSettingsMatchToo) {
  const fbm_settings unusual{8, 0.6, 2.5, 3, 5, 7};
  const long long side = 131;
  for (const auto& [name, target] : targets()) {
    SCOPED_TRACE(name);
    use_target(target);
    const heightfield world = build_world(side, 37.0, unusual);
    for (long long i = 0; i < side; ++i)
      for (long long j = 0; j < side; ++j) {
        const double want =
            fbm(static_cast<double>(i) / 37.0, static_cast<double>(j) / 37.0, unusual);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(want),
                  std::bit_cast<std::uint64_t>(world.row(static_cast<std::size_t>(i))[j]))
            << "cell " << i << ", " << j;
      }
  }
  use_target(0);
}

// FNV-1a over the bytes of every height, least significant first, row by row.
std::uint64_t digest(const double* heights, std::size_t count) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t k = 0; k < count; ++k) {
    const auto bits = std::bit_cast<std::uint64_t>(heights[k]);
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xff;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

// Pinned on x86-64 and required on every machine: a fused multiply-add or a reordered sum
// anywhere in the noise changes these.
TEST(BuildWorldExact, FieldDigestIsTheSameOnEveryMachine) {
  const std::pair<long long, std::uint64_t> pinned[] = {{257, 0x0c815d7e9b3d1bcdull},
                                                        {1000, 0x2831d9c4b77dceacull}};
  for (const auto& [side, want] : pinned) {
    std::vector<double> reference;
    for (long long i = 0; i < side; ++i)
      for (long long j = 0; j < side; ++j)
        reference.push_back(
            fbm(static_cast<double>(i) / 100.0, static_cast<double>(j) / 100.0, program_settings));
    EXPECT_EQ(want, digest(reference.data(), reference.size()))
        << "per-cell definition, size " << side;
    for (const auto& [name, target] : targets()) {
      SCOPED_TRACE(name + ", size " + std::to_string(side));
      use_target(target);
      const heightfield world = build_world(side, 100.0, program_settings);
      EXPECT_EQ(want, digest(world.cells.get(), reference.size()));
    }
    use_target(0);
  }
}

}  // namespace
