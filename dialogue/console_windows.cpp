#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "common/system_error.h"
#include "dialogue/dialogue.h"

bool console_is_terminal() { return _isatty(_fileno(stdout)) && _isatty(_fileno(stderr)); }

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
