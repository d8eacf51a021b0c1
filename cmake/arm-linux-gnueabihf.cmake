# 32-bit Arm Linux, hard float (Raspberry Pi OS and other single-board computers):
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
# Needs the armhf architecture in dpkg and the packages of scripts/dependencies.sh's ci profile.
set(cross_triplet arm-linux-gnueabihf)
set(cross_multiarch arm-linux-gnueabihf)
set(cross_processor armv7l)
set(cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
