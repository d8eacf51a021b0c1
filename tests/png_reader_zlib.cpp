// The tests' PNG decoder where libpng is not available (the Windows cross-build): written from
// the PNG format, with zlib's inflate. It checks every chunk's length and CRC and the zlib
// stream's own checksum, and reads the 8-bit RGB pictures the program makes, with any filter.

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/png_reader.h"

namespace {

// Big-endian: bytes 0, 0, 1, 0 give 256. Widening first keeps a top byte of 0x80 or more from
// shifting into an int's sign bit.
std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Whichever of left, up and upper left lies nearest a + b - c, ties going to a, then b: for 10, 20
// and 15 the estimate is 15, so c.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

decoded_png decode_png(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin()))
    throw std::runtime_error("not a PNG: no signature");
  decoded_png out;
  std::vector<std::uint8_t> stream;
  bool ended = false;
  // Only IEND ends the walk, so a file that stops before it fails as truncated, and bytes after it
  // are not looked at.
  for (std::size_t at = 8; !ended;) {
    if (at + 12 > bytes.size()) throw std::runtime_error("not a PNG: truncated chunk");
    const std::uint32_t length = get_u32(&bytes[at]);
    // The check above keeps this subtraction from wrapping; adding a huge length to the offset
    // instead could overflow.
    if (length > bytes.size() - at - 12) throw std::runtime_error("not a PNG: bad chunk length");
    const std::uint8_t* type = &bytes[at + 4];
    const std::uint8_t* data = type + 4;
    // The CRC covers the type and the data but not the length, hence 4 + length from the type.
    if (crc32(0L, type, 4 + length) != get_u32(data + length))
      throw std::runtime_error("not a PNG: bad CRC");
    const std::string name(reinterpret_cast<const char*>(type), 4);
    if (name == "IHDR") {
      if (length != 13) throw std::runtime_error("not a PNG: bad IHDR");
      out.width = get_u32(data);
      out.height = get_u32(data + 4);
      out.bit_depth = data[8];
      out.color_type = data[9];
      if (out.bit_depth != 8 || out.color_type != png_rgb || data[12] != 0)
        throw std::runtime_error("a PNG this decoder does not read");
    } else if (name == "IDAT") {
      // One zlib stream runs through all IDAT chunks and may be split anywhere, so it is joined
      // before inflating.
      stream.insert(stream.end(), data, data + length);
    } else if (name == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t{out.width} * 3;
  // Each row is preceded by its filter byte: 2 by 3 pixels take (6 + 1) * 3 = 21 bytes.
  std::vector<std::uint8_t> filtered((stride + 1) * out.height);
  // Goes in as the buffer's capacity and comes back as the bytes produced, so a stream that
  // inflates to too little is caught too.
  uLongf size = static_cast<uLongf>(filtered.size());
  if (uncompress(filtered.data(), &size, stream.data(), static_cast<uLong>(stream.size())) !=
          Z_OK ||
      size != filtered.size())
    throw std::runtime_error("not a PNG: bad image data");
  out.pixels.resize(stride * out.height);
  for (std::size_t i = 0; i < out.height; ++i) {
    const std::uint8_t filter = filtered[i * (stride + 1)];
    const std::uint8_t* in = &filtered[i * (stride + 1) + 1];
    std::uint8_t* row = &out.pixels[i * stride];
    const std::uint8_t* up = i > 0 ? row - stride : nullptr;
    for (std::size_t k = 0; k < stride; ++k) {
      // Neighbours are bytes already decoded, three back being the same channel of the pixel to
      // the left; those beyond the picture's edge count as 0.
      const int a = k >= 3 ? row[k - 3] : 0, b = up ? up[k] : 0, c = up && k >= 3 ? up[k - 3] : 0;
      const int predictor = filter == 0   ? 0
                            : filter == 1 ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : throw std::runtime_error("not a PNG: bad filter");
      // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
      row[k] = static_cast<std::uint8_t>(in[k] + predictor);
    }
  }
  return out;
}

decoded_png read_png(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  return decode_png({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}
