#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Eight bytes from p as one number whose lowest byte is p[0], on machines of either byte
// order: a scan that takes eight bytes a step finds the first one it looks for at the lowest
// set bit, index std::countr_zero(x) / 8.
inline std::uint64_t eight_bytes_at(const std::uint8_t* p) {
  std::uint64_t eight;
  std::memcpy(&eight, p, 8);
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t swapped = 0;
    for (int k = 0; k < 8; ++k) swapped = swapped << 8 | ((eight >> (8 * k)) & 0xff);
    eight = swapped;
  }
  return eight;
}

// A byte repeated in all eight.
constexpr std::uint64_t eight_times(std::uint8_t byte) { return 0x0101010101010101u * byte; }
