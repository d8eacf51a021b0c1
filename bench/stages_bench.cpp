// Per-stage speed of a world: height field, colouring pass, picture file, and the world made
// band by band.
// Each reports ns per cell and MB/s: of heights for the height field, of raw pixels otherwise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "colouring/colouring.h"
#include "common/random.h"
#include "noise/noise.h"
#include "png/png.h"
#include "terrain/settings.h"
#include "tests/per_cell_world.h"
#include "world/world.h"

namespace {

// ns per cell, and MB/s of what the stage writes (heights) or writes out (pixels).
void report_cells(benchmark::State& state, long long bytes_per_cell) {
  const long long side = state.range(0);
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(side * side),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * side * side * bytes_per_cell);
}

void HeightField(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(fbm_field(side, settings::scale, settings::noise));
  report_cells(state, sizeof(double));
}
BENCHMARK(HeightField)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The noise alone, into a grid whose memory is already backed: HeightField minus the cost of
// fresh pages, which depends more on the machine's memory than on the program.
void HeightFieldRefill(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  heightfield world = fbm_field(side, settings::scale, settings::noise);
  for (auto _ : state) {
    fill_fbm_field(world, settings::scale, settings::noise);
    benchmark::DoNotOptimize(world.cells.get());
  }
  report_cells(state, sizeof(double));
}
BENCHMARK(HeightFieldRefill)->Arg(4096)->Unit(benchmark::kMillisecond);

// The straightforward definition, one octave sum per cell, for comparison.
void HeightFieldPerCell(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  heightfield world = make_grid<double>(side, side, "height field");
  for (auto _ : state) {
    fill_world_per_cell(world, settings::scale, settings::noise);
    benchmark::DoNotOptimize(world.cells.get());
  }
  report_cells(state, sizeof(double));
}
BENCHMARK(HeightFieldPerCell)->Arg(1024)->Unit(benchmark::kMillisecond);

void ColouringPass(benchmark::State& state) {
  const auto side = static_cast<std::size_t>(state.range(0));
  const heightfield world = fbm_field(side, settings::scale, settings::noise);
  random_source draw = seeded_random_source();
  for (auto _ : state) benchmark::DoNotOptimize(add_color(world, regular_colours, draw));
  report_cells(state, 3);
}
BENCHMARK(ColouringPass)->Arg(4096)->Unit(benchmark::kMillisecond);

// The world as the program makes it, band by band, heights and colours (no picture): what the
// stages above cost together in a band's memory instead of whole grids.
void WorldInBands(benchmark::State& state) {
  const world_side side(state.range(0));
  random_source draw = seeded_random_source();
  for (auto _ : state)
    make_world(side, regular_colours, draw,
               [](const colorimage& band) { benchmark::DoNotOptimize(band.cells.get()); });
  report_cells(state, 3);
}
BENCHMARK(WorldInBands)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The program's band loop at `side` on its default compressor, into a file: heights, colours
// and picture together, as a run makes them after its start-up. Each stage is also timed
// inside the loop (counters height_ns, colour_ns and picture_ns a cell), the loop written out
// here as world.h's make_world has it, so that the three add up to what the loop costs.
void BandLoop(benchmark::State& state) {
  const world_side side(state.range(0));
  const std::size_t n = side.cells();
  std::FILE* file = std::tmpfile();
  double height_s = 0, colour_s = 0, picture_s = 0;
  using clock = std::chrono::steady_clock;
  const auto seconds = [](clock::time_point from, clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::rewind(file);
    bytes = 0;
    random_source draw = seeded_random_source();
    world_making<random_source> making = start_world_making(side, regular_colours, draw);
    png_writer picture(side, [&](const std::uint8_t* data, std::size_t size) {
      bytes += std::fwrite(data, 1, size, file);
    });
    for (std::size_t first = 0; first < n; first += making.rows_per_band) {
      making.heights.rows = making.colour_bands[0].rows = std::min(making.rows_per_band, n - first);
      const auto start = clock::now();
      fill_fbm_band(*making.noise, first, making.heights);
      const auto filled = clock::now();
      add_color(making.pass, making.heights, making.colour_bands[0]);
      const auto coloured = clock::now();
      picture.add_rows(making.colour_bands[0]);
      const auto written = clock::now();
      height_s += seconds(start, filled);
      colour_s += seconds(filled, coloured);
      picture_s += seconds(coloured, written);
    }
    picture.finish();
    std::fflush(file);
  }
  std::fclose(file);
  report_cells(state, 3);
  const double cells = static_cast<double>(state.iterations()) * static_cast<double>(n * n);
  state.counters["height_ns"] = height_s * 1e9 / cells;
  state.counters["colour_ns"] = colour_s * 1e9 / cells;
  state.counters["picture_ns"] = picture_s * 1e9 / cells;
  state.counters["bytes_a_pixel"] = static_cast<double>(bytes) / static_cast<double>(n * n);
}
BENCHMARK(BandLoop)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The band loop as the program runs it (world.h's make_world: the picture taken alongside the
// next band's making), into a file: its wall time a cell, beside BandLoop's stages one after
// another.
void BandLoopAlongside(benchmark::State& state) {
  const world_side side(state.range(0));
  std::FILE* file = std::tmpfile();
  for (auto _ : state) {
    std::rewind(file);
    random_source draw = seeded_random_source();
    world_making<random_source> making = start_world_making(side, regular_colours, draw);
    png_writer picture(side, [&](const std::uint8_t* data, std::size_t size) {
      std::fwrite(data, 1, size, file);
    });
    make_world(making, draw, [&](const colorimage& band) { picture.add_rows(band); });
    picture.finish();
    std::fflush(file);
  }
  std::fclose(file);
  report_cells(state, 3);
}
BENCHMARK(BandLoopAlongside)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG of a regular world on each compressor the build has, into a file as the program
// writes it; reports the file's size too.
void PictureFile(benchmark::State& state, compressor method) {
  const auto side = static_cast<std::size_t>(state.range(0));
  const heightfield world = fbm_field(side, settings::scale, settings::noise);
  random_source draw = seeded_random_source();
  const colorimage image = add_color(world, regular_colours, draw);
  std::FILE* file = std::tmpfile();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::rewind(file);
    bytes = 0;
    write_png(
        image,
        [&](const std::uint8_t* data, std::size_t size) {
          bytes += std::fwrite(data, 1, size, file);
        },
        method);
    std::fflush(file);
  }
  std::fclose(file);
  report_cells(state, 3);
  state.counters["png_MB"] = static_cast<double>(bytes) / 1e6;
}

const bool picture_benchmarks_registered = [] {
  for (const compressor method : available_compressors())
    benchmark::RegisterBenchmark((std::string("PictureFile/") + compressor_name(method)).c_str(),
                                 PictureFile, method)
        ->Arg(4096)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
