#pragma once

// Surroundings a user or a script may give the program, as each system has them: one table per
// platform (hostile_surroundings_posix.cpp, hostile_surroundings_windows.cpp).

#include <filesystem>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

struct surroundings {
  std::string name;
  EndToEnd::options how;
  std::string input;
  std::string failure;           // said on stderr; empty: the run succeeds
  std::filesystem::path folder;  // where the picture is made, when the run succeeds
};

// For a test whose own files are in `dir`, with an empty folder `dir` / "-x" made.
std::vector<surroundings> hostile_surroundings(const std::filesystem::path& dir);
