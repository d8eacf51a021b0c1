# macOS on 64-bit Arm (Apple silicon):
#   cmake -S . -B build-macos --toolchain cmake/aarch64-macos.cmake
# Builds the program and its tests; nothing here runs them.
set(macos_processor arm64)
set(macos_target aarch64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
