# macOS on Intel:  cmake -S . -B build-macos --toolchain cmake/x86_64-macos.cmake
# Builds the program and its tests; nothing here runs them.
set(macos_processor x86_64)
set(macos_target x86_64-macos.11.0)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
