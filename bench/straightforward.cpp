// The same program written the straightforward way, as a yardstick for whole-run timings:
// one octave sum per cell, std::mt19937 with std::uniform_int_distribution, and libpng's
// default settings. Same dialogue, same picture, same hand-off. Not installed, not tested.

#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include "colouring/colouring.h"
#include "dialogue/dialogue.h"
#include "picture/picture.h"
#include "terrain/terrain.h"
#include "tests/per_cell_world.h"

namespace {

struct mt_draw {
  std::mt19937 engine{std::random_device{}()};
  int operator()(int a, int b) { return std::uniform_int_distribution<int>(a, b)(engine); }
};

}  // namespace

int main() {
  const auto worldtype = ask(worldtype_prompt, std::cin, std::cout);
  const auto reply = worldtype ? ask(worldsize_prompt, std::cin, std::cout) : std::nullopt;
  const auto worldsize = reply ? parse_worldsize(*reply) : std::nullopt;
  if (!worldsize || *worldsize < 0) return EXIT_FAILURE;

  const fbm_settings settings{6, 0.5, 2.0, 1024, 1024, 0};
  // A plain zero-filled block, as a straightforward program gets it.
  heightfield world;
  world.rows = world.columns = static_cast<std::size_t>(*worldsize);
  world.cells.reset(
      static_cast<double*>(std::calloc(world.rows * world.columns + 1, sizeof(double))));
  if (world.cells == nullptr) return EXIT_FAILURE;
  fill_world_per_cell(world, 100.0, settings);

  mt_draw draw;
  const palette colors = choose_palette(*worldtype, draw);
  const colorimage color_world = add_color(world, *worldtype, colors, draw);
  if (color_world.rows == 0) return EXIT_SUCCESS;

  std::string name = (std::filesystem::temp_directory_path() / "worldgen-XXXXXX.png").string();
  const int fd = mkstemps(name.data(), 4);
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (file == nullptr) return EXIT_FAILURE;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = static_cast<png_uint_32>(color_world.rows);
  image.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_stdio(&image, file, 0, color_world.cells.get(), 0, nullptr) != 0;
  std::fclose(file);
  if (!written) return EXIT_FAILURE;
  show_picture(name);
  return EXIT_SUCCESS;
}
