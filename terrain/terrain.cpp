#include "terrain/terrain.h"

heightfield build_world(long long worldsize, double scale, const fbm_settings& settings) {
  heightfield world = make_grid<double>(worldsize, "height field");
  for (std::size_t i = 0; i < world.rows; ++i) {
    double* row = world.row(i);
    const double x = static_cast<double>(i) / scale;
    for (std::size_t j = 0; j < world.columns; ++j)
      row[j] = fbm(x, static_cast<double>(j) / scale, settings);
  }
  return world;
}
