#include "terrain/terrain.h"

heightfield build_world(long long worldsize, double scale, const fbm_settings& settings) {
  heightfield world = make_grid<double>(worldsize, "height field");
  fill_fbm_field(world, scale, settings);
  return world;
}
