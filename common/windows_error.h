#pragma once

// Windows only: the system's own words for its error codes.

#include <string>

// The system's text for a Windows error code (GetLastError()) as one line in UTF-8, without
// the full stop Windows ends it with; "error <code>" where the system has no text for it.
std::string windows_error_text(unsigned long error);

// Throws std::runtime_error: `what`, then ": " and the system's text for `error`.
[[noreturn]] void fail_with_windows_error(const std::string& what, unsigned long error);
