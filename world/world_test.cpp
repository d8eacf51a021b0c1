// The world made band by band against the world by its definitions, whole: the per-cell field,
// coloured one cell at a time from the same draws.

#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "noise/block_kernel.h"
#include "picture_file/picture.h"
#include "png/png.h"
#include "tests/per_cell_world.h"
#include "tests/simd_targets.h"

namespace {

// Draws that start a boat or a sheep every few cells (a 1 from 0 to 5000 or 1000 on every
// seventh draw), so that decorations under way cross every row's and band's end; the rest
// spread over their range. Its count of draws tells where a stream ends.
struct busy_draws {
  std::uint64_t taken = 0;
  int operator()(int a, int b) {
    ++taken;
    if (a == 0 && (b == boat_draw_top || b == sheep_draw_top) && taken % 7 == 0) return 1;
    return a + static_cast<int>(random_source::mix(taken) % static_cast<std::uint64_t>(b - a + 1));
  }
};

template <typename Draw>
colorimage banded_world(std::size_t side, std::size_t rows_per_band, const char* worldtype,
                        Draw& draw) {
  colorimage whole = make_grid<std::uint8_t, 3>(side, side, "whole picture");
  std::size_t next = 0;
  make_world(
      side, worldtype, lava_palette, draw,
      [&](const colorimage& band) {
        ASSERT_EQ(side, band.columns);
        std::copy(band.row(0), band.row(0) + 3 * band.rows * side, whole.row(next));
        next += band.rows;
      },
      rows_per_band);
  EXPECT_EQ(side, next) << "rows handed on";
  return whole;
}

// The first differing cell as "row i, column j", or "" where the two are the same.
std::string first_difference(const colorimage& got, const colorimage& want) {
  for (std::size_t k = 0; k < 3 * want.rows * want.columns; ++k)
    if (got.cells[k] != want.cells[k])
      return "row " + std::to_string(k / 3 / want.columns) + ", column " +
             std::to_string(k / 3 % want.columns);
  return "";
}

// Sizes one short of, at and one past a band (the program's, and short ones cutting the noise
// kernel's passes) and a block of the noise's columns, with the program's stream (drawn ahead)
// and with scripted draws, on every SIMD target.
TEST(MakeWorld, EveryBandEdgeGivesThePerCellPictureDrawForDraw) {
  const std::size_t block = noise_detail::block_columns;
  const std::vector<std::size_t> sides = {
      1,         2,         band_rows - 1,     band_rows,    band_rows + 1,
      block - 1, block + 1, 2 * band_rows + 1, 3 * block + 1};
  for (const auto& [name, target] : simd_targets()) {
    use_simd_target(target);
    for (const std::size_t side : sides) {
      heightfield field = make_grid<double>(side, side, "reference field");
      fill_world_per_cell(field, settings::scale, settings::noise);
      for (const std::size_t rows_per_band : {std::size_t{1}, std::size_t{5}, band_rows}) {
        for (const char* worldtype : {"regular", "other"}) {
          SCOPED_TRACE(testing::Message() << name << ", side " << side << ", bands of "
                                          << rows_per_band << ", " << worldtype);
          const random_source seed{0x9e3779b97f4a7c15u + side};
          random_source reference_stream = seed, stream = seed;
          const colorimage want =
              per_cell_colours(field, worldtype, lava_palette, reference_stream);
          EXPECT_EQ("",
                    first_difference(banded_world(side, rows_per_band, worldtype, stream), want));
          EXPECT_TRUE(stream.state == reference_stream.state &&
                      stream.pending == reference_stream.pending)
              << "not the same draws";

          busy_draws reference_script, script;
          const colorimage busy =
              per_cell_colours(field, worldtype, lava_palette, reference_script);
          EXPECT_EQ("",
                    first_difference(banded_world(side, rows_per_band, worldtype, script), busy));
          EXPECT_EQ(reference_script.taken, script.taken) << "not the same draws";
        }
      }
    }
  }
  use_simd_target(0);
}

constexpr std::uint64_t mib = std::uint64_t{1} << 20;
constexpr std::uint64_t gib = std::uint64_t{1} << 30;

// The error's text, or "" where there is none.
template <typename Call>
std::string refusal(Call&& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(WorldSide, RefusesWhatNoPictureCanBeNamingTheFigure) {
  constexpr long long most = 2147483647;
  const struct {
    long long worldsize;
    std::string error;
  } cases[] = {
      {0, ""},
      {most, ""},
      {-1, "cannot create the height field for a size of -1: the size is negative"},
      {std::numeric_limits<long long>::min(),
       "cannot create the height field for a size of that magnitude: the size is negative"},
      {most + 1,
       "cannot create the picture for a size of 2147483648: a picture is at most "
       "2147483647 pixels a side"},
      {std::numeric_limits<long long>::max(),
       "cannot create the picture for a size of that magnitude: a picture is at most 2147483647 "
       "pixels a side"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worldsize);
    EXPECT_EQ(c.error, refusal([&] { world_side(c.worldsize); }));
  }
}

// On fixed figures, not the machine's: the same verdicts under any load. Each refusal names its
// figures, rounded so that it never reads as if the need were met.
TEST(AdmitWorld, AdmitsExactlyWhatFitsInMemoryAndInThePicturesFolder) {
  constexpr std::size_t side = 20000;
  const std::uint64_t run = world_memory(side) + picture_working_bytes;
  const std::uint64_t picture = png_bytes_bound(side);
  const folder_room disk{"/pictures", 100 * gib, false};
  const folder_room tmpfs{"/run/user/1000", 100 * gib, true};
  const folder_room ramfs{"/ramfs", {}, true};
  const folder_room small_disk{"/small", picture, false};
  const struct {
    const char* name;
    folder_room folder;
    memory_figures memory;
    std::string error;
  } cases[] = {
      {"just enough memory", disk, {64 * gib, run, {}, {}}, ""},
      {"a byte short",
       disk,
       {64 * gib, run - 1, {}, {}},
       "cannot create the world for a size of 20000: not enough memory (it needs " +
           std::to_string((run + mib - 1) / mib) + " MiB; " + std::to_string((run - 1) / mib) +
           " MiB can be had)"},
      {"a container with just room", disk, {64 * gib, 32 * gib, run + 5 * mib, 5 * mib}, ""},
      {"a container a byte short",
       disk,
       {64 * gib, 32 * gib, run + 5 * mib - 1, 5 * mib},
       "cannot create the world for a size of 20000: not enough memory (it needs " +
           std::to_string((run + mib - 1) / mib) + " MiB; " + std::to_string((run - 1) / mib) +
           " MiB can be had)"},
      {"nothing known", disk, {}, ""},
      // A picture in memory is charged there as it is written.
      {"the picture in memory, room for it", tmpfs, {64 * gib, run + picture, {}, {}}, ""},
      {"the picture in memory, a byte short",
       tmpfs,
       {64 * gib, run + picture - 1, {}, {}},
       "cannot create the world for a size of 20000: not enough memory (it needs " +
           std::to_string((run + picture + mib - 1) / mib) +
           " MiB, its picture in memory at /run/user/1000 included; " +
           std::to_string((run + picture - 1) / mib) + " MiB can be had)"},
      {"a folder in memory of no size of its own", ramfs, {64 * gib, run + picture, {}, {}}, ""},
      {"just the picture's room", small_disk, {64 * gib, run, {}, {}}, ""},
      {"a byte short of the picture's room",
       {"/small", picture - 1, false},
       {64 * gib, run, {}, {}},
       "cannot write the picture for a size of 20000 in /small: not enough space (it takes up "
       "to " +
           std::to_string((picture + mib - 1) / mib) + " MiB; " +
           std::to_string((picture - 1) / mib) + " MiB are free)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, refusal([&] { admit_world(side, c.folder, c.memory); }));
  }
}

// The figures a refusal gives read as they are: below 10 MiB to a tenth, so that a need of
// 1.4 MiB with 1023 KiB free does not read "2 MiB; 0 MiB are free"; above, in whole MiB; the
// need rounded up and the room down, so that the need always reads larger. The needs are this
// build's: the bound of a side's picture, and what a run of a short side holds.
TEST(AdmitWorld, RefusalsGiveTheirFiguresToATenthBelowTenMiB) {
  const std::uint64_t kib = 1024;
  const memory_figures plenty{64 * gib, 32 * gib, {}, {}};
  const std::uint64_t short_run = world_memory(16) + picture_working_bytes;  // 6.0-6.1 MiB
  const struct {
    std::size_t side;
    std::uint64_t free_bytes;
    memory_figures memory;
    std::string figures;
  } cases[] = {
      {1500, 1023 * kib, plenty, "it takes up to 1.5 MiB; 0.9 MiB are free"},
      {1500, png_bytes_bound(1500) - 1, plenty, "it takes up to 1.5 MiB; 1.4 MiB are free"},
      {1500, 0, plenty, "it takes up to 1.5 MiB; 0.0 MiB are free"},
      {1, 64 * kib - 1, plenty, "it takes up to 0.1 MiB; 0.0 MiB are free"},
      // Just below 10 MiB, the need reads 10 and the room a tenth less.
      {4030, png_bytes_bound(4030) - 1, plenty, "it takes up to 10 MiB; 9.9 MiB are free"},
      {4036, png_bytes_bound(4036) - 1, plenty, "it takes up to 11 MiB; 10 MiB are free"},
      {5000, 15 * mib + 256 * kib, plenty, "it takes up to 16 MiB; 15 MiB are free"},
      {16, 100 * gib, {64 * gib, 1023 * kib, {}, {}}, "it needs 6.1 MiB; 0.9 MiB can be had"},
      {16, 100 * gib, {64 * gib, short_run - 1, {}, {}}, "it needs 6.1 MiB; 6.0 MiB can be had"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << ", " << c.free_bytes << " bytes free");
    const std::string error = refusal([&] {
      admit_world(c.side, {"/f", c.free_bytes, false}, c.memory);
    });
    EXPECT_NE(std::string::npos, error.find("(" + c.figures + ")")) << error;
  }
  // A byte short, or a tenth and a byte, at every size from a few KiB to past 10 MiB.
  for (std::size_t side = 1; side < 4500; side += 7) {
    for (const std::uint64_t short_by : {std::uint64_t{1}, mib / 10 + 1}) {
      const std::uint64_t picture = png_bytes_bound(side);
      if (picture <= short_by) continue;
      const std::string error = refusal([&] {
        admit_world(side, {"/f", picture - short_by, false}, plenty);
      });
      const std::size_t need = error.find("up to "), room = error.find("; ");
      ASSERT_TRUE(need != std::string::npos && room != std::string::npos) << error;
      EXPECT_GT(std::stod(error.substr(need + 6)), std::stod(error.substr(room + 2))) << error;
    }
  }
}

// What a run holds grows with the side (the noise's tables, the bands), never with the area;
// and it follows the program's terrain settings, whatever they are made.
TEST(WorldMemory, FollowsTheSideAndTheTerrainSettingsNotTheArea) {
  for (const std::uint64_t side : {1000u, 32768u, 1u << 20}) {
    SCOPED_TRACE(side);
    EXPECT_GE(world_memory(side), world_tables_bytes(side, settings::scale, settings::noise) +
                                      band_rows * side * (8 + 3));
    EXPECT_LT(world_memory(side), 2 * mib + side * (band_rows * 11 + 400));
  }
  EXPECT_LT(world_memory(32768), 40 * mib);
}

// A picture's bound holds what each world type's picture really takes, on every compressor the
// build has, and is not so wide that a picture that fits is refused: a folder with 20 % more
// room than the largest of them (random colours', whose size varies with its palette) admits
// it. Measured with the encoder of its own: the random world's picture takes 0.56-0.58 bytes a
// cell at every side from 2048 up (the bound is 1.10-1.15 times it, against 0.64 and the fixed
// part), the other types' 4-7 % less; at 1024 the fixed part makes it 1.2-1.25. A bound of 0.7
// bytes a cell refuses a picture that fits.
TEST(PictureBytesBound, HoldsEveryWorldTypesPictureAndAdmitsOneThatFits) {
  const memory_figures plenty{64 * gib, 32 * gib, {}, {}};
  // 4096 and up measured as 2048, but slow in a Debug build.
  const struct {
    std::size_t side;
    double room;  // times the largest picture
  } cases[] = {{1024, 1.3}, {2048, 1.2}};
  for (const auto& [side, room] : cases) {
    for (const compressor method : available_compressors()) {
      std::uint64_t largest = 0;
      for (const char* worldtype : {"regular", "lava", "other"}) {
        SCOPED_TRACE(testing::Message()
                     << side << ", " << compressor_name(method) << ", " << worldtype);
        random_source draw = seeded_random_source();
        std::uint64_t bytes = 0;
        png_writer png(
            side, [&](const std::uint8_t*, std::size_t size) { bytes += size; }, method);
        make_world(side, worldtype, choose_palette(worldtype, draw), draw,
                   [&](const colorimage& band) { png.add_rows(band); });
        png.finish();
        EXPECT_LE(bytes, png_bytes_bound(side));
        largest = std::max(largest, bytes);
      }
      SCOPED_TRACE(testing::Message() << side << ", " << compressor_name(method) << ", " << largest
                                      << " bytes at most");
      const auto free_bytes = static_cast<std::uint64_t>(room * static_cast<double>(largest));
      EXPECT_EQ("", refusal([&] { admit_world(side, {"/f", free_bytes, false}, plenty); }));
    }
  }
}

}  // namespace
