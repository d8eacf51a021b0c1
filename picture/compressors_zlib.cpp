// A build without ISA-L: zlib alone.

#include <stdexcept>
#include <string>

#include "picture/deflate.h"

std::vector<compressor> available_compressors() { return {compressor::zlib}; }

void deflate_rows(const colorimage& image, const byte_sink& emit, compressor method) {
  // Checked before any row is read, so a request for another method throws without a single byte
  // reaching the sink.
  if (method != compressor::zlib)
    throw std::runtime_error(std::string("this build has no ") + compressor_name(method));
  deflate_rows_zlib(image, emit);
}
