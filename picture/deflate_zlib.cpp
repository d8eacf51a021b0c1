#include <zlib.h>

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

void deflate_rows_zlib(const colorimage& image, const byte_sink& emit) {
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

  for_each_input_slice(image, [&](const std::uint8_t* data, std::size_t size, bool last) {
    z.next_in = const_cast<Bytef*>(data);  // zlib's API is not const-correct
    z.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int code;
    do {
      code = deflate(&z, flush);
      if (code == Z_STREAM_ERROR) compressor_failed(code, z);
      if (z.avail_out == 0) {
        emit(piece.data(), piece.size());
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
      }
    } while (z.avail_in > 0 || (last && code != Z_STREAM_END));
  });
  if (const std::size_t used = piece.size() - z.avail_out; used > 0) emit(piece.data(), used);
}
