#include <thread>

#include "common/processors.h"

// The machine's processors: where a system confines a run to fewer, it says so nowhere this
// program looks.
unsigned processors_for_this_run() { return std::thread::hardware_concurrency(); }
