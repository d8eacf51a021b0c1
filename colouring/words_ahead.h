#pragma once

// The draws of the stream drawn ahead and their marks, a block of outputs at a time (why and how
// they are used: draws_ahead.h).

#include <cstddef>
#include <cstdint>

#include "colouring/boats.h"
#include "common/random.h"

// The bits of a draw's mark, one per range whose decoration start and rejections it flags.
enum rare_mark : std::uint8_t { rare_boat_draw = 1, rare_sheep_draw = 2 };

// Whether a 32-bit draw, bounded to [0, top], gives decoration_start or may be rejected: the
// mark's definition, one draw at a time.
inline bool rare_draw(std::uint32_t value, int top) {
  const std::uint64_t m = std::uint64_t{value} * (static_cast<std::uint32_t>(top) + 1u);
  return (m >> 32) == static_cast<std::uint64_t>(decoration_start) ||
         static_cast<std::uint32_t>(m) <= static_cast<std::uint32_t>(top);
}

// A draw's rare_mark bits.
inline std::uint8_t marks_of(std::uint32_t value) {
  return static_cast<std::uint8_t>((rare_draw(value, boat_draw_top) ? rare_boat_draw : 0) |
                                   (rare_draw(value, sheep_draw_top) ? rare_sheep_draw : 0));
}

// The words of mark bits for `draws` draws: bit k % 64 of word k / 64 is draw k's.
constexpr std::size_t mark_words(std::size_t draws) { return (draws + 63) / 64; }

// values[0 .. 2 * words) get the draws of `words` outputs of the stream after `state`, in the
// order next32() gives them, and boat_marks and sheep_marks (mark_words(2 * words) each) the
// bits of rare_boat_draw and rare_sheep_draw of each value; bits past the draws are clear. In
// SIMD (words_ahead_highway.cpp) or in plain C++ (words_ahead_portable.cpp), as the build chose.
void draw_words_ahead(std::uint64_t state, std::size_t words, std::uint32_t* values,
                      std::uint64_t* boat_marks, std::uint64_t* sheep_marks);

// The values alone, one output at a time.
inline void draw_values_portable(std::uint64_t state, std::size_t words, std::uint32_t* values) {
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t word = random_source::mix(state += random_source::gamma);
    values[2 * w] = static_cast<std::uint32_t>(word >> 32);
    values[2 * w + 1] = static_cast<std::uint32_t>(word);
  }
}

// Sets the mark bits of values[from .. to), one at a time.
inline void mark_draws_portable(const std::uint32_t* values, std::size_t from, std::size_t to,
                                std::uint64_t* boat_marks, std::uint64_t* sheep_marks) {
  for (std::size_t k = from; k < to; ++k) {
    const std::uint8_t marks = marks_of(values[k]);
    boat_marks[k / 64] |= std::uint64_t{(marks & rare_boat_draw) != 0} << (k % 64);
    sheep_marks[k / 64] |= std::uint64_t{(marks & rare_sheep_draw) != 0} << (k % 64);
  }
}

// The same in plain C++, one output at a time: the portable build's, and the SIMD targets'
// without 64-bit lanes.
inline void draw_words_ahead_portable(std::uint64_t state, std::size_t words, std::uint32_t* values,
                                      std::uint64_t* boat_marks, std::uint64_t* sheep_marks) {
  draw_values_portable(state, words, values);
  for (std::size_t w = 0; w < mark_words(2 * words); ++w) boat_marks[w] = sheep_marks[w] = 0;
  mark_draws_portable(values, 0, 2 * words, boat_marks, sheep_marks);
}

// The lowland's speckle bounds: channel c of a lowland cell is low[c] + the high half of a
// draw times range[c], each range at most 256 (a byte's).
struct lowland_bounds {
  std::uint32_t low[3], range[3];
};

// Bit 24 + c of a lowland triple: channel c's draw may be rejected (its product's low half is
// below the range, as the marks have it), so the triple may not be the cell's colour; its
// draws are then taken the exact way (draws_ahead.h).
inline constexpr std::uint32_t triple_may_reject = 7u << 24;

// The lowland cell whose three draws start at values[0]: its colour, red in the lowest byte,
// and its bits of triple_may_reject.
inline std::uint32_t lowland_triple(const std::uint32_t* values, const lowland_bounds& bounds) {
  std::uint32_t triple = 0;
  for (int c = 0; c < 3; ++c) {
    const std::uint64_t m = std::uint64_t{values[c]} * bounds.range[c];
    triple |= (bounds.low[c] + static_cast<std::uint32_t>(m >> 32)) << (8 * c);
    if (static_cast<std::uint32_t>(m) < bounds.range[c]) triple |= 1u << (24 + c);
  }
  return triple;
}
