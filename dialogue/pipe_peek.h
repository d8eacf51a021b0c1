#pragma once

// Looking into the pipe on standard input without taking from it, where the system can, so that
// a reply on a pipe is read a piece at a time and still no further than its newline. One
// implementation per system: pipe_peek_linux.cpp (tee into a pipe of our own), pipe_peek_none.cpp.

#include <cstddef>
#include <functional>

// reply_input's peek for standard input, or an empty function where it is not a pipe that can
// be looked into. Whatever it holds to look is given back when its last copy goes.
std::function<std::size_t(char* buffer, std::size_t size)> stdin_pipe_peek();
