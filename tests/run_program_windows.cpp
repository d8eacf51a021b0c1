/*
 * Runs programs through CreateProcessW and follows each by its process handle. A run's UTF-8 words
 * and entries are widened into a quoted command line and an environment block, and its stream
 * files are opened as inheritable handles for the child. The handle travels as the started
 * program's id: has_ended and end_at_once only borrow it, while wait_for closes it, so wait_for
 * comes last and once.
 */
#include "tests/run_program_windows.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "tests/run_program.h"

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  // Called twice, first for the length and then to convert. The explicit length leaves out a
  // terminating null; a zero length would be an error, hence the early return above.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // Given -1 as length, the count includes the terminating null, which the string does not need as
  // a character of its own.
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// A command line that the C runtime splits back into the same words.
std::wstring quote(const std::wstring& word) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there n of them become 2n + 1, so \" turns into
    // \\\", and elsewhere they stay as they are.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

HANDLE open_inheritable(const std::filesystem::path& file, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Backup semantics let a folder be opened too, as a hostile stdin.
  const HANDLE handle = CreateFileW(
      file.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | (write ? 0 : FILE_FLAG_BACKUP_SEMANTICS), nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open " + file.string() + " for the program");
  return handle;
}

}  // namespace

std::wstring command_line_of(const program_run& run) {
  std::wstring command_line;
  for (const std::string& word : run.command)
    command_line += (command_line.empty() ? L"" : L" ") + quote(widen(word));
  return command_line;
}

std::wstring environment_block_of(const program_run& run) {
  std::wstring environment;
  for (const std::string& entry : run.environment) environment += widen(entry) + L'\0';
  return environment + L'\0';
}

started_program start_program(const program_run& run) {
  // A mutable copy, since CreateProcessW may write into the command line it is given.
  std::wstring command_line = command_line_of(run);
  std::wstring environment = environment_block_of(run);

  // With no file for stdin, the program gets none: GetStdHandle then returns null.
  const HANDLE in = run.in.empty() ? nullptr : open_inheritable(run.in, false);
  const HANDLE out = run.out.empty() ? nullptr : open_inheritable(run.out, true);
  const HANDLE err = run.err.empty() ? nullptr : open_inheritable(run.err, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                     run.directory.empty() ? nullptr : run.directory.c_str(), &startup, &process);
  // The child holds its own inherited copies. Closed before the check below, so a failed start
  // leaks none.
  for (const HANDLE handle : {in, out, err})
    if (handle != nullptr) CloseHandle(handle);
  if (!started) throw std::runtime_error("cannot start " + run.command.front());
  CloseHandle(process.hThread);
  return {reinterpret_cast<long long>(process.hProcess)};
}

program_status wait_for(started_program program) {
  const auto process = reinterpret_cast<HANDLE>(program.id);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return {static_cast<int>(code), 0};
}

bool has_ended(started_program program) {
  // A zero timeout asks without waiting.
  return WaitForSingleObject(reinterpret_cast<HANDLE>(program.id), 0) == WAIT_OBJECT_0;
}

void send_signal(started_program, int) { throw std::runtime_error("signals are a POSIX matter"); }

void end_at_once(started_program program) {
  TerminateProcess(reinterpret_cast<HANDLE>(program.id), 1);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // Entries lie end to end, each closed by a null; an empty one ends the block.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
    entries.push_back(narrow(entry));
  FreeEnvironmentStringsW(block);
  return entries;
}
