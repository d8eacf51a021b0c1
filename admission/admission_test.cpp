// Admission on fixed figures, and the bounds it is judged by against what runs really take.

#include "admission/admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "colouring/palettes.h"
#include "common/random.h"
#include "noise/noise.h"
#include "picture_file/picture.h"
#include "png/png.h"
#include "terrain/settings.h"
#include "world/world.h"

namespace {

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

// On fixed figures, not the machine's: the same verdicts under any load. Each refusal names its
// figures, rounded so that it never reads as if the need were met.
TEST(AdmitWorld, AdmitsExactlyWhatFitsInMemoryAndInThePicturesFolder) {
  const world_side side(20000);
  const std::uint64_t run = world_memory(side.cells()) + picture_working_bytes;
  const std::uint64_t picture = png_bytes_bound(side.cells());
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
    long long side;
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
      admit_world(world_side(c.side), {"/f", c.free_bytes, false}, c.memory);
    });
    EXPECT_NE(std::string::npos, error.find("(" + c.figures + ")")) << error;
  }
  // A byte short, or a tenth and a byte, at every size from a few KiB to past 10 MiB.
  for (long long n = 1; n < 4500; n += 7) {
    const world_side side(n);
    for (const std::uint64_t short_by : {std::uint64_t{1}, mib / 10 + 1}) {
      const std::uint64_t picture = png_bytes_bound(side.cells());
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
    EXPECT_GE(world_memory(side), field_working_bytes(side, settings::scale, settings::noise) +
                                      band_rows * side * (8 + 2 * 3));
    EXPECT_LT(world_memory(side), 2 * mib + side * (band_rows * (8 + 2 * 3) + 400));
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
    long long side;
    double room;  // times the largest picture
  } cases[] = {{1024, 1.3}, {2048, 1.2}};
  for (const auto& c : cases) {
    const world_side side(c.side);
    for (const compressor method : available_compressors()) {
      std::uint64_t largest = 0;
      for (const char* worldtype : {"regular", "lava", "other"}) {
        SCOPED_TRACE(testing::Message()
                     << c.side << ", " << compressor_name(method) << ", " << worldtype);
        random_source draw = seeded_random_source();
        std::uint64_t bytes = 0;
        png_writer png(
            side, [&](const std::uint8_t*, std::size_t size) { bytes += size; }, method);
        make_world(side, choose_colours(worldtype, draw), draw,
                   [&](const colorimage& band) { png.add_rows(band); });
        png.finish();
        EXPECT_LE(bytes, png_bytes_bound(side.cells()));
        largest = std::max(largest, bytes);
      }
      SCOPED_TRACE(testing::Message() << c.side << ", " << compressor_name(method) << ", "
                                      << largest << " bytes at most");
      const auto free_bytes = static_cast<std::uint64_t>(c.room * static_cast<double>(largest));
      EXPECT_EQ("", refusal([&] { admit_world(side, {"/f", free_bytes, false}, plenty); }));
    }
  }
}

}  // namespace
