/*
 * Asks the kernel for the installed bytes and for page counts, each on its own, so one failing
 * leaves the other's figure in place.
 */
#include <mach/mach.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <cstdint>

#include "common/memory.h"

memory_figures read_memory_figures() {
  memory_figures memory;
  std::uint64_t installed = 0;
  std::size_t size = sizeof installed;
  if (sysctlbyname("hw.memsize", &installed, &size, nullptr, 0) == 0) memory.installed = installed;
  // Free pages and those the system drops at once when asked: inactive and purgeable.
  vm_statistics64_data_t stats{};
  // On entry the count tells the kernel how many integers `stats` can hold.
  mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
  if (host_statistics64(mach_host_self(), HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&stats),
                        &count) == KERN_SUCCESS) {
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // Widening the first count makes the whole sum 64-bit.
    memory.available =
        (std::uint64_t{stats.free_count} + stats.inactive_count + stats.purgeable_count) * page;
  }
  return memory;
}
