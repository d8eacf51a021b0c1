// A build with ISA-L: its igzip first, zlib as well.

#include "png/deflate.h"

std::vector<compressor> available_compressors() { return {compressor::isal, compressor::zlib}; }

std::unique_ptr<deflater> start_deflate(compressor method, byte_sink emit) {
  if (method == compressor::isal) return start_deflate_isal(std::move(emit));
  return start_deflate_zlib(std::move(emit));
}
