#pragma once

// Starts a program as a user's shell would, through the platform's own process call, with its
// standard streams on files and an environment of the caller's choosing. For end-to-end tests.

#include <filesystem>
#include <string>
#include <vector>

struct program_run {
  std::vector<std::string> command;      // the program, then its arguments
  std::vector<std::string> environment;  // NAME=value: the whole environment
  std::filesystem::path in;              // opened for reading as stdin; empty: stdin closed
  std::filesystem::path out, err;        // opened (created, truncated) for writing; empty: closed
  std::filesystem::path directory;       // the working directory; empty: the caller's
  // Limits where the platform has them (POSIX setrlimit); 0 for none.
  long long memory_limit = 0;  // bytes of address space
  long long file_limit = 0;    // bytes in any one file; past it a write fails (EFBIG)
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
// Sends the signal (POSIX only).
void send_signal(started_program program, int signal);

inline program_status run_program(const program_run& run) {
  return wait_for(start_program(run));
}

// The caller's own environment as NAME=value entries.
std::vector<std::string> current_environment();
