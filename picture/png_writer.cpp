#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <vector>

#include "picture/picture.h"

namespace {

// libpng reports errors by longjmp; keeping the setjmp in a frame with nothing to destroy
// makes the jump safe in C++.
const char* write_rows(std::FILE* file, png_bytep* rows, png_uint_32 side) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return "cannot start the PNG writer";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "cannot start the PNG writer";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot write the picture";
  }
  png_init_io(png, file);
  // A hand-off file, not an archive: the fastest level, and no filter, which on these flat
  // colour areas is also the smallest output.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_rows(png, rows, side);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return nullptr;
}

}  // namespace

void write_png(std::FILE* file, const colorimage& image) {
  if (image.rows == 0 || image.rows > PNG_UINT_31_MAX)
    throw std::runtime_error("cannot write a picture of this size");
  // Row pointers into the image itself: no copy of the pixels.
  std::vector<png_bytep> rows(image.rows);
  for (std::size_t i = 0; i < image.rows; ++i)
    rows[i] = const_cast<png_bytep>(image.row(i));  // libpng's API is not const-correct
  if (const char* error = write_rows(file, rows.data(), static_cast<png_uint_32>(image.rows)))
    throw std::runtime_error(error);
}
