// The same program written the straightforward way, as a yardstick for whole-run timings:
// one octave sum per cell, one colouring loop over the cells drawing from std::mt19937 with
// std::uniform_int_distribution, and libpng's default settings. Same dialogue, same picture, same
// hand-off. Not installed, not tested.

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <iostream>
#include <random>
#include <vector>

#include "colouring/colouring.h"
#include "dialogue/dialogue.h"
#include "noise/noise.h"
#include "picture_file/private_file.h"
#include "png/png.h"
#include "terrain/settings.h"
#include "tests/per_cell_world.h"
#include "viewer/viewer.h"

namespace {

struct mt_draw {
  std::mt19937 engine{std::random_device{}()};
  int operator()(int a, int b) { return std::uniform_int_distribution<int>(a, b)(engine); }
};

}  // namespace

int main() {
  reply_input in = standard_input();
  const auto worldtype = ask(worldtype_prompt, in, std::cout);
  const auto reply = worldtype ? ask(worldsize_prompt, in, std::cout) : std::nullopt;
  const auto worldsize = reply ? reply->worldsize : std::nullopt;
  if (!worldsize || *worldsize < 0) return EXIT_FAILURE;

  // A plain zero-filled block, as a straightforward program gets it.
  heightfield world;
  world.rows = world.columns = static_cast<std::size_t>(*worldsize);
  world.cells.reset(
      static_cast<double*>(std::calloc(world.rows * world.columns + 1, sizeof(double))));
  if (world.cells == nullptr) return EXIT_FAILURE;
  fill_world_per_cell(world, settings::scale, settings::noise);

  mt_draw draw;
  const world_colours colours = choose_colours(worldtype->text, draw);
  const colorimage color_world = per_cell_colours(world, colours, draw);
  if (color_world.rows == 0) return EXIT_SUCCESS;

  // libpng's defaults, written through its own row loop into the same kind of private file.
  private_file file(png_suffix);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) return EXIT_FAILURE;
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<private_file*>(png_get_io_ptr(p))->write(data, size);
      },
      nullptr);
  const auto side = static_cast<png_uint_32>(color_world.rows);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::size_t i = 0; i < color_world.rows; ++i)
    png_write_row(png, const_cast<png_bytep>(color_world.row(i)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  file.finish();
  show_picture(std::move(file));
  return EXIT_SUCCESS;
}
