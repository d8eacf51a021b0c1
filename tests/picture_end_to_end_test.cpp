// The picture a run shows: each band where the heights put it, in the colours of the world type
// typed, and the speckle that changes from run to run.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "colouring/bands.h"
#include "colouring/palettes.h"
#include "noise/noise.h"
#include "terrain/settings.h"
#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// The bands whose cells get no draws, so that a cell's colour follows from its height alone,
// and the palette colour each shows.
struct fixed_band {
  band_code code;
  const char* name;
  rgb palette::*color;
};
constexpr fixed_band fixed_bands[] = {
    {shore_band, "shore", &palette::shore},
    {mountain_band, "mountain", &palette::mountain},
    {top_band, "top", &palette::top},
};

// Every cell of a fixed band shows the band's colour in `colors`, or where that is null (random
// colours) one colour throughout; a world with no cell of a band would not try it.
void expect_fixed_bands(const decoded_png& png, const heightfield& world, const palette* colors) {
  ASSERT_EQ(world.rows, png.height);
  ASSERT_EQ(world.columns, png.width);
  ASSERT_EQ(world.rows * world.columns * 3, png.pixels.size());
  for (const fixed_band& band : fixed_bands) {
    SCOPED_TRACE(band.name);
    std::optional<rgb> seen;
    for (std::size_t k = 0; k < world.rows * world.columns; ++k) {
      if (band_of(world.cells[k]) != band.code) continue;
      if (!seen) seen = colors != nullptr ? colors->*band.color : pixel(png, k);
      ASSERT_EQ(*seen, pixel(png, k)) << "row " << k / world.columns << ", column "
                                      << k % world.columns << ", height " << world.cells[k];
    }
    EXPECT_TRUE(seen.has_value()) << "no cell of the band";
  }
}

// PNG's chunks follow its 8-byte signature, each a 4-byte big-endian length, a 4-byte type, the
// data and a 4-byte CRC.
int idat_chunks(const fs::path& file) {
  const std::string bytes = slurp(file);
  int count = 0;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    std::size_t length = 0;
    for (std::size_t k = 0; k < 4; ++k)
      length = length << 8 | static_cast<std::uint8_t>(bytes[at + k]);
    count += bytes.compare(at + 4, 4, "IDAT") == 0;
    at += 12 + length;
  }
  return count;
}

// From this side on, a picture's compressed data spans several IDAT chunks.
constexpr long long several_chunks = 1000;

// Every cell of a band whose colour is fixed shows it where the heights put it, in the palette
// of the world type typed, or in random colours one colour per band throughout. Each fixed world
// type in pictures whose compressed data spans many IDAT chunks, ending at different points of
// the last: a stream cut short, or a chunk lost or repeated, cannot pass. Replies in odd but
// accepted forms still give the world type they name.
TEST_F(EndToEnd, EveryFixedBandShowsItsColourWhereTheHeightsPutIt) {
  struct band_run {
    std::string worldtype, replies;
    long long side;
  };
  std::vector<band_run> runs = {
      {"lava", "lava\n 0256 ", 256},           // no line terminator after the last reply
      {"regular", "regular\r\n256\r\n", 256},  // CR LF: still regular, not random colours
      {"Random", "Random\n" + std::to_string(several_chunks) + "\n", several_chunks},
  };
  for (const world_type& type : fixed_world_types)
    for (const long long side : {several_chunks, 2 * several_chunks})
      runs.push_back({std::string(type.name),
                      std::string(type.name) + "\n" + std::to_string(side) + "\n", side});
  for (const band_run& c : runs) {
    SCOPED_TRACE(testing::PrintToString(c.replies));
    fs::remove(shown());
    const run_result r = run(c.replies);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(prompts, r.out);
    EXPECT_EQ("", r.err);
    ASSERT_TRUE(wait_for_shown());
    if (c.side >= several_chunks) {
      EXPECT_GT(idat_chunks(shown()), 1) << "all in one IDAT chunk";
    }
    decoded_png png;
    try {
      png = read_png(shown());
    } catch (const std::runtime_error& e) {
      FAIL() << e.what();
    }
    EXPECT_EQ(png_rgb, png.color_type);
    const world_type* type = find_world_type(c.worldtype);
    expect_fixed_bands(
        png, fbm_field(static_cast<std::size_t>(c.side), settings::scale, settings::noise),
        type != nullptr ? &type->colours.colors : nullptr);
  }
}

// Inclusive ranges, red, green and blue apart.
bool within(rgb c, const channel_ranges& ranges) {
  const int channels[] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k)
    if (channels[k] < ranges.low[k] || channels[k] > ranges.high[k]) return false;
  return true;
}

// What a user sees change from run to run, and what follows the world type typed: the lowland
// speckle of each fixed world type within its own ranges, different in every run while the
// fixed bands stay; a name that only looks like a world type's ("Lava") the random palette, one
// colour per band, with speckle over the full range.
TEST_F(EndToEnd, RandomCellsFollowTheWorldTypeAndDifferFromRunToRun) {
  constexpr std::size_t side = 256;
  const heightfield world = fbm_field(side, settings::scale, settings::noise);
  const auto show = [&](std::string_view worldtype) {
    fs::remove(shown());
    EXPECT_EQ(0, run(std::string(worldtype) + "\n" + std::to_string(side) + "\n").status);
    EXPECT_TRUE(wait_for_shown());
    return read_png(shown());
  };
  std::vector<std::size_t> lowland;
  for (std::size_t k = 0; k < side * side; ++k)
    if (band_of(world.cells[k]) == lowland_band) lowland.push_back(k);
  ASSERT_GT(lowland.size(), 1000u);

  for (const world_type& type : fixed_world_types) {
    SCOPED_TRACE(type.name);
    const decoded_png first = show(type.name), second = show(type.name);
    expect_fixed_bands(first, world, &type.colours.colors);
    expect_fixed_bands(second, world, &type.colours.colors);
    std::size_t differing = 0;
    for (const std::size_t k : lowland) {
      for (const decoded_png* png : {&first, &second})
        ASSERT_TRUE(within(pixel(*png, k), type.colours.lowland))
            << testing::PrintToString(pixel(*png, k)) << ", cell " << k;
      differing += pixel(first, k) != pixel(second, k);
    }
    // Two runs share a lowland colour by chance only once in hundreds of thousands of cells.
    EXPECT_GT(differing, lowland.size() * 9 / 10);
  }

  const decoded_png random = show("Lava");
  expect_fixed_bands(random, world, nullptr);
  std::size_t outside_every_type = 0;
  for (const std::size_t k : lowland) {
    bool inside = false;
    for (const world_type& type : fixed_world_types)
      inside = inside || within(pixel(random, k), type.colours.lowland);
    outside_every_type += !inside;
  }
  // Full-range speckle falls inside the regular ranges about once in twelve, inside the lava
  // ones about once in forty.
  EXPECT_GT(outside_every_type, lowland.size() / 2);
}

}  // namespace
