#pragma once

#include "common/color.h"

// Boats (eleven ocean cells) and sheep (two mainland cells), each driven by one counter that
// lives for the whole colouring pass and advances only on cells of its own band, in raster order.

inline constexpr rgb boat_light{205, 127, 50};
inline constexpr rgb boat_dark{180, 100, 42};
inline constexpr rgb sheep_white{255, 255, 255};
inline constexpr rgb sheep_grey{201, 201, 201};

// An ocean cell draws from 0 to boat_draw_top, a mainland cell from 0 to sheep_draw_top.
inline constexpr int boat_draw_top = 5000;
inline constexpr int sheep_draw_top = 1000;

// The one draw that starts a boat or a sheep; every other draw leaves a cell with no decoration
// under way as it is. The colouring pass's stream drawn ahead relies on that (draws_ahead.h).
inline constexpr int decoration_start = 1;

// r is this ocean cell's draw from 0 to 5000; a boat starts on decoration_start when none is
// under way.
inline rgb ocean_cell(int& boatadd, int r, rgb ocean) {
  if (r == decoration_start && boatadd == 0) {
    boatadd = 1;
    return boat_light;
  }
  if (boatadd >= 1 && boatadd <= 4) {
    ++boatadd;
    return boat_light;
  }
  if (boatadd >= 5 && boatadd <= 9) {
    ++boatadd;
    return boat_dark;
  }
  if (boatadd == 10) {
    boatadd = 0;
    return boat_light;
  }
  return ocean;
}

// r is this mainland cell's draw from 0 to 1000; the grey half of a sheep never starts another.
inline rgb mainland_cell(int& addsheep, int r, rgb mainland) {
  if (r == decoration_start && addsheep == 0) {
    addsheep = 1;
    return sheep_white;
  }
  if (addsheep == 1) {
    addsheep = 0;
    return sheep_grey;
  }
  return mainland;
}
