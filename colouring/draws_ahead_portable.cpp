// The stream drawn ahead in plain C++, one output at a time.

#include "colouring/draws_ahead.h"

void draw_words_ahead_portable(std::uint64_t state, std::size_t words, std::uint32_t* values,
                               std::uint8_t* marks) {
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t word = random_source::mix(state += random_source::gamma);
    values[2 * w] = static_cast<std::uint32_t>(word >> 32);
    values[2 * w + 1] = static_cast<std::uint32_t>(word);
  }
  for (std::size_t k = 0; k < 2 * words; ++k) marks[k] = marks_of(values[k]);
}
