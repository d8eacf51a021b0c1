/*
 * Feeds rows through the PNG encoder into a private file, handed over once complete.
 */
#include "picture_file/picture.h"

#include <utility>

// The encoder's callback keeps `this`, so the writer must stay where it was made.
picture_writer::picture_writer(private_file file, world_side side)
    : file_(std::move(file)),
      png_(side, [this](const std::uint8_t* data, std::size_t size) { file_.write(data, size); }) {}

// The encoder finishes first, as its last bytes still go to file_.
private_file picture_writer::finish() {
  png_.finish();
  file_.finish();
  return std::move(file_);
}

private_file save_picture(const colorimage& image) {
  picture_writer picture(private_file(png_suffix), world_side(static_cast<long long>(image.rows)));
  picture.add_rows(image);
  return picture.finish();
}
