#include "tests/png_reader.h"

#include <png.h>

#include <stdexcept>

decoded_png read_png(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.string().c_str()))
    throw std::runtime_error("not a PNG: " + file.string());
  decoded_png out;
  out.width = image.width;
  out.height = image.height;
  out.color_type =
      (image.format & PNG_FORMAT_FLAG_COLOR) ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  if (image.format & PNG_FORMAT_FLAG_ALPHA) out.color_type |= PNG_COLOR_MASK_ALPHA;
  out.bit_depth = (image.format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
  image.format = PNG_FORMAT_RGB;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error("cannot decode " + file.string());
  }
  return out;
}
