/*
 * Turns a system error code into trimmed UTF-8 text and throws it behind the caller's context.
 */
#include "common/windows_error.h"

#include <windows.h>

#include <stdexcept>

std::string windows_error_text(unsigned long error) {
  // FormatMessageW allocates the buffer and stores its address here, hence the cast of a pointer
  // to the pointer; LocalFree releases it once copied.
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // On failure the pointer stays null and the length is 0, so the string is empty and the numeric
  // fallback applies.
  std::wstring wide(text != nullptr ? text : L"", length);
  LocalFree(text);
  // Windows ends its texts with a full stop and blanks; the report goes on after it.
  while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'.' || wide.back() == L'\r' ||
                           wide.back() == L'\n'))
    wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(error);
  // The first call only measures. With the length passed explicitly, no terminating null is
  // counted.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void fail_with_windows_error(const std::string& what, unsigned long error) {
  throw std::runtime_error(what + ": " + windows_error_text(error));
}
