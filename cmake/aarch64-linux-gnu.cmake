# 64-bit Arm Linux:  cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# Needs the arm64 architecture in dpkg and the packages of scripts/dependencies.sh's ci profile.
set(cross_triplet aarch64-linux-gnu)
set(cross_multiarch aarch64-linux-gnu)
set(cross_processor aarch64)
set(cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
