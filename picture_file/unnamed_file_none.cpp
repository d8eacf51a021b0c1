// Systems without files that can be named later: every picture file is named from the start.

#include <cerrno>

#include "picture_file/unnamed_file.h"

int open_unnamed_file(const std::string&) { return -1; }

int name_unnamed_file(int, const std::string&, const char*, std::string&) { return ENOTSUP; }
