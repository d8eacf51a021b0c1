#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "png/deflate.h"
#include "png/vector_state.h"

namespace {

class isal_deflater final : public deflater {
 public:
  explicit isal_deflater(byte_sink emit)
      : emit_(std::move(emit)),
        // The stream carries its history and hash tables: far too large for the stack.
        stream_(std::make_unique<isal_zstream>()),
        level_buffer_(ISAL_DEF_LVL1_DEFAULT),
        piece_(deflate_piece_size) {
    isal_zstream& s = *stream_;
    isal_deflate_init(&s);
    clear_upper_vector_state();
    s.level = 1;
    s.level_buf = level_buffer_.data();
    s.level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
    s.gzip_flag = IGZIP_ZLIB;  // the zlib wrapper, as PNG's IDAT stream requires
    s.flush = NO_FLUSH;
    s.next_out = piece_.data();
    s.avail_out = static_cast<std::uint32_t>(piece_.size());
  }

  void add(const std::uint8_t* data, std::size_t size, bool last) override {
    isal_zstream& s = *stream_;
    s.next_in = const_cast<std::uint8_t*>(data);  // ISA-L's API is not const-correct
    s.avail_in = static_cast<std::uint32_t>(size);
    s.end_of_stream = last ? 1 : 0;
    do {
      const int code = isal_deflate(&s);
      // Before anything else runs: the sink's code and every band after this one.
      clear_upper_vector_state();
      if (code != COMP_OK)
        throw std::runtime_error("the picture's compressor (ISA-L) failed: error " +
                                 std::to_string(code));
      if (s.avail_out == 0) {
        emit_(piece_.data(), piece_.size());
        s.next_out = piece_.data();
        s.avail_out = static_cast<std::uint32_t>(piece_.size());
      }
    } while (s.avail_in > 0 || (last && s.internal_state.state != ZSTATE_END));
    if (const std::size_t used = piece_.size() - s.avail_out; last && used > 0)
      emit_(piece_.data(), used);
  }

 private:
  byte_sink emit_;
  std::unique_ptr<isal_zstream> stream_;
  std::vector<std::uint8_t> level_buffer_;
  std::vector<std::uint8_t> piece_;
};

}  // namespace

std::unique_ptr<deflater> start_deflate_isal(byte_sink emit) {
  return std::make_unique<isal_deflater>(std::move(emit));
}
