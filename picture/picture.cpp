/*
 * Streams the encoded PNG into a new private file, finishing it before return.
 */
#include "picture/picture.h"

#include "picture/png.h"

private_file save_picture(const colorimage& image) {
  private_file file(".png");
  write_png(image, [&](const std::uint8_t* data, std::size_t size) { file.write(data, size); });
  file.finish();
  return file;
}
