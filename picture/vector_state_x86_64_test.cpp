// On x86-64: no compressor leaves the upper halves of the AVX registers in use behind it, for
// which every later SSE instruction of code built without VEX would pay.

#include <cpuid.h>
#include <gtest/gtest.h>

#include <random>

#include "picture/png.h"

namespace {

// Whether the CPU tells which state components are in use: XGETBV with ECX = 1
// (CPUID.(EAX=0DH,ECX=1):EAX bit 2), the system having enabled XGETBV at all (OSXSAVE).
bool state_in_use_is_known() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return false;
  return __get_cpuid_count(0xd, 1, &a, &b, &c, &d) != 0 && (a & (1u << 2)) != 0;
}

// Whether the upper halves of the YMM registers are in use (XINUSE bit 2): not in their
// initial state, as vzeroupper leaves them.
bool upper_halves_in_use() {
  unsigned low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return (low & (1u << 2)) != 0;
}

// A band of noise: the compressor works on every byte of it. The picture's bytes are only
// counted, so that no library call on the way (a memcpy) clears the state before it is read.
TEST(VectorState, NoCompressorLeavesTheUpperHalvesOfTheAvxRegistersInUse) {
  if (!state_in_use_is_known()) GTEST_SKIP() << "this CPU does not tell which state is in use";
  constexpr std::size_t side = 512;
  colorimage band = make_grid<std::uint8_t, 3>(side, side, "test band");
  std::mt19937 engine(7);
  for (std::size_t k = 0; k < band.rows * band.columns * 3; ++k)
    band.cells[k] = static_cast<std::uint8_t>(engine() >> 24);
  for (const compressor method : available_compressors()) {
    SCOPED_TRACE(compressor_name(method));
    std::size_t written = 0;
    png_writer png(
        world_side(static_cast<long long>(side)),
        [&written](const std::uint8_t*, std::size_t size) { written += size; }, method);
    const bool before = upper_halves_in_use();
    png.add_rows(band);
    const bool after_rows = upper_halves_in_use();
    png.finish();
    const bool after_end = upper_halves_in_use();
    EXPECT_FALSE(before) << "in use before the compressor ran: the test cannot tell";
    EXPECT_FALSE(after_rows) << "after the band's rows";
    EXPECT_FALSE(after_end) << "after the end of the stream";
    EXPECT_GT(written, std::size_t{side * side * 3});
  }
}

}  // namespace
