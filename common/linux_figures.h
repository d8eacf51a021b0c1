#pragma once

// Linux's memory figures from the text of its files, apart from reading them so that they can
// be tested on fixtures on any system. Used by memory_linux.cpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/memory.h"

// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> available_from_meminfo(std::string_view meminfo);

// The tightest memory limit, and its use, of the cgroup that /proc/self/cgroup's text names and
// of its ancestors, under the cgroup file system mounted at `root` (/sys/fs/cgroup): cgroup v2
// ("0::/path": memory.max, memory.current less memory.stat's inactive_file) or v1's memory
// controller (memory/ below the root: memory.limit_in_bytes, memory.usage_in_bytes less
// memory.stat's total_inactive_file). Leaves both figures empty where no limit is set ("max",
// or a file that is missing).
void read_container_figures(std::string_view self_cgroup, const std::filesystem::path& root,
                            memory_figures& memory);
