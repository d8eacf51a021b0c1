#pragma once

// What differs between desktop systems: where a private file can be made, and how the
// desktop's viewer is started (show_picture, declared in picture.h). One implementation per
// platform: platform_posix.cpp, platform_windows.cpp. Internal to picture/.

#include <cstdio>
#include <filesystem>
#include <string>

// Throws std::runtime_error: `what`, then the system's text for `error`.
[[noreturn]] void fail_with_system_error(const std::string& what, int error);

// A new file in the system's temporary directory that no one else can have created or can
// read, open for binary writing. Returns the stream and fills `path`. Throws
// std::runtime_error naming the folder if none can be made. Until keep_finished_file(), a
// signal that interrupts the run (SIGINT, SIGTERM, SIGHUP) removes the file before it ends
// the run.
std::FILE* create_private_file(std::filesystem::path& path);

// The file is complete, or already removed: an interruption no longer touches it.
void keep_finished_file();
