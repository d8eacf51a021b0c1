/*
 * Decodes a PNG to 8-bit RGB through libpng's simplified API. Either reader begins the read, from
 * a file or from memory, and passes the begun image to finish, which notes the source's format and
 * then fetches the pixels. Failures in both stages become std::runtime_error carrying libpng's
 * message.
 */
#include "tests/png_reader.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace {

// `image` has been begun by one of libpng's simplified readers.
decoded_png finish(png_image& image, const std::string& what) {
  decoded_png out;
  out.width = image.width;
  out.height = image.height;
  out.color_type = (image.format & PNG_FORMAT_FLAG_COLOR) ? png_rgb : PNG_COLOR_TYPE_GRAY;
  if (image.format & PNG_FORMAT_FLAG_ALPHA) out.color_type |= PNG_COLOR_MASK_ALPHA;
  out.bit_depth = (image.format & PNG_FORMAT_FLAG_LINEAR) ? 16 : 8;
  // Overwrites the format libpng found, so colour type and depth must be read before it.
  // PNG_IMAGE_SIZE depends on it, so the resize comes after.
  image.format = PNG_FORMAT_RGB;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot decode " + what + ": " + message);
  }
  return out;
}

}  // namespace

decoded_png read_png(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.string().c_str()))
    throw std::runtime_error("not a PNG: " + file.string() + ": " + image.message);
  return finish(image, file.string());
}

decoded_png decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    throw std::runtime_error(std::string("not a PNG: ") + image.message);
  return finish(image, "the picture");
}
