// The stream drawn ahead in a build without Highway.

#include "colouring/words_ahead.h"

void draw_words_ahead(std::uint64_t state, std::size_t words, std::uint32_t* values,
                      std::uint64_t* boat_marks, std::uint64_t* sheep_marks) {
  draw_words_ahead_portable(state, words, values, boat_marks, sheep_marks);
}
