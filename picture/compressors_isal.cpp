// A build with ISA-L: its igzip first, zlib as well.

#include "picture/deflate.h"

std::vector<compressor> available_compressors() { return {compressor::isal, compressor::zlib}; }

void deflate_rows(const colorimage& image, const byte_sink& emit, compressor method) {
  if (method == compressor::isal) {
    deflate_rows_isal(image, emit);
  } else {
    deflate_rows_zlib(image, emit);
  }
}
