#pragma once

// What CreateProcessW takes for a program_run, for the tests that start programs their own way
// on Windows. Made in run_program_windows.cpp.

#include <string>

#include "tests/run_program.h"

// The words of the command, quoted so that the C runtime splits them back the same.
std::wstring command_line_of(const program_run& run);
// The environment as a block: NAME=value\0 ... \0.
std::wstring environment_block_of(const program_run& run);
