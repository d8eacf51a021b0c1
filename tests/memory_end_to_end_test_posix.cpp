// Runs under an address-space limit (POSIX setrlimit; a container's memory cgroup on Linux in
// memory_end_to_end_test_linux.cpp). Each either works or ends with the one-line memory message,
// never an abort; and what a run holds does not grow with the world's area.

#include <cstdint>
#include <fstream>
#include <string>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// Why an address-space limit (RLIMIT_AS) cannot bound the program here, or nullptr where it can.
const char* no_address_space_limit() {
  if (!WORLDGEN_ADDRESS_SPACE_LIMITS)
    return "this system does not enforce an address-space limit (RLIMIT_AS)";
#ifdef WORLDGEN_EMULATED
  return "an address-space limit applies to the emulator's own layout, not the program's";
#endif
  if (under_address_sanitizer)
    return "AddressSanitizer reserves terabytes of address space: no limit can apply";
  return nullptr;
}

// Replies of any length cost no memory: under an address-space limit far below their length,
// a world type and a size of tens of megabytes each are read as they stream.
TEST_F(EndToEnd, LongRepliesNeedNoMemory) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  const std::string input = std::string(96 << 20, 'x') + "\n" + std::string(64 << 20, '0') + "8\n";
  const run_result r = run(input, {.memory_limit = 96LL << 20});
  EXPECT_EQ(0, r.status) << r.err;
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ(8u, read_png(shown()).width);
}

// Under an address-space limit, a world whose whole grids would have taken 1.2 GB is made in a
// few bands; one whose bands alone pass the limit ends with the one memory line, leaving
// nothing.
TEST_F(EndToEnd, TightMemoryMakesLargeWorldsInBandsAndRefusesOnlyBandsThatDoNotFit) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  const long long limit = 24LL << 20;
  const struct {
    long long size;
    int status;
  } cases[] = {
      {10000, 0},  // bands of 3.5 MB
      {40000, 1},  // bands of 14 MB and the noise's tables of 6 MB, beside the program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove(shown());
    const run_result r = run("regular\n" + std::to_string(c.size) + "\n", {.memory_limit = limit});
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.status != 0) {
      expect_one_line(r.err);
      EXPECT_NE(std::string::npos, r.err.find("not enough memory")) << r.err;
      EXPECT_TRUE(nothing_shown());
      EXPECT_TRUE(pictures_left().empty());
    } else {
      ASSERT_TRUE(wait_for_shown());
      EXPECT_EQ(static_cast<std::uint32_t>(c.size), read_png(shown()).width);
    }
    for (const fs::path& file : pictures_left()) fs::remove(file);
  }
}

// Under an address-space limit just above what the system's loader needs to start the program,
// the run ends with one line saying memory ran short (naming what it could not make, or the
// system's words when the viewer cannot be started), never an abort: every limit from where the
// program first writes its question to where a small world works. Below that, the loader and the
// libraries' own start (a library's set-up that finds no memory aborts the process) fail before the
// program's first line runs: not ours to report. A status of 0 is a success only with the picture
// shown whole and no word on stderr: whatever runs the program (a menu entry's wrapper, a script)
// goes by the status alone, and would take a failure reported with 0 for a picture on its way.
TEST_F(EndToEnd, StartingUnderATightLimitEndsWithTheMemoryMessage) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  constexpr std::uint32_t side = 16;
  bool started = false, worked = false;
  for (long long limit = 1LL << 20; limit <= 256LL << 20 && !worked; limit += 32 << 10) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    std::ofstream(dir / "stdin") << "regular\n" << side << "\n";
    fs::remove(shown());
    program_run how = program({.memory_limit = limit});
    const program_status status = run_program(how);
    ran(status, dir / "tmp");
    const std::string out = slurp(dir / "stdout"), err = slurp(dir / "stderr");
    if (!started && out.empty()) continue;
    started = true;
    EXPECT_EQ(0, status.signal) << "ended by signal " << status.signal << ": " << err;
    if (status.signal == 0 && status.exit_code == 0) {
      // The sweep ends at its first success, which must be one.
      worked = true;
      EXPECT_EQ("", err) << "a failure reported with status 0";
      ASSERT_TRUE(wait_for_shown()) << "status 0, and no picture shown";
      const decoded_png png = read_png(shown());
      EXPECT_EQ(side, png.width);
      EXPECT_EQ(side, png.height);
      EXPECT_EQ(std::size_t{side} * side * 3, png.pixels.size());
      break;
    }
    EXPECT_EQ(1, status.exit_code);
    expect_one_line(err);
    EXPECT_TRUE(err.find("not enough memory") != std::string::npos ||
                (err.find("cannot start the image viewer") != std::string::npos &&
                 err.find("Cannot allocate memory") != std::string::npos))
        << err;
    for (const fs::path& file : pictures_left()) fs::remove(file);
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(worked);
}

}  // namespace
