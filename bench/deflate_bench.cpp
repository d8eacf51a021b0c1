// The picture's deflate stream alone, on the program's own 4096 x 4096 pictures of each world
// type, fed as png_writer feeds it (for each row a filter byte 0, then the row): the encoder
// written for the pictures (without and with its matches a row back) beside zlib's level 1. Reports
// ns and compressed bytes per pixel. The machine is shared: compare medians of repetitions, encoder
// against encoder in the same run (--benchmark_repetitions=9
// --benchmark_enable_random_interleaving).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "colouring/colouring.h"
#include "common/random.h"
#include "png/deflate.h"
#include "png/deflate_runs.h"
#include "png/png.h"
#include "world/world.h"

namespace {

constexpr std::size_t side = 4096;

// The world's rows, made once per world type with a fixed seed.
const colorimage& picture_of(const std::string& worldtype) {
  static std::map<std::string, colorimage> made;
  auto found = made.find(worldtype);
  if (found != made.end()) return found->second;
  random_source draw{};
  draw.state = 0x5eed;
  colorimage image = make_grid<std::uint8_t, 3>(side, side, "picture");
  std::size_t next = 0;
  const world_colours colours = choose_colours(worldtype, draw);
  make_world(world_side(static_cast<long long>(side)), colours, draw, [&](const colorimage& band) {
    std::copy(band.row(0), band.row(0) + 3 * band.rows * side, image.row(next));
    next += band.rows;
  });
  return made.emplace(worldtype, std::move(image)).first->second;
}

using start = std::unique_ptr<deflater> (*)(byte_sink);

void Deflate(benchmark::State& state, start begin, std::string worldtype) {
  const colorimage& image = picture_of(worldtype);
  static constexpr std::uint8_t filter_none = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    auto d = begin([&](const std::uint8_t* data, std::size_t size) {
      benchmark::DoNotOptimize(data);
      bytes += size;
    });
    for (std::size_t i = 0; i < side; ++i) {
      d->add(&filter_none, 1, false);
      d->add(image.row(i), 3 * side, i + 1 == side);
    }
  }
  const double pixels = static_cast<double>(side * side);
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_pixel"] = static_cast<double>(bytes) / pixels;
}

const bool registered = [] {
  struct encoder {
    std::string name;
    start begin;
  };
  std::vector<encoder> encoders = {
      {"runs", [](byte_sink emit) { return start_deflate_runs(std::move(emit)); }},
      {"runs_rows",
       [](byte_sink emit) { return start_deflate_runs(std::move(emit), 3 * side + 1); }},
      {"zlib1", [](byte_sink emit) { return start_deflate_zlib(std::move(emit)); }}};
  for (const char* worldtype : {"regular", "lava", "random"})
    for (const encoder& e : encoders)
      benchmark::RegisterBenchmark(("Deflate/" + e.name + "/" + worldtype).c_str(), Deflate,
                                   e.begin, std::string(worldtype))
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
