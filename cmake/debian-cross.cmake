# Cross-building for Linux with Debian's cross compiler for `cross_triplet` and the libraries of
# Debian's multiarch packages for that architecture; the tests run under qemu-user
# (`cross_qemu`) through CMAKE_CROSSCOMPILING_EMULATOR. Included by the toolchain files beside
# it; the packages are listed in scripts/dependencies.sh (its ci profile).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})
set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)
# Multiarch: headers in /usr/include, libraries and CMake packages in /usr/lib/<multiarch>.
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_multiarch})
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
find_program(cross_qemu_path ${cross_qemu} REQUIRED)
# The loader comes from the multiarch libc6 package, the libraries from the architecture's
# library path. Not -L: with it, qemu 7.2's guest fork() hangs, and the end-to-end tests fork.
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_qemu_path} -E
    LD_LIBRARY_PATH=/lib/${cross_multiarch}:/usr/lib/${cross_multiarch})
