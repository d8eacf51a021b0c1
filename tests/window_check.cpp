// window_check PICTURE.png SCREENSHOT.xwd
// Checks that a window screenshot (X window dump, as xwd writes it) shows the picture at 1:1:
// the same size, and the same colour at a grid of sample points. Exit 0 when it does.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/png_reader.h"

namespace {

// Reads four bytes from `at`, the highest first, without a bounds check: the caller must know that
// `at + 3` lies inside `b`.
std::uint32_t big_endian32(const std::vector<unsigned char>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Shifts the masked bits down to bit 0: pixel 0x123456 with mask 0x00ff00 has a shift of 8 and
// gives 0x34, 52. An empty mask returns early, as the loop would find no set bit to stop at.
int channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  return static_cast<int>((pixel & mask) >> shift);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_check PICTURE.png SCREENSHOT.xwd\n");
    return 2;
  }
  const decoded_png picture = read_png(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<unsigned char> dump{std::istreambuf_iterator<char>(in), {}};
  // A file that cannot be opened reads as empty and ends here too. 100 bytes hold 25 header
  // fields, so field 19, the last one read below, is inside.
  if (dump.size() < 100) {
    std::fprintf(stderr, "window_check: %s is not a window dump\n", argv[2]);
    return 1;
  }
  const auto field = [&](int k) { return big_endian32(dump, 4 * static_cast<std::size_t>(k)); };
  const std::uint32_t header_size = field(0), format = field(2), width = field(4),
                      height = field(5), byte_order = field(7), bits_per_pixel = field(11),
                      bytes_per_line = field(12), red_mask = field(14), green_mask = field(15),
                      blue_mask = field(16), ncolors = field(19);
  // Format 2 is ZPixmap, where each pixel's bytes lie together, as the sampling below needs.
  if (format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24)) {
    std::fprintf(stderr, "window_check: unsupported dump (format %u, %u bits per pixel)\n", format,
                 bits_per_pixel);
    return 1;
  }
  if (width != picture.width || height != picture.height) {
    std::fprintf(stderr, "window_check: window is %u x %u, picture is %u x %u\n", width, height,
                 picture.width, picture.height);
    return 1;
  }
  // The colour map, 12 bytes an entry, stands between the header and the pixels.
  const std::size_t pixels = header_size + 12u * ncolors;
  if (dump.size() < pixels + std::size_t{bytes_per_line} * height) {
    std::fprintf(stderr, "window_check: the dump is cut short\n");
    return 1;
  }
  const std::uint32_t bytes = bits_per_pixel / 8;
  int checked = 0, wrong = 0;
  // The steps keep the check short: a 16 x 16 picture is sampled at rows 0, 7, 14 and columns 0,
  // 5, 10, 15, 12 points.
  for (std::uint32_t y = 0; y < height; y += 7) {
    for (std::uint32_t x = 0; x < width; x += 5) {
      // Rows are `bytes_per_line` apart, not `width * bytes`, since a dump may pad them.
      const std::size_t at = pixels + std::size_t{y} * bytes_per_line + std::size_t{x} * bytes;
      std::uint32_t value = 0;
      for (std::uint32_t k = 0; k < bytes; ++k) {
        const std::uint32_t byte = dump[at + k];
        // Byte order 0 puts the lowest byte first: 56 34 12 gives 0x123456, as 12 34 56 does in
        // the other order.
        value |= byte_order == 0 ? byte << (8 * k) : byte << (8 * (bytes - 1 - k));
      }
      const unsigned char* want = &picture.pixels[(std::size_t{y} * width + x) * 3];
      const int r = channel(value, red_mask), g = channel(value, green_mask),
                b = channel(value, blue_mask);
      ++checked;
      if (r != want[0] || g != want[1] || b != want[2]) {
        // Every mismatch counts towards the result, but only the first five are printed.
        if (++wrong <= 5)
          std::fprintf(
              stderr, "window_check: at (%u, %u) the window shows %d %d %d, the picture %d %d %d\n",
              x, y, r, g, b, want[0], want[1], want[2]);
      }
    }
  }
  std::printf("window_check: %u x %u, %d of %d sampled points match\n", width, height,
              checked - wrong, checked);
  return wrong == 0 ? 0 : 1;
}
