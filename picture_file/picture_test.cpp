#include "picture_file/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/png_expect.h"

namespace {

colorimage gradient_image(std::size_t side) {
  colorimage image = make_grid<std::uint8_t, 3>(side, side, "test image");
  for (std::size_t k = 0; k < image.rows * image.columns * 3; ++k)
    image.cells[k] = static_cast<std::uint8_t>(k * 7);
  return image;
}

TEST(SavePicture, PrivateFileWithTheImageRowZeroAtTheTop) {
  const colorimage image = gradient_image(37);
  const std::filesystem::path first = save_picture(image).hand_on();
  const std::filesystem::path second = save_picture(image).hand_on();
  EXPECT_NE(first, second);
  // Through a name in it: the system may give the folder with a trailing separator.
  EXPECT_EQ((std::filesystem::temp_directory_path() / "x").parent_path(), first.parent_path());
  EXPECT_EQ(".png", first.extension());
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(0, stat(first.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777u);
#endif
  expect_png_of(read_png(first), image);
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

// Room taken ahead for a picture is given back when it is complete: it keeps no more of its
// folder than its bytes, and reads back whole.
TEST(SavePicture, RoomTakenAheadIsGivenBackWhenComplete) {
  const colorimage image = gradient_image(300);
  picture_writer picture(private_file(".png"), world_side(300));
  picture.reserve(std::uint64_t{64} << 20);
  picture.add_rows(image);
  const std::filesystem::path file = picture.finish().hand_on();
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(0, stat(file.c_str(), &info));
  // Whole blocks, and a file system's own rounding.
  EXPECT_LE(static_cast<std::uint64_t>(info.st_blocks) * 512,
            static_cast<std::uint64_t>(info.st_size) + (std::uint64_t{64} << 10));
#endif
  expect_png_of(read_png(file), image);
  std::filesystem::remove(file);
}

}  // namespace
