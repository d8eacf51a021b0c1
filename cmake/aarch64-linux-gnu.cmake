# Cross-build for 64-bit Arm Linux with Debian's cross compiler and the arm64 builds of the
# libraries from Debian's multiarch packages:
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install g++-aarch64-linux-gnu qemu-user libc6:arm64 libpng-dev:arm64 \
#     libgtest-dev:arm64 libhwy-dev:arm64
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# Tests run under qemu-user through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: headers in /usr/include, libraries and CMake packages in /usr/lib/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The arm64 loader is /lib/ld-linux-aarch64.so.1 from multiarch libc6:arm64; the libraries come
# from the arm64 library path. Not -L: with it, qemu 7.2's guest fork() hangs, and the
# end-to-end tests fork.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -E
    LD_LIBRARY_PATH=/lib/aarch64-linux-gnu:/usr/lib/aarch64-linux-gnu)
