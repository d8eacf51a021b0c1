#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// PNG's colour type of 8-bit RGB.
constexpr int png_rgb = 2;

// A decoded 8-bit RGB picture, for checking what the program wrote.
struct decoded_png {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  std::vector<std::uint8_t> pixels;  // row-major, three bytes per pixel
};

// Decoded independently of the program's writer (libpng, or where it is missing a decoder on
// zlib's inflate), checking every chunk's length and CRC. Throws std::runtime_error if the
// bytes are not a readable PNG.
decoded_png read_png(const std::filesystem::path& file);
decoded_png decode_png(const std::vector<std::uint8_t>& bytes);
