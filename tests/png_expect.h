#pragma once

// The one check that a written picture decodes to exactly its image, for the tests.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/grid.h"
#include "tests/png_reader.h"

// 8-bit RGB, the image's size, and every byte of it, row 0 first.
inline void expect_png_of(const decoded_png& png, const colorimage& image) {
  EXPECT_EQ(image.columns, png.width);
  EXPECT_EQ(image.rows, png.height);
  EXPECT_EQ(png_rgb, png.color_type);
  EXPECT_EQ(8, png.bit_depth);
  ASSERT_EQ(image.rows * image.columns * 3, png.pixels.size());
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), image.cells.get()));
}
