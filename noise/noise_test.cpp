#include "noise/noise.h"

#include <gtest/gtest.h>

#include "noise/internal.h"
#include "terrain/settings.h"
#include "tests/counted_allocations.h"

namespace {

using noise_detail::improved_noise;
using noise_detail::improved_noise2;

// Exact comparisons: the build forbids contraction, so a last-bit difference is a formula change.
TEST(Noise, MatchesReferenceValues) {
  EXPECT_EQ(0.13691995878400012, improved_noise(3.14, 42.0, 7.0));
  const struct {
    double x, y, want;
  } cases[] = {
      {0.0, 0.0, 0.0}, {0.03, 0.07, 0.021608850008874633}, {0.07, 0.03, 0.06901655107959144},
      {1.0, 0.0, 0.0}, {2.57, 1.31, 0.1028546391462409},   {123.45, 67.89, -0.04552481679601127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fbm(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(c.want, fbm(c.x, c.y, settings::noise));
  }
}

TEST(Noise, TwoDimensionalFormIsTheSolidNoiseAtZeroDepth) {
  for (double x : {0.0, 0.37, 5.5, 17.91, 255.2, 300.7})
    for (double y : {0.0, 0.61, 9.25, 130.03}) {
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      EXPECT_EQ(improved_noise(x, y, 0.0), improved_noise2(x, y, 1024, 1024, 0));
    }
}

TEST(Noise, RepeatPeriodAndBaseShiftTheLattice) {
  // A period of 3 wraps lattice column 3 back onto 0; a base of 5 shifts every index by 5.
  // Binary fractions, so that shifted points have exactly the same place inside their cell.
  EXPECT_EQ(improved_noise2(0.375, 0.625, 3, 1024, 0), improved_noise2(3.375, 0.625, 3, 1024, 0));
  EXPECT_NE(improved_noise2(0.375, 0.625, 1024, 1024, 0),
            improved_noise2(3.375, 0.625, 1024, 1024, 0));
  EXPECT_EQ(improved_noise2(0.375, 0.625, 1024, 1024, 5),
            improved_noise2(5.375, 5.625, 1024, 1024, 0));
  // Negative coordinates wrap into the period rather than indexing outside the table.
  EXPECT_EQ(improved_noise2(-0.625, 0.625, 3, 1024, 0), improved_noise2(2.375, 0.625, 3, 1024, 0));
}

// The field's tables grow with the side and with each octave: a change of the settings alone
// must change what a run reserves for them.
TEST(FieldWorkingBytes, FollowsTheSideAndTheOctaves) {
  const std::uint64_t six = field_working_bytes(65536, settings::scale, settings::noise);
  EXPECT_GE(six - field_working_bytes(0, settings::scale, settings::noise), 65536u * 6 * 24);
  fbm_settings twelve = settings::noise;
  twelve.octaves = 12;
  EXPECT_GE(field_working_bytes(65536, settings::scale, twelve) - six, 65536u * 6 * 24);
}

// The figure holds what making the field's tables and filling its bands really allocates, at
// the most held at once, within the rounding it allows each allocation: a table added without
// its figure passes it, one left in the figure after the table went leaves it loose. Sides on
// either side of a block of columns, filled whole where small and in bands of 32 rows (as a run
// fills them) where large, and the settings at other octave counts.
TEST(FieldWorkingBytes, IsWhatTheTablesAndBandsReallyTake) {
  for (const int octaves : {1, settings::octaves, 12})
    for (const std::size_t side : {1u, 63u, 1000u, 4096u, 20000u}) {
      SCOPED_TRACE(testing::Message() << octaves << " octaves, side " << side);
      fbm_settings noise = settings::noise;
      noise.octaves = octaves;
      const std::size_t band_rows = side <= 1000 ? side : 32;
      heightfield band = make_grid<double>(band_rows, side, "band");
      std::size_t peak = 0, allocations = 0;
      {
        const counted_allocations counted;
        const fbm_band_maker maker = start_fbm_bands(side, side, settings::scale, noise);
        // The first band, and the last (a shorter one where the side is not whole bands).
        fill_fbm_band(*maker, 0, band);
        band.rows = side - (side - 1) / band_rows * band_rows;
        fill_fbm_band(*maker, side - band.rows, band);
        peak = counted.peak_bytes();
        allocations = counted.allocations();
      }
      const std::uint64_t figure = field_working_bytes(side, settings::scale, noise);
      EXPECT_LE(peak, figure);
      // Each allocation rounded up to a cache line and one more, the octaves' vectors grown to
      // the next power of two; and the passes of a band as tall as the side, where the bands
      // were shorter.
      EXPECT_LE(figure, peak + allocations * 128 + 1024 + (side - band_rows) * sizeof(int))
          << "peak " << peak;
    }
}

}  // namespace
