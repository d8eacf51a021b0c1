#pragma once

#include <string_view>

#include "common/color.h"

inline constexpr palette regular_palette{
    {65, 105, 225}, {238, 214, 175}, {34, 139, 34}, {139, 137, 137}, {255, 250, 250}};
inline constexpr palette lava_palette{
    {224, 104, 10}, {238, 214, 175}, {128, 0, 0}, {85, 0, 0}, {228, 34, 23}};

// Inclusive per-channel ranges of the speckled lowland, red, green, blue.
struct channel_ranges {
  int low[3], high[3];
};

inline channel_ranges lowland_ranges(std::string_view worldtype) {
  if (worldtype == "lava") return {{128, 0, 0}, {210, 105, 45}};
  if (worldtype == "regular") return {{35, 100, 34}, {145, 205, 152}};
  return {{0, 0, 0}, {255, 255, 255}};
}

// Exactly "regular" or "lava" picks a fixed palette; any other text, even "Lava" or " lava",
// takes fifteen draws from 0 to 255: ocean, mainland, shore, top, mountain, each red-green-blue.
template <typename Draw>
palette choose_palette(std::string_view worldtype, Draw& draw) {
  if (worldtype == "regular") return regular_palette;
  if (worldtype == "lava") return lava_palette;
  // One statement per draw: the order of evaluation of function arguments is unspecified.
  const auto random_color = [&draw] {
    rgb c;
    c.r = static_cast<std::uint8_t>(draw(0, 255));
    c.g = static_cast<std::uint8_t>(draw(0, 255));
    c.b = static_cast<std::uint8_t>(draw(0, 255));
    return c;
  };
  palette p;
  p.ocean = random_color();
  p.mainland = random_color();
  p.shore = random_color();
  p.top = random_color();
  p.mountain = random_color();
  return p;
}
