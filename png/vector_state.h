#pragma once

// ISA-L's igzip returns with the upper halves of the AVX registers in use; until they are
// cleared, every SSE instruction of code built without VEX (the plain C++ kernels, a build
// without Highway) pays for the mixed state, which doubled a whole run. One implementation per
// CPU: vector_state_x86_64.cpp (vzeroupper, where the CPU has AVX), vector_state_none.cpp.

// Called after each call into a library that may leave the AVX state in use.
void clear_upper_vector_state();
