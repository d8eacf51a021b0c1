#pragma once

#include <string>

// Throws std::runtime_error: `what`, then ": " and the system's text for `error` (an errno
// value), or `otherwise` where the system left no error number.
[[noreturn]] void fail_with_system_error(const std::string& what, int error,
                                         const char* otherwise = "unknown error");
