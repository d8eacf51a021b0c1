# 32-bit x86 Linux:  cmake -S . -B build-i386 --toolchain cmake/i686-linux-gnu.cmake
# Needs the i386 architecture in dpkg and the packages of scripts/dependencies.sh's ci profile.
# CMakeLists.txt adds -msse2 -mfpmath=sse for this processor: the x87 unit would change the
# terrain's bits. The tests run under qemu-i386, as some 64-bit kernels run no 32-bit programs.
set(cross_triplet i686-linux-gnu)
set(cross_multiarch i386-linux-gnu)
set(cross_processor i686)
set(cross_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
