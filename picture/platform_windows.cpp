#ifndef NOMINMAX  // MinGW's headers may define it already
#define NOMINMAX
#endif
// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "picture/picture.h"
#include "picture/platform.h"

std::FILE* create_private_file(std::filesystem::path& path) {
  // Absolute, so that the path handed to the viewer is always the same file.
  const std::filesystem::path directory =
      std::filesystem::absolute(std::filesystem::temp_directory_path());
  // The per-user temporary directory is private already; _O_EXCL still refuses to reuse a name,
  // and _SH_DENYRW keeps others out while the file is open.
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = directory / ("worldgen-" + std::to_string(device()) + std::to_string(device()) + ".png");
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                    _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (error == EEXIST) continue;
    if (error != 0)
      fail_with_system_error("cannot create a picture file in " + directory.string(), error);
    if (std::FILE* file = _fdopen(fd, "wb")) return file;
    const int saved = errno;
    _close(fd);
    std::filesystem::remove(path);
    fail_with_system_error("cannot open the picture file", saved);
  }
  fail_with_system_error("cannot create a picture file in " + directory.string(), EEXIST);
}

// Windows delivers Ctrl+C and a console's closing to a handler thread while the writer still
// holds the file open and deny-shared, so the handler could not remove it: nothing is armed,
// and an interrupted run there can leave its unfinished file behind.
void keep_finished_file() {}

void show_picture(const std::filesystem::path& file) {
  // The viewer gets neither the rest of our input nor our output, should the shell hand it
  // handles: whoever reads this program's output must not wait for the viewer to close.
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE})
    if (const HANDLE handle = GetStdHandle(stream);
        handle != nullptr && handle != INVALID_HANDLE_VALUE)
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  // ShellExecute may hand the file to a handler that uses COM; its documentation asks callers
  // to initialise COM first. Left initialised: the process ends right after.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  if (result <= 32)
    throw std::runtime_error("cannot start the image viewer (ShellExecute result " +
                             std::to_string(result) + "); the picture is at " + file.string());
}
