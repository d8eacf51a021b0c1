# Highway or plain C++, decided here once for the whole build. Each SIMD kernel is a header (its
# contract, and its loops in plain C++: the reference, and what SIMD targets without the lanes
# it needs run) and two sources: <kernel>_highway.cpp, compiled for every SIMD target and chosen
# at run time for the CPU at hand, and <kernel>_portable.cpp, the plain loops alone. Both give
# the same bits.
find_package(HWY 1.0 QUIET)
if(HWY_FOUND)
  message(STATUS "SIMD kernels: Highway ${HWY_VERSION}")
else()
  message(STATUS "SIMD kernels: portable C++ (install Highway, e.g. libhwy-dev, for SIMD)")
endif()

# Adds to `target` the source of each kernel named (paths without the suffix, relative to the
# calling folder) that this build takes, and Highway where that is its.
function(worldgen_simd_kernels target)
  foreach(kernel IN LISTS ARGN)
    if(HWY_FOUND)
      target_sources(${target} PRIVATE ${kernel}_highway.cpp)
    else()
      target_sources(${target} PRIVATE ${kernel}_portable.cpp)
    endif()
  endforeach()
  if(HWY_FOUND)
    target_link_libraries(${target} PRIVATE hwy::hwy)
  endif()
endfunction()
