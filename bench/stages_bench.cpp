// Per-stage speed of a world: height field, colouring pass, picture file.
// Each reports ns per cell and MB/s: of heights for the height field, of raw pixels otherwise.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "colouring/colouring.h"
#include "common/random.h"
#include "noise/noise.h"
#include "picture/picture.h"
#include "terrain/terrain.h"

namespace {

const fbm_settings program_settings{6, 0.5, 2.0, 1024, 1024, 0};

// ns per cell, and MB/s of what the stage writes (heights) or writes out (pixels).
void report_cells(benchmark::State& state, long long side, long long bytes_per_cell) {
  state.counters["ns_per_cell"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(side * side),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * side * side * bytes_per_cell);
}

void HeightField(benchmark::State& state) {
  const long long side = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(build_world(side, 100.0, program_settings));
  report_cells(state, side, sizeof(double));
}
BENCHMARK(HeightField)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The straightforward definition, one octave sum per cell, for comparison.
void HeightFieldPerCell(benchmark::State& state) {
  const long long side = state.range(0);
  heightfield world = make_grid<double>(side, "height field");
  for (auto _ : state) {
    fill_world_per_cell(world, 100.0, program_settings);
    benchmark::DoNotOptimize(world.cells.get());
  }
  report_cells(state, side, sizeof(double));
}
BENCHMARK(HeightFieldPerCell)->Arg(1024)->Unit(benchmark::kMillisecond);

void ColouringPass(benchmark::State& state) {
  const long long side = state.range(0);
  const heightfield world = build_world(side, 100.0, program_settings);
  random_source draw = seeded_random_source();
  for (auto _ : state) benchmark::DoNotOptimize(add_color(world, "regular", regular_palette, draw));
  report_cells(state, side, 3);
}
BENCHMARK(ColouringPass)->Arg(4096)->Unit(benchmark::kMillisecond);

void PictureFile(benchmark::State& state) {
  const long long side = state.range(0);
  const heightfield world = build_world(side, 100.0, program_settings);
  random_source draw = seeded_random_source();
  const colorimage image = add_color(world, "regular", regular_palette, draw);
  std::FILE* sink = std::tmpfile();
  for (auto _ : state) {
    std::rewind(sink);
    write_png(sink, image);
  }
  std::fclose(sink);
  report_cells(state, side, 3);
}
BENCHMARK(PictureFile)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
