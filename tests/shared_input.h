#pragma once

// Runs of the program one after another on one standard input, as a script gives it:
// `{ worldgen; worldgen; } < replies`, one open file whose position the runs share, or
// `printf ... | { worldgen; worldgen; }`, one pipe. One implementation per platform:
// shared_input_posix.cpp (through the shell, as such a script is run) and
// shared_input_windows.cpp (one inheritable handle given to each run in turn).

#include <filesystem>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

enum class shared_input { file, pipe };

// Runs `run` (its command, environment and working directory; not its streams) `times` times,
// each after the one before has ended, all reading `input` through one file or one pipe. Each
// run's status, stdout and stderr, in order. `folder` holds the files this makes.
std::vector<run_result> runs_sharing_input(const program_run& run, const std::string& input,
                                           shared_input through, int times,
                                           const std::filesystem::path& folder);
