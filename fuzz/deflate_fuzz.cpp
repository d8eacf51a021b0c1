// libFuzzer target for the picture's deflate encoder: the input describes rows of pixels (runs
// of palette colours or of fresh pixels, of every length, and runs of a single byte that end
// mid-pixel), fed as png_writer feeds them, a filter byte before each row, in slices cut at
// places the input also chooses. The stream must inflate, by zlib, to exactly what went in.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "png/deflate_runs.h"

namespace {

// The input read from the front, zeros once it is used up.
struct reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& stream,
                                      std::size_t expected) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) std::abort();
  std::vector<std::uint8_t> out(expected + 1);  // one more: a longer stream shows
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int code = inflate(&z, Z_FINISH);
  if (code != Z_STREAM_END || z.avail_in != 0) std::abort();  // corrupt, short or trailing
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reader in{data, size};
  const std::size_t width = std::size_t{in.next()} % 200 + 1;  // pixels a row
  const std::size_t rows = std::size_t{in.next()} % 40;
  // Blocks as the program writes them, or small ones, so that their edges fall anywhere; a
  // look a row back or not, at the right row or not.
  const std::uint8_t block = in.next();
  const std::uint8_t look = in.next();
  const std::size_t block_symbols =
      block < 128 ? runs_block_symbols
                  : runs_least_block_symbols + 8 * static_cast<std::size_t>(block & 127);
  const std::uint8_t palette[4][3] = {{65, 105, 225}, {34, 139, 34}, {0, 0, 0}, {65, 105, 226}};

  // The picture's pixels, run after run; the input's commands repeat when they run out.
  std::vector<std::uint8_t> pixels;
  const reader commands = in;
  for (reader c = commands; pixels.size() < 3 * width * rows;) {
    if (c.size == 0) c = commands.size > 0 ? commands : reader{palette[0], 3};
    const std::uint8_t kind = c.next();
    std::size_t length = c.next();
    if (kind & 0x80) length = length * 4 + (kind & 3);  // long runs too: 258 and 259 bytes
    switch ((kind >> 2) & 3) {
      case 0:  // a palette colour's run of pixels
        for (std::size_t k = 0; k <= length; ++k)
          pixels.insert(pixels.end(), palette[kind & 3], palette[kind & 3] + 3);
        break;
      case 1:  // a fresh pixel's run
      {
        const std::uint8_t p[3] = {c.next(), c.next(), c.next()};
        for (std::size_t k = 0; k <= length; ++k) pixels.insert(pixels.end(), p, p + 3);
        break;
      }
      case 2:  // one byte repeated, ending mid-pixel as often as not
        pixels.insert(pixels.end(), length + 1, c.next());
        break;
      default:  // bytes as they come
        for (std::size_t k = 0; k <= length % 16; ++k) pixels.push_back(c.next());
        break;
    }
  }
  pixels.resize(3 * width * rows);

  const std::size_t row_bytes = look < 64    ? 0
                                : look < 192 ? 3 * width + 1
                                             : std::size_t{look} * 131;
  std::vector<std::uint8_t> expected;
  for (std::size_t i = 0; i < rows; ++i) {
    expected.push_back(0);
    expected.insert(expected.end(), pixels.begin() + static_cast<std::ptrdiff_t>(3 * width * i),
                    pixels.begin() + static_cast<std::ptrdiff_t>(3 * width * (i + 1)));
  }

  // Slices: as png_writer cuts them (the filter byte, then the row), or at sizes the input's
  // last bytes choose, from 1 to 600.
  std::vector<std::uint8_t> stream;
  auto d = start_deflate_runs(
      [&](const std::uint8_t* piece, std::size_t n) {
        if (n > deflate_piece_size) std::abort();
        stream.insert(stream.end(), piece, piece + n);
      },
      row_bytes, block_symbols);
  const bool as_rows = size > 0 && (data[size - 1] & 1) != 0;
  std::size_t at = 0;
  for (std::size_t k = 0; at < expected.size(); ++k) {
    std::size_t slice = 1 + 3 * width;
    if (!as_rows && size < 3) {
      slice = 1;
    } else if (!as_rows) {
      const std::size_t from_end = (2 * k) % (size > 2 ? size - 1 : 1);
      slice = 1 + (std::size_t{data[from_end]} << 8 | data[from_end + 1]) % 600;
    } else if (k % 2 == 0) {
      slice = 1;
    } else {
      slice = 3 * width;
    }
    slice = std::min(slice, expected.size() - at);
    d->add(expected.data() + at, slice, at + slice == expected.size());
    at += slice;
  }
  if (expected.empty()) d->add(nullptr, 0, true);
  if (inflate_all(stream, expected.size()) != expected) std::abort();
  return 0;
}
