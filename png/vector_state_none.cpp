// No CPU but x86-64 has SSE code that pays for a neighbour's wider vector state.

#include "png/vector_state.h"

void clear_upper_vector_state() {}
