/*
 * Feeds slices of input through one zlib stream and hands the output on in pieces of
 * deflate_piece_size bytes. Output gathers in a buffer kept across calls, so slice edges don't
 * show in the pieces. The call marked last ends the stream and sends the remainder.
 */
#include <zlib.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "png/deflate.h"

namespace {

[[noreturn]] void compressor_failed(int code, const z_stream& z) {
  throw std::runtime_error(std::string("the picture's compressor (zlib) failed: ") +
                           (z.msg != nullptr ? z.msg : "error " + std::to_string(code)));
}

class zlib_deflater final : public deflater {
 public:
  explicit zlib_deflater(byte_sink emit) : emit_(std::move(emit)), piece_(deflate_piece_size) {
    // Level 1 and no filter: on these flat colour areas that is also the smallest output. The
    // larger hash (memory level 9) is both faster and smaller here than the default 8.
    if (const int code = deflateInit2(&z_, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
        code != Z_OK) {
      if (code == Z_MEM_ERROR) throw std::bad_alloc();
      compressor_failed(code, z_);
    }
    z_.next_out = piece_.data();
    z_.avail_out = static_cast<uInt>(piece_.size());
  }
  ~zlib_deflater() override { deflateEnd(&z_); }
  // zlib's state points back at its z_stream, and next_out points into piece_; a copied object
  // would share both.
  zlib_deflater(const zlib_deflater&) = delete;
  zlib_deflater& operator=(const zlib_deflater&) = delete;

  void add(const std::uint8_t* data, std::size_t size, bool last) override {
    z_.next_in = const_cast<Bytef*>(data);  // zlib's API is not const-correct
    z_.avail_in = static_cast<uInt>(size);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int code;
    // A full buffer can leave input unread or the stream's end unwritten, so this repeats until
    // neither remains.
    do {
      code = deflate(&z_, flush);
      if (code == Z_STREAM_ERROR) compressor_failed(code, z_);
      if (z_.avail_out == 0) {
        emit_(piece_.data(), piece_.size());
        z_.next_out = piece_.data();
        z_.avail_out = static_cast<uInt>(piece_.size());
      }
    } while (z_.avail_in > 0 || (last && code != Z_STREAM_END));
    // A stream one byte over a piece leaves used at 1; one ending exactly on it leaves 0, and no
    // empty piece goes out.
    if (const std::size_t used = piece_.size() - z_.avail_out; last && used > 0)
      emit_(piece_.data(), used);
  }

 private:
  byte_sink emit_;
  std::vector<std::uint8_t> piece_;
  // Zeroed, so zlib uses its default allocators.
  z_stream z_{};
};

}  // namespace

std::unique_ptr<deflater> start_deflate_zlib(byte_sink emit) {
  return std::make_unique<zlib_deflater>(std::move(emit));
}
