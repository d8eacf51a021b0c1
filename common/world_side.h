#pragma once

#include <cstddef>
#include <cstdint>

// The side of a square world and of its picture, in cells: judged once, where the reply becomes
// a size, and carried as this from there to the bands, the admission and the picture's header,
// which need not judge it again.
class world_side {
 public:
  // The largest side a world may have: the largest its picture, a PNG, may have (png.h states
  // the format's, and its writer checks that the two agree).
  static constexpr std::uint32_t most = 0x7fffffff;

  // The reply's size as a side. Throws std::runtime_error, one line naming the reason and the
  // figure: a negative size, a side larger than a picture may have. Zero is a side (an empty
  // world), though no picture of it can be written.
  explicit world_side(long long worldsize);

  std::uint32_t cells() const { return cells_; }

 private:
  std::uint32_t cells_;
};
