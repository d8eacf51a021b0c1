// Systems that cannot look into a pipe: a reply on one is read a byte at a time.

#include "dialogue/pipe_peek.h"

std::function<std::size_t(char*, std::size_t)> stdin_pipe_peek() { return {}; }
