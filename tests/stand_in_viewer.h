#pragma once

// A stand-in for the desktop's image viewer, for the programs an end-to-end test starts: it
// copies the picture it is handed to `shown`. POSIX: a script named as the platform's viewer
// (xdg-open, or open on macOS) in `bin`, first on the program's PATH. Windows: the current
// user's handler for .png, pointing at stand_in_viewer.exe, which reads `shown` from the
// environment.

#include <filesystem>
#include <string>
#include <vector>

// working = false: no viewer can be started at all; returns false where that cannot be
// arranged (a Windows system with a .png handler of its own). POSIX: the stand-in also writes
// the path it was handed to `shown` + ".path", and runs the shell commands `first` before all.
bool install_stand_in_viewer(const std::filesystem::path& bin, const std::filesystem::path& shown,
                             bool working, const std::string& first = "");
void remove_stand_in_viewer();

// The program's environment: the stand-in's PATH (POSIX), the temporary directory `tmp`.
std::vector<std::string> program_environment(const std::filesystem::path& bin,
                                             const std::filesystem::path& tmp,
                                             const std::filesystem::path& shown, bool viewer);
