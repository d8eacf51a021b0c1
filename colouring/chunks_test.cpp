// The chunks taken in lanes (draws_ahead.h) against the per-cell pass, with the rare draws put
// where a chunk could get them wrong: at its edges, across band and row ends, in the lowland.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "colouring/bands.h"
#include "colouring/colouring.h"
#include "colouring/lowland_runs.h"
#include "common/random.h"
#include "tests/per_cell_world.h"
#include "tests/simd_targets.h"

namespace {

// A chunk's cells for colour_lowland_runs: lowland bits, one-draw bits.
struct chunk_cells_of {
  std::uint64_t lowland, one_draw;
};

// The colours of a chunk's lowland cells by the definition, a draw at a time; sentinel bytes
// elsewhere. Whether any lowland draw's product has its low half below the range.
bool lowland_by_definition(const chunk_cells_of& chunk, const std::vector<std::uint32_t>& values,
                           const lowland_bounds& bounds, std::vector<std::uint8_t>& out) {
  bool may_reject = false;
  std::size_t draw = 0;
  for (std::size_t k = 0; k < chunk_cells; ++k) {
    if ((chunk.lowland >> k & 1) != 0) {
      for (std::size_t c = 0; c < 3; ++c, ++draw) {
        const std::uint64_t m = std::uint64_t{values[draw]} * bounds.range[c];
        out[3 * k + c] = static_cast<std::uint8_t>(bounds.low[c] + (m >> 32));
        may_reject |= static_cast<std::uint32_t>(m) < bounds.range[c];
      }
    } else if ((chunk.one_draw >> k & 1) != 0) {
      ++draw;
    }
  }
  return may_reject;
}

// Every chunk's lowland as runs in lanes: runs of every length from 1 to the whole chunk, at
// each start, beside cells of one draw and of none, so that runs start and end at every lane of
// a vector and cross vectors' ends; a possible rejection put on a run's first, middle and last
// draws (its first, middle and last lanes) is flagged, one put on the draw just after it is not.
TEST(ColourLowlandRuns, EveryTargetGivesTheRunsTheirColoursAndFlags) {
  std::vector<chunk_cells_of> chunks;
  for (std::size_t length = 1; length <= chunk_cells; ++length)
    for (std::size_t start = 0; start + length <= chunk_cells; start += 2 + length % 5) {
      const std::uint64_t run =
          (length == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << length) - 1) << start);
      // Another run of 1 to 3 cells three cells after it, one-draw cells between, and zero-draw
      // cells every seventh cell of what is left.
      const std::size_t after = start + length + 3;
      const std::uint64_t second =
          after < chunk_cells ? (std::uint64_t{(1u << (1 + length % 3)) - 1} << after) : 0;
      const std::uint64_t lowland = run | second;
      std::uint64_t one_draw = 0;
      for (std::size_t k = 0; k < chunk_cells; ++k)
        if ((lowland >> k & 1) == 0 && k % 7 != 3) one_draw |= std::uint64_t{1} << k;
      chunks.push_back({lowland, one_draw});
    }
  const lowland_bounds regular = bounds_of(regular_colours.lowland);
  const lowland_bounds full = bounds_of(random_lowland);
  random_source draw{0x2545f4914f6cdd1du};
  for (const lowland_bounds& bounds : {regular, full}) {
    const lowland_lanes lanes(bounds);
    for (const chunk_cells_of& chunk : chunks) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << "lowland " << chunk.lowland << ", one draw " << chunk.one_draw
                   << ", range " << std::dec << bounds.range[0]);
      const std::size_t draws = static_cast<std::size_t>(3 * std::popcount(chunk.lowland) +
                                                         std::popcount(chunk.one_draw));
      // Draws whose products are clear of the ranges, then a few planted that are not: 0, at
      // each of the first run's draws, and the draw after it.
      std::vector<std::uint32_t> values(draws + lowland_lanes::most_lanes);
      for (std::uint32_t& v : values) {
        do v = draw.next32();
        while (static_cast<std::uint32_t>(std::uint64_t{v} * 256u) < 256u);
      }
      const auto first_run = static_cast<std::size_t>(std::countr_zero(chunk.lowland));
      const auto run_cells =
          static_cast<std::size_t>(std::countr_zero(~(chunk.lowland >> first_run)));
      const std::size_t run_draw = first_draw_of(chunk.lowland, chunk.one_draw, first_run);
      std::vector<std::size_t> planted = {draws};  // none
      for (const std::size_t m : {std::size_t{0}, std::size_t{1}, std::size_t{2}, 3 * run_cells / 2,
                                  3 * run_cells - 2, 3 * run_cells - 1, 3 * run_cells})
        if (m <= 3 * run_cells) planted.push_back(run_draw + m);
      for (const std::size_t at : planted) {
        std::vector<std::uint32_t> planted_values = values;
        planted_values[at] = 0;
        std::vector<std::uint8_t> want(3 * chunk_cells + 1, 0xee);
        const bool want_flag = lowland_by_definition(chunk, planted_values, bounds, want);
        ASSERT_EQ(at < run_draw + 3 * run_cells, want_flag) << "planted at draw " << at;
        std::vector<std::uint8_t> got(want.size(), 0xee);
        ASSERT_EQ(want_flag,
                  colour_lowland_runs_portable(chunk.lowland, chunk.one_draw, planted_values.data(),
                                               lanes, got.data()));
        ASSERT_EQ(want, got) << "portable";
        for (const auto& [name, target] : simd_targets()) {
          SCOPED_TRACE(testing::Message() << name << ", planted at draw " << at);
          use_simd_target(target);
          std::fill(got.begin(), got.end(), 0xee);
          ASSERT_EQ(want_flag, colour_lowland_runs(chunk.lowland, chunk.one_draw,
                                                   planted_values.data(), lanes, got.data()));
          ASSERT_EQ(want, got);
        }
        use_simd_target(0);
      }
    }
  }
}

// SplitMix64's mixing undone: the state whose next output is `word`.
std::uint64_t unmix(std::uint64_t z) {
  const auto inverse = [](std::uint64_t odd) {
    std::uint64_t x = odd;
    for (int k = 0; k < 6; ++k) x *= 2 - odd * x;
    return x;
  };
  z ^= z >> 31 ^ z >> 62;
  z *= inverse(random_source::mix_second);
  z ^= z >> 27 ^ z >> 54;
  z *= inverse(random_source::mix_first);
  z ^= z >> 30 ^ z >> 60;
  return z;
}

// A stream whose draw n (counted from 0) is `value`: the rare draw put exactly where wanted.
random_source stream_with(std::uint64_t n, std::uint32_t value) {
  const std::uint64_t word = n % 2 == 0 ? std::uint64_t{value} << 32 | 0x5bd1e995u
                                        : std::uint64_t{0x5bd1e995u} << 32 | value;
  random_source source{unmix(word) - (n / 2 + 1) * random_source::gamma};
  return source;
}

constexpr double ocean = -0.5, shore = -0.01, lowland = 0.01, land = 0.1;
constexpr std::size_t columns = 150;  // chunks of 64, 64 and 22 cells

// A row's bands with runs across the chunks' edges (64, 128) and the row's end, rotated by
// `turn` cells so that each band comes to each edge.
std::vector<double> row_of_runs(std::size_t turn) {
  const struct {
    std::size_t end;
    double height;
  } runs[] = {{30, ocean}, {41, lowland},  {62, ocean}, {67, lowland}, {71, ocean},
              {101, land}, {127, lowland}, {141, land}, {144, shore},  {150, lowland}};
  std::vector<double> row(columns);
  std::size_t j = 0;
  for (const auto& run : runs)
    for (; j < run.end; ++j) row[(j + turn) % columns] = run.height;
  return row;
}

// A draw that gives a 1 from 0 to top, well clear of the ones that may be rejected.
std::uint32_t giving_one(int top) {
  const std::uint64_t range = static_cast<std::uint32_t>(top) + 1u;
  return static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + range - 1) / range) + 4096;
}

// One rare draw at a time on each cell of its band near a chunk's edge or the row's end, on
// every target: the picture and the stream after it are the per-cell pass's, and the rare draw
// did what it was put there for.
TEST(AddColor, RareDrawsAtChunkEdgesGiveThePerCellPicture) {
  // A lowland channel's range (regular: 111, 106, 119) times 0 is rejected; for the full range
  // (256) 2^24 only may be, and is not.
  const struct {
    const char* what;
    double band;
    int channel;
    std::uint32_t value;
    world_colours colours;
    rgb shows;       // the cell's colour in the reference, or black for any
    int more_draws;  // taken by a rejection
  } cases[] = {
      {"boat starts", ocean, 0, giving_one(boat_draw_top), regular_colours, boat_light, 0},
      {"ocean draw rejected", ocean, 0, 0, regular_colours, rgb{}, 1},
      {"sheep starts", land, 0, giving_one(sheep_draw_top), regular_colours, sheep_white, 0},
      {"mainland draw rejected", land, 0, 0, regular_colours, rgb{}, 1},
      {"red rejected", lowland, 0, 0, regular_colours, rgb{}, 1},
      {"green rejected", lowland, 1, 0, regular_colours, rgb{}, 1},
      {"blue rejected", lowland, 2, 0, regular_colours, rgb{}, 1},
      {"full range may reject, does not",
       lowland,
       1,
       1u << 24,
       {regular_palette, random_lowland},
       rgb{},
       0},
  };
  const std::size_t rows = 3;
  for (const std::size_t turn : {0u, 3u, 9u}) {
    heightfield world = make_grid<double>(rows, columns, "test world");
    const std::vector<double> row = row_of_runs(turn);
    for (std::size_t i = 0; i < rows; ++i) std::copy(row.begin(), row.end(), world.row(i));
    // The draws before each cell, in raster order.
    std::vector<std::uint64_t> before(rows * columns + 1, 0);
    for (std::size_t k = 0; k < rows * columns; ++k)
      before[k + 1] = before[k] + draws_of_band[band_of(world.cells[k])];
    for (const auto& c : cases) {
      for (std::size_t k = columns; k < 2 * columns; ++k) {
        const std::size_t j = k % columns;
        const bool near_edge = j % chunk_cells < 12 || j % chunk_cells > 52 || j > 138;
        if (world.cells[k] != c.band || !near_edge) continue;
        SCOPED_TRACE(testing::Message() << c.what << ", turned " << turn << ", cell " << j);
        const random_source seed =
            stream_with(before[k] + static_cast<std::uint64_t>(c.channel), c.value);
        random_source reference = seed;
        const colorimage want = per_cell_colours(world, c.colours, reference);
        if (c.shows != rgb{}) {
          const std::uint8_t* p = want.cells.get() + 3 * k;
          ASSERT_EQ(c.shows, (rgb{p[0], p[1], p[2]})) << "the rare draw is not where it was put";
        }
        random_source plain = seed;
        plain.skip(before[rows * columns] + static_cast<std::uint64_t>(c.more_draws));
        ASSERT_TRUE(plain.state == reference.state && plain.pending == reference.pending)
            << "not the draws expected";
        for (const auto& [name, target] : simd_targets()) {
          SCOPED_TRACE(name);
          use_simd_target(target);
          random_source draw = seed;
          const colorimage got = add_color(world, c.colours, draw);
          std::size_t first = 0;
          while (first < 3 * rows * columns && got.cells[first] == want.cells[first]) ++first;
          EXPECT_EQ(3 * rows * columns, first) << "first byte unlike: cell " << first / 3;
          EXPECT_TRUE(draw.state == reference.state && draw.pending == reference.pending)
              << "not the same draws";
        }
      }
    }
  }
  use_simd_target(0);
}

}  // namespace
