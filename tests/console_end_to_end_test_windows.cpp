// Runs on a console of the program's own, as Explorer and the Start menu start it (the window
// closes with the program), and on consoles where it must not wait: one shared with a shell,
// one with no window.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/end_to_end.h"
#include "tests/run_program_windows.h"

namespace fs = std::filesystem;

namespace {

// Long enough for a start under a busy emulator; only a hang takes it.
std::chrono::steady_clock::time_point hang_deadline() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(60);
}

bool ended_by(HANDLE process, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return WaitForSingleObject(process, static_cast<DWORD>(left.count() > 0 ? left.count() : 0)) ==
         WAIT_OBJECT_0;
}

// While it lives, this process is on another console: a new one of its own (as a shell's
// window), or a started program's, as a person at that window. A process has one console at
// most, so the one it had (a test runner's) is left meanwhile and attached again after.
class on_console {
 public:
  explicit on_console(DWORD process = 0) {
    DWORD ids[1];
    had_one_ = GetConsoleProcessList(ids, 1) > 0;
    FreeConsole();
    on_ = process == 0 ? AllocConsole() : AttachConsole(process);
  }
  on_console(const on_console&) = delete;
  on_console& operator=(const on_console&) = delete;
  ~on_console() {
    FreeConsole();
    if (had_one_) AttachConsole(ATTACH_PARENT_PROCESS);
  }

  bool on() const { return on_; }
  bool has_window() const { return on_ && GetConsoleWindow() != nullptr; }

  // What the window shows, row by row, blanks at the ends of rows and empty rows at the end
  // left off.
  std::string screen() const {
    const HANDLE out = console_handle(L"CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string shown;
    if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
      for (SHORT row = 0; row < info.dwSize.Y; ++row) {
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, cells.data(), static_cast<DWORD>(cells.size()),
                                    COORD{0, row}, &got);
        cells.resize(got);
        std::string line;
        for (const wchar_t c : cells) line += c < 0x80 ? static_cast<char>(c) : '?';
        line.erase(line.find_last_not_of(' ') + 1);
        shown += line + '\n';
      }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    shown.erase(shown.find_last_not_of('\n') + 1);
    return shown;
  }

  // The Enter key, pressed and let go, as the keyboard gives it.
  bool press_enter() const {
    const HANDLE in = console_handle(L"CONIN$");
    if (in == INVALID_HANDLE_VALUE) return false;
    INPUT_RECORD keys[2]{};
    for (int k = 0; k < 2; ++k) {
      keys[k].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = keys[k].Event.KeyEvent;
      key.bKeyDown = k == 0;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = VK_RETURN;
      key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
      key.uChar.UnicodeChar = L'\r';
    }
    DWORD wrote = 0;
    const bool pressed = WriteConsoleInputW(in, keys, 2, &wrote) && wrote == 2;
    CloseHandle(in);
    return pressed;
  }

 private:
  static HANDLE console_handle(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  bool had_one_ = false;
  bool on_ = false;
};

// Whether a console made here gets a window. Wine without a display gives none, and its
// console host ends; with Graphics=null under HKCU\Software\Wine\Drivers, set before its
// server starts, each console has an invisible window.
bool consoles_have_windows() { return on_console().has_window(); }

// Skipped where consoles have no window (wine without a display), unless a display is required.
class Consoles : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (consoles_have_windows()) return;
    const char* required = std::getenv("WORLDGEN_REQUIRE_DISPLAY");
    if (required != nullptr && std::string(required) == "1")
      FAIL() << "a console made here has no window, and a display is required";
    GTEST_SKIP() << "a console made here has no window (under wine: no display, and not the "
                    "null graphics driver)";
  }
};

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

HANDLE open_for_run(const fs::path& file, bool write) {
  const HANDLE handle = CreateFileW(
      file.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      &inheritable, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
  return handle;
}

// Started with its streams on the run's files and `flags` choosing its console: 0 shares the
// caller's, as a shell in a console window starts it.
PROCESS_INFORMATION start_with(const program_run& run, DWORD flags) {
  std::wstring command_line = command_line_of(run);
  std::wstring environment = environment_block_of(run);
  const HANDLE in = open_for_run(run.in, false);
  const HANDLE out = open_for_run(run.out, true);
  const HANDLE err = open_for_run(run.err, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;  // a window of its own, out of the way
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | flags, environment.data(),
                                      nullptr, &startup, &process);
  for (const HANDLE handle : {in, out, err}) CloseHandle(handle);
  if (!started) throw std::runtime_error("cannot start " + run.command.front());
  CloseHandle(process.hThread);
  return process;
}

int exit_code(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

const std::string refused =
    "worldgen: the world size must be a whole number of pixels, such as 256\r\n";

// Alone on a console of its own, as a double-click starts it: after the failure's report the
// window asks for Enter and stays until it comes, read from the console itself (stdin here is
// the file of replies, all read), then the run ends as it would have.
TEST_F(Consoles, OnAConsoleOfItsOwnAFailureWaitsForEnter) {
  std::ofstream(dir / "stdin", std::ios::binary) << "regular\nbig\n";
  const PROCESS_INFORMATION process = start_with(program({}), CREATE_NEW_CONSOLE);
  const auto deadline = hang_deadline();
  while (slurp(dir / "stderr") != refused && !ended_by(process.hProcess, {}) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (slurp(dir / "stderr") != refused) {
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    FAIL() << "no report of the refused size: " << slurp(dir / "stderr");
  }
  // Attached, this process would share the console and the run would not wait: give it time
  // to look, just after its report, before attaching.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  {
    const on_console person(process.dwProcessId);
    std::string screen;
    while (person.on() && (screen = person.screen()).empty() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ("Press Enter to close.", screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(ended_by(process.hProcess, {})) << "it ended without waiting for Enter";
    EXPECT_TRUE(person.press_enter());
  }
  const bool ended = ended_by(process.hProcess, hang_deadline());
  if (!ended) TerminateProcess(process.hProcess, 1);
  EXPECT_TRUE(ended) << "Enter did not end the wait";
  EXPECT_EQ(1, exit_code(process.hProcess));
  CloseHandle(process.hProcess);
}

// Where someone else is on the console (a shell: Command Prompt, PowerShell), or no one can see
// it (a console with no window, as launchers and build tools start programs), the failure ends
// the run at once, with nothing on the console.
TEST_F(Consoles, ElsewhereAFailureEndsAtOnce) {
  std::ofstream(dir / "stdin", std::ios::binary) << "regular\nbig\n";
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "the console shared with a shell" : "a console with no window");
    const on_console shell;
    ASSERT_TRUE(shell.has_window());
    const PROCESS_INFORMATION process = start_with(program({}), shared ? 0 : CREATE_NO_WINDOW);
    const bool ended = ended_by(process.hProcess, hang_deadline());
    if (!ended) TerminateProcess(process.hProcess, 1);
    EXPECT_TRUE(ended) << "it waited";
    EXPECT_EQ(1, exit_code(process.hProcess));
    CloseHandle(process.hProcess);
    EXPECT_EQ(refused, slurp(dir / "stderr"));
    EXPECT_EQ("", shell.screen());
  }
}

}  // namespace
