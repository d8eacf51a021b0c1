/*
 * Fills the installed and available figures from one system call; the container's stay empty.
 */
#include <windows.h>

#include "common/memory.h"

memory_figures read_memory_figures() {
  memory_figures memory;
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is set first.
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    memory.installed = status.ullTotalPhys;
    memory.available = status.ullAvailPhys;
  }
  return memory;
}
