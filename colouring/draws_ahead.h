#pragma once

// The colouring pass's stream drawn ahead, explained once (every other mention points here).
//
// SplitMix64's output k is a function of k alone, so a block of 512 outputs (1024 draws, each
// output's high half first) is worked out at once in vector lanes with no chain from one to the
// next (words_ahead.h), and each draw gets a mark per range, boat's and sheep's, a bit in a word
// of 64: set where the draw, bounded to that range, gives decoration_start or might be rejected
// and taken again (rare_draw). With no boat or sheep under way, an ocean or mainland cell's
// unmarked draw changes nothing and takes exactly one draw, so a run of that band passes over
// unmarked draws, a word of marks a step, and draws for real only at a mark or while a
// decoration is under way:
//
//   cells of a row   ocean ocean ocean ocean ocean  lowland   mainland mainland
//   draws in order   v0    v1    v2    v3    v4     v5 v6 v7  v8       v9
//   marks            .     .     .     b     .      .  s  .   b        .
//   taken            '--passed over--' '-drawn---'  '-drawn-' '--passed over--'
//
// (b: boat's mark, s: sheep's.) v3 gives 1: a boat starts, and v4 is drawn because it is under way.
// The lowland draws three times a cell, every draw for real, and looks at no mark; a mainland
// run looks at the sheep's marks alone.
//
// A marked draw that is rejected takes the draws after it as the bounded draw's retries, marked
// or not, and the next cell's draw starts after them. The mark for a possible rejection is
// wider than the rejection itself (the product's low 32 bits below the range, not below 2^32 mod
// range): it only sends a few more draws the long way. Every draw is the stream's own, taken in
// the same order, so the picture is the one drawn cell by cell, draw for draw. A block starts at
// a whole output: a half left over is drawn again with its output, its first draw already taken.
//
// Taken so, cell by cell, every change of band is a mispredicted branch (one every 15 cells or
// so). So a row goes a chunk of 64 cells at a time (colouring_rows.h), and a chunk in which
// nothing rare happens takes its draws with no branch per band. The band pass (bands.h) gives
// each chunk its bits, lowland, ocean, mainland, and its draws (3 a lowland cell, 1 an ocean or
// mainland cell, 0 the others); a cell's first draw, counted from the chunk's, is 3 times the
// lowland cells before it plus the ocean and mainland cells before it (two popcounts):
//
//   cells of a chunk  ocean lowland lowland shore mainland lowland ...
//   draws a cell      1     3       3       0     1        3
//   first draw        0     1       4       7     7        8
//   draws             v0    v1 v2 v3 v4 v5 v6     v7       v8 v9 v10
//                           '-a run: 6 draws-'             '-a run-'
//   bytes out               r  g  b  r  g  b               r  g  b
//
// A run of k lowland cells takes 3k draws in a row, and its 3k colour bytes, red, green, blue
// in turn, are exactly those draws bounded in turn (byte m: low[m % 3] + the high half of draw
// times range[m % 3]): a straight map from draws to bytes, worked out a vector at a time with
// the bounds laid out in that period of 3 (colour_lowland_runs, lowland_runs.h). Ocean and
// mainland cells keep their plain colour, and the stream moves on by the chunk's draws at once.
// Something rare sends the whole chunk the exact way instead, cell by cell as above (the stream
// is where it was until the chunk is done):
//   - a boat or sheep under way as the chunk starts, in a chunk with cells of its band;
//   - a marked draw of the right mark that is an ocean or mainland cell's own draw (the cell
//     found from the first draws): a decoration may start there, or the draw be rejected;
//   - a lowland draw whose product's low half is below its range (may be rejected).
// About one chunk in 40 goes the exact way on a regular world. A block always holds a chunk's
// draws: one that holds too few is refilled from the next draw on.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "colouring/bands.h"
#include "colouring/lowland_runs.h"
#include "colouring/words_ahead.h"
#include "common/random.h"

// Draws from the stream it was made from, a block at a time; `rest()` is that stream after the
// draws taken, to hand back at the end.
class draws_ahead {
 public:
  // `lowland`: the speckle's bounds for lowland_triple, the full range unless told.
  explicit draws_ahead(random_source from,
                       const lowland_bounds& lowland = {{0, 0, 0}, {256, 256, 256}})
      : start_(from), lowland_(lowland) {
    refill();
  }

  std::uint32_t next32() {
    if (next_ == filled_) refill();
    return values_[next_++];
  }

  int operator()(int a, int b) { return draw_between(*this, a, b); }

  // Takes the coming draws while they carry none of `mark`, at most `most`: how many it took.
  std::size_t skip_unmarked(rare_mark mark, std::size_t most) {
    std::size_t taken = 0;
    for (;;) {
      const std::size_t end = std::min(filled_, next_ + (most - taken));
      const std::size_t clear = unmarked_from(next_, end, mark);
      taken += clear;
      next_ += clear;
      if (next_ < end || taken == most) return taken;
      refill();
    }
  }

  // The next `n` draws (n at most most_chunk_draws) held in the block, refilled if need be.
  const std::uint32_t* values_ahead(std::size_t n) {
    if (filled_ - next_ < n) refill();
    return values_ + next_;
  }
  const lowland_lanes& lowland() const { return lowland_; }

  // Where the first draw from `from` on (counted from the next) carrying `mark` is, or a number
  // at least the draws held if none: the first from the next draw on is kept between calls.
  std::size_t first_marked(rare_mark mark, std::size_t from) {
    const int which = mark == rare_boat_draw ? 0 : 1;
    if (from == 0) {
      if (first_marked_[which] < next_)
        first_marked_[which] = next_ + unmarked_from(next_, filled_, mark);
      return first_marked_[which] - next_;
    }
    return from + unmarked_from(next_ + from, filled_, mark);
  }

  // Takes the next n draws as a chunk in lanes did, from values_ahead and the marks.
  void advance(std::size_t n) { next_ += n; }

  random_source rest() const {
    random_source after = start_;
    after.skip(next_);
    return after;
  }

 private:
  static constexpr std::size_t block_words = 512;
  // Values padded for a vector's reads past the chunk's draws (colour_lowland_runs).
  static constexpr std::size_t most_values = 2 * block_words;

 public:
  // The most draws a chunk of cells takes (three a cell): a block always holds that many.
  static constexpr std::size_t most_chunk_draws = 3 * chunk_cells;
  static_assert(most_chunk_draws < 2 * block_words);

 private:
  // Starts a block where the draws taken end. A half word left over is drawn again with its
  // word, as the block's second draw (its first already taken), so that every block starts at
  // a whole word and its marks at bit 0.
  void refill() {
    start_ = rest();
    next_ = 0;
    if (start_.pending != 0) {
      start_ = random_source{start_.state - random_source::gamma};
      next_ = 1;
    }
    draw_words_ahead(start_.state, block_words, values_, boat_marks_, sheep_marks_);
    filled_ = 2 * block_words;
    first_marked_[0] = next_ + unmarked_from(next_, filled_, rare_boat_draw);
    first_marked_[1] = next_ + unmarked_from(next_, filled_, rare_sheep_draw);
  }

  // How many of the draws from `from` to `end` carry none of `mark`, 64 marks a step.
  std::size_t unmarked_from(std::size_t from, std::size_t end, rare_mark mark) const {
    const std::uint64_t* bits = mark == rare_boat_draw ? boat_marks_ : sheep_marks_;
    std::uint64_t hit = bits[from / 64] >> (from % 64);
    for (std::size_t k = from; k < end;) {
      if (hit != 0)
        return std::min(end, k + static_cast<std::size_t>(std::countr_zero(hit))) - from;
      k = (k / 64 + 1) * 64;
      hit = k < end ? bits[k / 64] : 0;
    }
    return end - from;
  }

  random_source start_;  // the stream at values_[0]
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  lowland_lanes lowland_;
  std::size_t first_marked_[2] = {};  // boat's and sheep's, from some draw at most the next
  alignas(64) std::uint32_t values_[most_values + lowland_lanes::most_lanes] = {};
  // Bit k % 64 of word k / 64: whether values_[k] carries the boat's or the sheep's mark.
  // One word past the draws, clear, where a look from the block's end starts.
  static constexpr std::size_t marks_held = mark_words(most_values) + 1;
  std::uint64_t boat_marks_[marks_held] = {};
  std::uint64_t sheep_marks_[marks_held] = {};
};

// Any other source of draws (the tests' scripted ones), drawn one by one: it knows nothing of
// its draws ahead, so it passes over none.
template <typename Draw>
struct draws_one_by_one {
  Draw draw;

  int operator()(int a, int b) { return draw(a, b); }
  std::size_t skip_unmarked(rare_mark, std::size_t) { return 0; }
  Draw rest() const { return draw; }
};

// The colouring pass's draws from `draw`: the program's stream worked out ahead, anything else
// one by one. Either way `rest()` is the source after the draws taken.
inline draws_ahead drawing(const random_source& draw, const lowland_bounds& lowland) {
  return draws_ahead(draw, lowland);
}
template <typename Draw>
draws_one_by_one<Draw> drawing(const Draw& draw, const lowland_bounds&) {
  return {draw};
}
