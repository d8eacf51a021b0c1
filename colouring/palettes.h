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

// What the colouring pass takes from a world type: its palette and its lowland's ranges.
struct world_colours {
  palette colors;
  channel_ranges lowland;
};

inline constexpr world_colours regular_colours{regular_palette, {{35, 100, 34}, {145, 205, 152}}};
inline constexpr world_colours lava_colours{lava_palette, {{128, 0, 0}, {210, 105, 45}}};
inline constexpr channel_ranges random_lowland{{0, 0, 0}, {255, 255, 255}};

// The world types with fixed colours: a new one is a row here. A name is matched exactly; any
// other text, even "Lava" or " lava", is a world in random colours.
struct world_type {
  std::string_view name;
  world_colours colours;
};
inline constexpr world_type fixed_world_types[] = {
    {"regular", regular_colours},
    {"lava", lava_colours},
};

// The fixed world type called exactly `worldtype`, or nullptr for random colours.
inline const world_type* find_world_type(std::string_view worldtype) {
  for (const world_type& type : fixed_world_types)
    if (type.name == worldtype) return &type;
  return nullptr;
}

// The world type typed, looked up once: a fixed type's colours, or for any other text a random
// palette of fifteen draws from 0 to 255 (ocean, mainland, shore, top, mountain, each
// red-green-blue) and speckle over the full range.
template <typename Draw>
world_colours choose_colours(std::string_view worldtype, Draw& draw) {
  if (const world_type* type = find_world_type(worldtype)) return type->colours;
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
  return {p, random_lowland};
}
