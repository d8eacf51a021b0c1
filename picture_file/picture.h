#pragma once

#include <cstddef>
#include <cstdint>

#include "common/grid.h"
#include "picture_file/private_file.h"
#include "png/png.h"

// What writing a picture holds beside its rows, at most: the compressor's state and buffers
// and the file's buffer.
inline constexpr std::uint64_t picture_working_bytes = std::uint64_t{4} << 20;

// A side x side PNG (see png.h) written as its rows come into `file`, a new private file (see
// private_file.h), made first and empty so that the room in its folder can be judged before
// this writes the header and makes the compressor, which takes its memory at once. Throws
// std::runtime_error naming the cause and the file or folder; nothing is left behind then.
class picture_writer {
 public:
  picture_writer(private_file file, world_side side);
  // Up to `bytes` of room for the picture taken in its folder now (see private_file.h).
  void reserve(std::uint64_t bytes) { file_.reserve(bytes); }
  // The next rows, top to bottom.
  void add_rows(const colorimage& band) { png_.add_rows(band); }
  // The picture complete, still removed if the run ends before it is handed on.
  private_file finish();

 private:
  private_file file_;
  png_writer png_;
};

// The whole image at once (its rows and columns the same).
private_file save_picture(const colorimage& image);
