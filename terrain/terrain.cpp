/*
 * Makes a square world's heights from noise, in one call or in bands that share the noise tables
 * start_world sets up.
 */
#include "terrain/terrain.h"

world_bands start_world(std::size_t worldsize, double scale, const fbm_settings& settings) {
  return {worldsize, start_fbm_bands(worldsize, worldsize, scale, settings)};
}

void build_world_rows(world_bands& world, std::size_t first_row, heightfield& band) {
  fill_fbm_band(*world.noise, first_row, band);
}

std::uint64_t world_tables_bytes(std::uint64_t worldsize, double scale,
                                 const fbm_settings& settings) {
  return field_working_bytes(worldsize, scale, settings);
}

heightfield build_world(long long worldsize, double scale, const fbm_settings& settings) {
  // The side stays signed up to here, so that -1 is refused rather than converted to a huge
  // unsigned size.
  heightfield world = make_grid<double>(worldsize, "height field");
  fill_fbm_field(world, scale, settings);
  return world;
}
