#include "terrain/terrain.h"

namespace {

// Beside the field, until the picture is written: the compressor's state and buffers and the
// picture file's buffer, about 1 MiB; the rest a margin.
constexpr std::uint64_t later_stages_bytes = std::uint64_t{8} << 20;

}  // namespace

heightfield build_world(long long worldsize, double scale, const fbm_settings& settings) {
  const std::uint64_t tables =
      worldsize < 0 ? 0
                    : field_working_bytes(static_cast<std::uint64_t>(worldsize), scale, settings);
  heightfield world = make_grid<double>(worldsize, "height field", tables + later_stages_bytes);
  fill_fbm_field(world, scale, settings);
  return world;
}
