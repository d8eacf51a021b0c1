// A build without ISA-L: zlib alone.

#include <stdexcept>
#include <string>

#include "png/deflate.h"

// Reports zlib as the sole compressor and starts its streams, throwing for any other method.
std::vector<compressor> available_compressors() { return {compressor::zlib}; }

std::unique_ptr<deflater> start_deflate(compressor method, byte_sink emit) {
  // Checked before `emit` is moved, so a refused method starts no stream.
  if (method != compressor::zlib)
    throw std::runtime_error(std::string("this build has no ") + compressor_name(method));
  return start_deflate_zlib(std::move(emit));
}
