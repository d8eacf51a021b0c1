#include "picture_file/picture.h"

picture_writer::picture_writer(std::size_t side)
    : file_(png_suffix),
      png_(side, [this](const std::uint8_t* data, std::size_t size) { file_.write(data, size); }) {}

private_file picture_writer::finish() {
  png_.finish();
  file_.finish();
  return std::move(file_);
}

private_file save_picture(const colorimage& image) {
  picture_writer picture(image.rows);
  picture.add_rows(image);
  return picture.finish();
}
