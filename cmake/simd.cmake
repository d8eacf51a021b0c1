# Highway or plain C++, decided here once for the whole build. Each SIMD kernel is a header (its
# contract, and its loops in plain C++: the reference, and what SIMD targets without the lanes
# it needs run) and two sources: <kernel>_highway.cpp, compiled for every SIMD target and chosen
# at run time for the CPU at hand, and <kernel>_portable.cpp, the plain loops alone. Both give
# the same bits.
find_package(HWY 1.0 QUIET)

# Which target runs is chosen by the program itself (simd/cpu_targets.h says why) where it
# knows how to ask the CPU: x86, and 64-bit Arm on Linux; on 32-bit Arm on Linux, as Highway's
# own look does, it takes none. Elsewhere Highway's shared library chooses.
set(worldgen_cpu_targets "")
if(HWY_FOUND)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    set(worldgen_cpu_targets x86)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(worldgen_cpu_targets arm64_linux)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(worldgen_cpu_targets none)
  endif()
endif()

if(worldgen_cpu_targets)
  message(STATUS "SIMD kernels: Highway ${HWY_VERSION}, the target chosen by the program")
  # Highway's headers alone, and the two functions its dispatch calls.
  add_library(simd_headers INTERFACE)
  target_include_directories(simd_headers SYSTEM INTERFACE
                             $<TARGET_PROPERTY:hwy::hwy,INTERFACE_INCLUDE_DIRECTORIES>)
  add_library(simd_targets STATIC ${PROJECT_SOURCE_DIR}/simd/chosen_target.cpp
                                  ${PROJECT_SOURCE_DIR}/simd/cpu_targets_${worldgen_cpu_targets}.cpp)
  target_include_directories(simd_targets PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(simd_targets PUBLIC simd_headers)
  set(worldgen_simd_library simd_targets)
elseif(HWY_FOUND)
  message(STATUS "SIMD kernels: Highway ${HWY_VERSION}, the target chosen by its library")
  set(worldgen_simd_library hwy::hwy)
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
    target_link_libraries(${target} PRIVATE ${worldgen_simd_library})
  endif()
endfunction()
