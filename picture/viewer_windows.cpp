// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <objbase.h>

#include <stdexcept>
#include <string>

#include "picture/viewer.h"

void show_picture(private_file file) {
  // The viewer gets neither the rest of our input nor our output, should the shell hand it
  // handles: whoever reads this program's output must not wait for the viewer to close.
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE})
    if (const HANDLE handle = GetStdHandle(stream);
        handle != nullptr && handle != INVALID_HANDLE_VALUE)
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  // ShellExecute may hand the file to a handler that uses COM; its documentation asks callers
  // to initialise COM first, and to undo it after, where this call did initialise it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.path().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  // Started or not, the picture is someone else's now: the viewer's, or the user's to open.
  const std::filesystem::path picture = file.hand_on();
  if (result <= 32)
    throw std::runtime_error("cannot start the image viewer (ShellExecute result " +
                             std::to_string(result) + "); the picture is at " + picture.string());
}
