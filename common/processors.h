#pragma once

// The processors this run may use: those it is allowed to run on (a container's cpuset or
// taskset's, on Linux), not all the machine has. One file per system:
// processors_<linux or other>.cpp.
unsigned processors_for_this_run();
