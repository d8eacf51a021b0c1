#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/deflate.h"

namespace {

[[noreturn]] void compressor_failed(int code, const z_stream& z) {
  throw std::runtime_error(std::string("the picture's compressor (zlib) failed: ") +
                           (z.msg != nullptr ? z.msg : "error " + std::to_string(code)));
}

}  // namespace

void deflate_rows_zlib(const colorimage& image, const piece_sink& emit) {
  z_stream z{};
  // Level 1 and no filter: on these flat colour areas that is also the smallest output. The
  // larger hash (memory level 9) is both faster and smaller here than the default 8.
  if (const int code = deflateInit2(&z, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY); code != Z_OK) {
    if (code == Z_MEM_ERROR) throw std::bad_alloc();
    compressor_failed(code, z);
  }
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
  std::vector<std::uint8_t> piece(deflate_piece_size);
  z.next_out = piece.data();
  z.avail_out = static_cast<uInt>(piece.size());

  const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    for (;;) {
      // avail_in is 32 bits: very long rows go in slices.
      const std::size_t slice = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
      z.next_in = const_cast<Bytef*>(data);  // zlib's API is not const-correct
      z.avail_in = static_cast<uInt>(slice);
      const int last = slice == size ? flush : Z_NO_FLUSH;
      int code;
      do {
        code = deflate(&z, last);
        if (code == Z_STREAM_ERROR) compressor_failed(code, z);
        if (z.avail_out == 0) {
          emit(piece.data(), piece.size());
          z.next_out = piece.data();
          z.avail_out = static_cast<uInt>(piece.size());
        }
      } while (z.avail_in > 0 || (last == Z_FINISH && code != Z_STREAM_END));
      data += slice;
      size -= slice;
      if (size == 0) return;
    }
  };

  static constexpr std::uint8_t filter_none = 0;
  for (std::size_t i = 0; i < image.rows; ++i) {
    feed(&filter_none, 1, Z_NO_FLUSH);
    feed(image.row(i), image.columns * 3, i + 1 == image.rows ? Z_FINISH : Z_NO_FLUSH);
  }
  if (const std::size_t used = piece.size() - z.avail_out; used > 0) emit(piece.data(), used);
}
