#include "png/png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

#include "png/deflate.h"
#include "tests/png_expect.h"

namespace {

// Random bytes: the least compressible image, so a few hundred pixels a side already span
// several IDAT chunks.
colorimage noise_image(long long side) {
  const auto n = static_cast<std::size_t>(side);
  colorimage image = make_grid<std::uint8_t, 3>(n, n, "test image");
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

// The image's first `noisy` bytes random (the same sequence whatever `noisy` is), the rest
// black: its compressed stream grows with `noisy` a byte or two at a time, so a stream of any
// length is in reach.
colorimage partly_noisy_image(long long side, std::size_t noisy) {
  const auto n = static_cast<std::size_t>(side);
  colorimage image = make_grid<std::uint8_t, 3>(n, n, "test image");
  std::mt19937 engine(1);
  for (std::size_t k = 0; k < noisy; ++k)
    image.cells[k] = static_cast<std::uint8_t>(engine() >> 24);
  return image;
}

// Flat colour and a smooth ramp: the images that compress best, so their streams are short.
colorimage flat_image(long long side) {
  const auto n = static_cast<std::size_t>(side);
  colorimage image = make_grid<std::uint8_t, 3>(n, n, "test image");
  for (std::size_t k = 0; k < image.rows * image.columns * 3; ++k)
    image.cells[k] = k % 3 == 0 ? 70 : k % 3 == 1 ? 130 : 180;
  return image;
}
colorimage ramp_image(long long side) {
  const auto n = static_cast<std::size_t>(side);
  colorimage image = make_grid<std::uint8_t, 3>(n, n, "test image");
  for (std::size_t i = 0; i < image.rows; ++i)
    for (std::size_t j = 0; j < image.columns * 3; ++j)
      image.row(i)[j] = static_cast<std::uint8_t>((i + j / 3) / 4 + j % 3 * 60);
  return image;
}

// The lengths of the IDAT chunks, in order.
std::vector<std::size_t> idat_lengths(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::size_t> lengths;
  for (std::size_t at = 8; at + 12 <= bytes.size(); at += 12 + get_u32(&bytes[at]))
    if (std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4) == "IDAT")
      lengths.push_back(get_u32(&bytes[at]));
  return lengths;
}

std::size_t stream_length(const std::vector<std::uint8_t>& bytes) {
  const std::vector<std::size_t> lengths = idat_lengths(bytes);
  return std::accumulate(lengths.begin(), lengths.end(), std::size_t{0});
}

// Decoding failures as test failures, so that the case being tried is named.
void expect_decodes_to(const std::vector<std::uint8_t>& bytes, const colorimage& image) {
  try {
    expect_png_of(decode_png(bytes), image);
  } catch (const std::runtime_error& e) {
    ADD_FAILURE() << e.what();
  }
}

// Every shape the compressed stream can take against its IDAT pieces decodes to exactly the
// image: tiny pictures, streams within one piece, streams across several pieces ending anywhere
// in the last (random images of a sweep of sizes), and streams that end one byte short of a
// piece, exactly on it, and one byte past it (a last piece of one byte).
TEST(WritePng, EveryShapeOfTheCompressedStreamDecodesToTheImage) {
  const struct {
    const char* name;
    colorimage (*make)(long long side);
  } contents[] = {{"noise", noise_image}, {"flat", flat_image}, {"ramp", ramp_image}};
  for (const compressor method : available_compressors()) {
    for (const auto& content : contents) {
      for (const long long side : {1, 2, 3, 64, 300, 1100}) {
        SCOPED_TRACE(testing::Message()
                     << compressor_name(method) << ", " << content.name << ", side " << side);
        const colorimage image = content.make(side);
        expect_decodes_to(png_bytes(image, method), image);
      }
    }
    for (long long side = 296; side <= 700; side += 29) {
      SCOPED_TRACE(testing::Message() << compressor_name(method) << ", noise, side " << side);
      const colorimage image = noise_image(side);
      const std::vector<std::uint8_t> bytes = png_bytes(image, method);
      expect_decodes_to(bytes, image);
      EXPECT_GT(idat_lengths(bytes).size(), 1u);
    }

    // The fewest random bytes whose stream comes within a few bytes of a piece (the length
    // grows by steps, not always one at a time), then the next counts until streams have
    // ended one byte short of the piece, on it and one byte past it.
    constexpr long long side = 320;
    const std::size_t piece = deflate_piece_size;
    std::size_t low = 0, high = static_cast<std::size_t>(side * side * 3);
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (stream_length(png_bytes(partly_noisy_image(side, middle), method)) >= piece - 16)
        high = middle;
      else
        low = middle + 1;
    }
    bool ended[3] = {false, false, false};  // at piece - 1, piece, piece + 1
    for (std::size_t noisy = low; noisy < low + 200 && !(ended[0] && ended[1] && ended[2]);
         ++noisy) {
      const colorimage image = partly_noisy_image(side, noisy);
      const std::vector<std::uint8_t> bytes = png_bytes(image, method);
      const std::size_t length = stream_length(bytes);
      if (length + 1 < piece || length > piece + 1) continue;
      SCOPED_TRACE(testing::Message()
                   << compressor_name(method) << ", a stream of " << length << " bytes");
      ended[length + 1 - piece] = true;
      expect_decodes_to(bytes, image);
      const std::vector<std::size_t> want =
          length == piece + 1 ? std::vector<std::size_t>{piece, 1} : std::vector{length};
      EXPECT_EQ(want, idat_lengths(bytes));
    }
    EXPECT_TRUE(ended[0] && ended[1] && ended[2])
        << compressor_name(method) << ": no stream of these lengths among the images tried";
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
  const colorimage empty = make_grid<std::uint8_t, 3>(0, 0, "test image");
  EXPECT_THROW(png_bytes(empty, available_compressors().front()), std::runtime_error);
}

}  // namespace
