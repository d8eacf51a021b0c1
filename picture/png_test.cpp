#include "picture/png.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tests/png_expect.h"

namespace {

// Random bytes: the least compressible image, so a few hundred pixels a side already span
// several IDAT chunks.
colorimage noise_image(long long side) {
  colorimage image = make_grid<std::uint8_t, 3>(side, "test image");
  std::mt19937 engine(static_cast<unsigned>(side));
  for (std::size_t k = 0; k < image.rows * image.columns * 3; ++k)
    image.cells[k] = static_cast<std::uint8_t>(engine() >> 24);
  return image;
}

std::vector<std::uint8_t> png_bytes(const colorimage& image, compressor method) {
  std::vector<std::uint8_t> bytes;
  write_png(
      image,
      [&](const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
      },
      method);
  return bytes;
}

std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunk types in file order, walking the lengths.
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= bytes.size(); at += 12 + get_u32(&bytes[at]))
    types.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
  return types;
}

TEST(WritePng, DecodesToExactlyTheImageOnEveryCompressor) {
  for (const compressor method : available_compressors()) {
    for (const long long side : {1, 7, 700}) {
      SCOPED_TRACE(testing::Message() << compressor_name(method) << ", side " << side);
      const colorimage image = noise_image(side);
      const std::vector<std::uint8_t> bytes = png_bytes(image, method);
      expect_png_of(decode_png(bytes), image);  // the decoder checks every length and CRC

      const std::vector<std::string> types = chunk_types(bytes);
      ASSERT_GE(types.size(), 3u);
      EXPECT_EQ("IHDR", types.front());
      EXPECT_EQ("IEND", types.back());
      const auto idats = std::count(types.begin(), types.end(), "IDAT");
      EXPECT_EQ(types.size() - 2, static_cast<std::size_t>(idats));
      if (side == 700) {
        EXPECT_GT(idats, 2);
      }
    }
  }
}

// A sink that fails part-way (a full disk, a broken pipe) stops the write with its own error,
// wherever in the file it happens: the header, the pixels or the last chunk.
TEST(WritePng, AFailingSinkStopsTheWriteWithItsError) {
  const colorimage image = noise_image(300);
  for (const compressor method : available_compressors()) {
    const std::size_t whole = png_bytes(image, method).size();
    for (const std::size_t fail_at : {std::size_t{0}, std::size_t{20}, whole / 2, whole - 1}) {
      SCOPED_TRACE(testing::Message() << compressor_name(method) << ", failing at " << fail_at);
      std::size_t written = 0;
      const auto failing = [&](const std::uint8_t*, std::size_t size) {
        if (written + size > fail_at) throw std::runtime_error("disk full");
        written += size;
      };
      try {
        write_png(image, failing, method);
        ADD_FAILURE() << "the write went on after its sink failed";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ("disk full", e.what());
      }
    }
  }
}

TEST(WritePng, RefusesAnEmptyImage) {
  const colorimage empty = make_grid<std::uint8_t, 3>(0, "test image");
  EXPECT_THROW(png_bytes(empty, available_compressors().front()), std::runtime_error);
}

}  // namespace
