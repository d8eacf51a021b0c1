#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <iterator>
#include <string_view>

#include "common/system_error.h"
#include "dialogue/dialogue.h"

bool console_is_terminal() { return _isatty(_fileno(stdout)) && _isatty(_fileno(stderr)); }

void hold_failure_on_screen() {
  // Alone on its console, the program was given it by Explorer or the Start menu, and the window
  // closes as the program ends; a shell started from that console would share it. A console with
  // no window (CREATE_NO_WINDOW, as launchers and build tools start programs) is seen by no one,
  // and no one could press Enter there.
  DWORD ids[2];
  if (GetConsoleProcessList(ids, 2) != 1 || GetConsoleWindow() == nullptr) return;
  // The console's own input and screen, whatever the standard streams were redirected to.
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return;
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE) {
    static const wchar_t prompt[] = L"Press Enter to close.\r\n";
    DWORD wrote = 0;
    WriteConsoleW(out, prompt, static_cast<DWORD>(std::size(prompt) - 1), &wrote, nullptr);
    CloseHandle(out);
  }
  // Up to the end of a line: a console in line mode gives the whole line at once, one in
  // another mode key by key. Nothing read (Ctrl+C, a console gone) or an error ends the wait.
  for (;;) {
    wchar_t typed[64];
    DWORD got = 0;
    if (!ReadConsoleW(in, typed, static_cast<DWORD>(std::size(typed)), &got, nullptr) || got == 0)
      break;
    if (std::wstring_view(typed, got).find_first_of(L"\r\n") != std::wstring_view::npos) break;
  }
  CloseHandle(in);
}

reply_input standard_input() {
  reply_input in;
  in.read = [](char* buffer, std::size_t size) {
    const int got = _read(0, buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
    if (got < 0) fail_with_system_error("cannot read the reply", errno, "read error");
    return static_cast<std::size_t>(got);
  };
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  const DWORD type = handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(handle);
  // A console (or the null device, or no stdin at all) gives a line at most per read, through
  // the C runtime's text mode, which makes its CR LF one LF and its Ctrl+Z the end. A file or a
  // pipe is read in binary mode, so that the bytes counted are the file's own.
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    in.kind = input_kind::terminal;
    return in;
  }
  _setmode(0, _O_BINARY);
  if (type == FILE_TYPE_DISK) {
    in.kind = input_kind::file;
    in.unread = [](std::size_t count) {
      if (_lseeki64(0, -static_cast<long long>(count), SEEK_CUR) < 0)
        fail_with_system_error("cannot read the reply", errno, "seek error");
    };
    return in;
  }
  in.kind = input_kind::pipe;
  // Anonymous pipes can be looked into too; a socket cannot, and is read a byte at a time.
  in.peek = [handle](char* buffer, std::size_t size) -> std::size_t {
    DWORD waiting = 0;
    if (!PeekNamedPipe(handle, buffer, static_cast<DWORD>(size), &waiting, nullptr, nullptr))
      return 0;
    return waiting;
  };
  return in;
}
