#include "colouring/colouring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// A random source that plays back planned values, records every range asked for, and fails
// the test on a draw that was not planned.
struct scripted {
  std::vector<int> values;
  std::vector<std::pair<int, int>> ranges = {};
  std::size_t next = 0;
  int operator()(int a, int b) {
    ranges.emplace_back(a, b);
    if (next == values.size()) throw std::logic_error("unplanned draw");
    const int v = values[next++];
    EXPECT_LE(a, v);
    EXPECT_LE(v, b);
    return v;
  }
};

heightfield square_world(const std::vector<double>& heights) {
  const auto side = static_cast<std::size_t>(std::lround(std::sqrt(heights.size())));
  heightfield world = make_grid<double>(side, side, "test world");
  std::copy(heights.begin(), heights.end(), world.cells.get());
  return world;
}

rgb cell(const colorimage& image, std::size_t k) {
  const std::uint8_t* p = image.cells.get() + 3 * k;
  return {p[0], p[1], p[2]};
}

std::vector<rgb> cells(const colorimage& image) {
  std::vector<rgb> all;
  for (std::size_t k = 0; k < image.rows * image.columns; ++k) all.push_back(cell(image, k));
  return all;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double ocean = -0.5, shore = -0.01, lowland = 0.01, land = 0.1, mountain = 0.27;

TEST(AddColor, LimitBelongsToBandAbove) {
  const palette p = regular_palette;
  const rgb speckle{40, 150, 60};
  const struct {
    double h;
    std::vector<int> draws;
    rgb want;
  } cases[] = {
      {std::nextafter(-0.05, -1.0), {0}, p.ocean},
      {-0.05, {}, p.shore},
      {-0.0, {40, 150, 60}, speckle},
      {std::nextafter(0.0, -1.0), {}, p.shore},
      {0.0, {40, 150, 60}, speckle},
      {std::nextafter(0.05, 0.0), {40, 150, 60}, speckle},
      {0.05, {0}, p.mainland},
      {std::nextafter(0.25, 0.0), {0}, p.mainland},
      {0.25, {}, p.mountain},
      {std::nextafter(0.3, 0.0), {}, p.mountain},
      {0.3, {}, p.top},
      {std::nextafter(1.0, 0.0), {}, p.top},
      {1.0, {}, rgb{}},
      {std::numeric_limits<double>::infinity(), {}, rgb{}},
      {nan, {}, rgb{}},
      {-std::numeric_limits<double>::infinity(), {0}, p.ocean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.h);
    scripted draw{c.draws};
    const colorimage image = add_color(square_world({c.h}), regular_colours, draw);
    EXPECT_EQ(c.want, cell(image, 0));
    EXPECT_EQ(c.draws.size(), draw.next);  // every planned draw made, no more
  }
}

// The one look-up of the world type gives the lowland's ranges with the palette: a fixed type's
// own for its exact name, the full range for any other text (after its palette's draws).
TEST(ChooseColours, LowlandRangesFollowTheExactWorldType) {
  const struct {
    const char* worldtype;
    std::size_t palette_draws;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"lava", 0, {{128, 210}, {0, 105}, {0, 45}}},
      {"regular", 0, {{35, 145}, {100, 205}, {34, 152}}},
      {"Lava", 15, {{0, 255}, {0, 255}, {0, 255}}},
      {" lava", 15, {{0, 255}, {0, 255}, {0, 255}}},
      {"", 15, {{0, 255}, {0, 255}, {0, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worldtype);
    std::vector<int> values(c.palette_draws, 0);
    values.insert(values.end(), {140, 101, 40});  // inside every world type's ranges
    scripted draw{values};
    const world_colours colours = choose_colours(c.worldtype, draw);
    const colorimage image = add_color(square_world({lowland}), colours, draw);
    EXPECT_EQ(values.size(), draw.next);
    const std::vector<std::pair<int, int>> lowland_ranges(draw.ranges.end() - 3, draw.ranges.end());
    EXPECT_EQ(c.ranges, lowland_ranges);
    EXPECT_EQ((rgb{140, 101, 40}), cell(image, 0));
  }
}

TEST(ChooseColours, FixedForExactNamesOtherwiseFifteenDrawsInOrder) {
  scripted none{{}};
  // Ocean, shore, mainland, mountain, top, written out.
  EXPECT_EQ(
      (palette{{65, 105, 225}, {238, 214, 175}, {34, 139, 34}, {139, 137, 137}, {255, 250, 250}}),
      choose_colours("regular", none).colors);
  EXPECT_EQ((palette{{224, 104, 10}, {238, 214, 175}, {128, 0, 0}, {85, 0, 0}, {228, 34, 23}}),
            choose_colours("lava", none).colors);

  std::vector<int> values(15);
  for (std::size_t k = 0; k < 15; ++k) values[k] = static_cast<int>(k) * 17;
  scripted draw{values};
  const palette p = choose_colours("Lava", draw).colors;
  EXPECT_EQ(15u, draw.next);
  const std::vector<std::pair<int, int>> full(15, {0, 255});
  EXPECT_EQ(full, draw.ranges);
  EXPECT_EQ((rgb{0, 17, 34}), p.ocean);
  EXPECT_EQ((rgb{51, 68, 85}), p.mainland);
  EXPECT_EQ((rgb{102, 119, 136}), p.shore);
  EXPECT_EQ((rgb{153, 170, 187}), p.top);
  EXPECT_EQ((rgb{204, 221, 238}), p.mountain);
}

// The draws of a pass in raster order: one per ocean or mainland cell, three per lowland cell.
TEST(AddColor, DrawsInRasterOrderAndTakesNoneForPlainBands) {
  const std::vector<double> heights = {ocean, shore, lowland, land, mountain, 0.5, 2.0, nan, ocean};
  scripted draw{{7, 40, 150, 60, 8, 9}};
  const colorimage image = add_color(square_world(heights), regular_colours, draw);
  const std::vector<std::pair<int, int>> want = {{0, 5000}, {35, 145}, {100, 205},
                                                 {34, 152}, {0, 1000}, {0, 5000}};
  EXPECT_EQ(want, draw.ranges);
  EXPECT_EQ(std::vector<rgb>({regular_palette.ocean, regular_palette.shore, rgb{40, 150, 60},
                              regular_palette.mainland, regular_palette.mountain,
                              regular_palette.top, rgb{}, rgb{}, regular_palette.ocean}),
            cells(image));
}

TEST(AddColor, EmptyWorldGivesEmptyImage) {
  scripted draw{{}};
  EXPECT_EQ(0u, add_color(square_world({}), regular_colours, draw).rows);
}

// The colours as a user sees them, written out: light and dark boat, sheep white and grey, and
// the regular ocean, shore and mainland.
const rgb L{205, 127, 50}, D{180, 100, 42}, W{255, 255, 255}, G{201, 201, 201}, O{65, 105, 225},
    S{238, 214, 175}, M{34, 139, 34};

TEST(Boats, ElevenCellsAcrossRowEndsAndOtherBandsThenTouchingThenCutShort) {
  std::vector<double> heights(25, ocean);
  heights[7] = shore;
  heights[12] = land;
  // One draw per ocean or mainland cell: 24. A 1 at cell 4 starts a boat at the end of row 0;
  // the 1 at cell 10 comes mid-boat and starts nothing; the 1 at cell 17, right after the boat's
  // eleventh cell, starts a second boat that the end of the world cuts short.
  std::vector<int> draws(24, 0);
  draws[4] = 1;
  draws[9] = 1;   // cell 10 (cell 7 takes no draw)
  draws[16] = 1;  // cell 17 (cells 7 and 12: one without a draw, one with)
  scripted draw{draws};
  const colorimage image =
      add_color(square_world(heights), {regular_palette, lava_colours.lowland}, draw);
  EXPECT_EQ(24u, draw.next);
  EXPECT_EQ(std::vector<rgb>({O, O, O, O, L,  //
                              L, L, S, L, L,  //
                              D, D, M, D, D,  //
                              D, L, L, L, L,  //
                              L, L, D, D, D}),
            cells(image));
}

TEST(Sheep, GreyHalfNeverStartsASheepAndCounterIgnoresOtherBands) {
  const std::vector<double> heights = {land, land, land, land, ocean, land, land, land, land};
  scripted draw{{1, 1, 1, 0, 0, 0, 1, 0, 1}};
  const colorimage image = add_color(square_world(heights), regular_colours, draw);
  EXPECT_EQ(std::vector<rgb>({W, G, W,  //
                              G, O, M,  //
                              W, G, W}),
            cells(image));
}

TEST(BoatsAndSheep, SameColoursInEveryWorldType) {
  const std::pair<const char*, world_colours> types[] = {
      {"regular", regular_colours},
      {"lava", lava_colours},
      {"random", {regular_palette, random_lowland}},
  };
  for (const auto& [name, colours] : types) {
    SCOPED_TRACE(name);
    scripted draw{{1, 1, 0, 0}};
    const colorimage image = add_color(square_world({ocean, land, ocean, land}), colours, draw);
    EXPECT_EQ(std::vector<rgb>({L, W, L, G}), cells(image));
  }
}

}  // namespace
