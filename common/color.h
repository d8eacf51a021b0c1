#pragma once

#include <cstdint>

struct rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const rgb&) const = default;
};

// The five run-wide colours of a world type.
struct palette {
  rgb ocean, shore, mainland, mountain, top;
  bool operator==(const palette&) const = default;
};
