#pragma once

// Starts a program as a user's shell would, through the platform's own process call, with its
// standard streams on files and an environment of the caller's choosing. For end-to-end tests.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A descriptor of the caller's left open for the program under another number, as a shell's
// `exec 4>&1` leaves one (POSIX).
struct passed_descriptor {
  int ours = -1;  // the caller's, whatever its close-on-exec flag
  int as = -1;    // the program's number for it, above 2
};

struct program_run {
  std::vector<std::string> command;      // the program, then its arguments
  std::vector<std::string> environment;  // NAME=value: the whole environment
  std::filesystem::path in;              // opened for reading as stdin; empty: stdin closed
  std::filesystem::path out, err;        // opened (created, truncated) for writing; empty: closed
  std::filesystem::path directory;       // the working directory; empty: the caller's
  // Limits where the platform has them (POSIX setrlimit); 0 for none.
  long long memory_limit = 0;        // bytes of address space
  long long file_limit = 0;          // bytes in any one file; past it SIGXFSZ, as a shell leaves it
  std::vector<int> ignored_signals;  // started ignoring these, as under nohup (POSIX)
  std::vector<int> blocked_signals;  // started with these blocked (POSIX)
  std::vector<passed_descriptor> passed;  // left open beyond the streams (POSIX, no terminal)
  std::filesystem::path cgroup;           // a cgroup folder to start in (Linux), empty for none
};

struct program_status {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it (POSIX)
};

struct started_program {
  long long id = 0;  // the process id (POSIX) or handle (Windows)
};

started_program start_program(const program_run& run);
program_status wait_for(started_program program);
// Whether it has ended; it can still be waited for.
bool has_ended(started_program program);
// Sends the signal (POSIX only).
void send_signal(started_program program, int signal);
// Ends it at once, with no say of its own, as a process killer does: SIGKILL on POSIX,
// TerminateProcess on Windows.
void end_at_once(started_program program);

inline program_status run_program(const program_run& run) { return wait_for(start_program(run)); }

// What a signal does to a program of ours that left it alone (POSIX), as the system shows it:
// a child raises it and is watched.
enum class signal_default { ends, stops, nothing };
signal_default default_action_of(int signal);

// What a user types at a terminal once the screen shows `after` (at once when it is empty), and
// the program has gone on `waited` after that without ending: a program that should wait for
// this typing and does not has ended by then, and the step is not typed.
struct typing {
  std::string after, typed;
  std::chrono::milliseconds waited{0};
};

// Runs the program as the only program of a new pseudo-terminal (POSIX), as a terminal window
// started for it does (xterm -e, a menu entry's terminal, a tmux pane): in a session of its
// own, with the terminal as stdin, stdout and stderr. The session is typed step by step while
// the program runs; when the program ends, the terminal goes away. Returns the status;
// `screen` gets what the terminal showed, `typed_steps` how many steps were typed before the
// program ended.
program_status run_in_terminal(const program_run& run, const std::vector<typing>& session,
                               std::string& screen, std::size_t* typed_steps = nullptr);

// `typed` typed at once.
inline program_status run_in_terminal(const program_run& run, const std::string& typed,
                                      std::string& screen) {
  return run_in_terminal(run, {{"", typed}}, screen);
}

// The caller's own environment as NAME=value entries.
std::vector<std::string> current_environment();
