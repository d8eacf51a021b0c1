/*
 * Deflates the image's rows into one zlib stream with ISA-L, handing the sink a piece whenever the
 * buffer fills and the remainder at the end. Compressor state and the partly filled piece carry
 * over from slice to slice, so slices must arrive in order.
 */
#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/deflate.h"

void deflate_rows_isal(const colorimage& image, const byte_sink& emit) {
  // The stream carries its history and hash tables: far too large for the stack.
  const auto stream = std::make_unique<isal_zstream>();
  std::vector<std::uint8_t> level_buffer(ISAL_DEF_LVL1_DEFAULT);
  std::vector<std::uint8_t> piece(deflate_piece_size);
  isal_zstream& s = *stream;
  isal_deflate_init(&s);
  s.level = 1;
  s.level_buf = level_buffer.data();
  s.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
  s.gzip_flag = IGZIP_ZLIB;  // the zlib wrapper, as PNG's IDAT stream requires
  s.flush = NO_FLUSH;
  s.next_out = piece.data();
  s.avail_out = static_cast<std::uint32_t>(piece.size());

  for_each_input_slice(image, [&](const std::uint8_t* data, std::size_t size, bool last) {
    s.next_in = const_cast<std::uint8_t*>(data);  // ISA-L's API is not const-correct
    s.avail_in = static_cast<std::uint32_t>(size);
    s.end_of_stream = last ? 1 : 0;
    // Runs at least once per slice; after the last one it goes on with no input left until the
    // stream's end has been written out.
    do {
      if (const int code = isal_deflate(&s); code != COMP_OK)
        throw std::runtime_error("the picture's compressor (ISA-L) failed: error " +
                                 std::to_string(code));
      if (s.avail_out == 0) {
        emit(piece.data(), piece.size());
        s.next_out = piece.data();
        s.avail_out = static_cast<std::uint32_t>(piece.size());
      }
    } while (s.avail_in > 0 || (last && s.internal_state.state != ZSTATE_END));
  });
  // A stream that ends exactly on a piece boundary leaves 0 bytes used, and no empty piece is
  // emitted.
  if (const std::size_t used = piece.size() - s.avail_out; used > 0) emit(piece.data(), used);
}
