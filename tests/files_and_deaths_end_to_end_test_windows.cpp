// The picture file where the write fails, or the run is ended at once, part-way: Windows'
// disks and its ending of a process.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// Whether the system shows the file hidden.
bool hidden(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// While the picture is written, what the folder holds is one hidden part, never a file with a
// picture's name.
void expect_a_hidden_part(const std::vector<fs::path>& files) {
  ASSERT_EQ(1u, files.size());
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.size() == 21 && name.rfind(".worldgen-", 0) == 0 && name.substr(16) == ".part")
      << name;
  EXPECT_TRUE(hidden(files[0])) << name;
}

// A write that fails part-way on a full disk ends the run with the file named, leaves no
// partial file behind and shows nothing. Windows has no file size limit to fail at.
TEST_F(EndToEnd, AFailedWriteRemovesThePartialPictureAndShowsNothing) {
#ifndef SMALL_FILESYSTEM
  GTEST_SKIP() << "no small filesystem is mounted for the run here";
#else
  // Under wine: one the test run's host side mounted, where it could, saying so beside it.
  const fs::path tiny = fs::path(SMALL_FILESYSTEM).make_preferred();
  if (!fs::exists(tiny.string() + ".mounted"))
    GTEST_SKIP() << "the host could not mount a small filesystem for the run";
  const run_result r = run("Random\n600\n", {.tmpdir = tiny});  // random colours deflate poorly
  // Not the cause: wine's C runtime reports a full disk as "Invalid argument".
  expect_failed_write(r, tiny, "");
#endif
}

// A run ended at once while the picture is written (taskkill /f, a crash, a closed console
// past its grace) leaves nothing: the system removes the unfinished file with its handle. The
// ends fall at random points of the write, as long as it takes here; one that falls after it
// may leave the complete picture, or the viewer may show it, but never a part of one.
TEST_F(EndToEnd, ARunEndedAtOnceWhileWritingLeavesNoPartialFile) {
  constexpr std::uint32_t side = 3000;  // random colours are the slowest to write
  std::ofstream(dir / "stdin") << "Random\n" << side << "\n";
  // Started, and awaited until its picture file appears; a run that ends first never made it.
  const auto start_writing = [&](bool& writing) {
    const started_program started = start_program(program({}));
    writing = false;
    for (int wait = 0; wait < 120000 && !writing && !has_ended(started); ++wait) {
      writing = !pictures_left().empty();
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writing) expect_a_hidden_part(pictures_left());
    return started;
  };

  // How long the write takes here, timed in a run left to finish: from the file's appearing
  // until it opens, which the program's unshared handle allows only once the picture is
  // complete. Not until the program ends: its hand-off comes after the write, and under wine
  // the viewer's start can take longer than the write itself.
  bool writing = false;
  const started_program whole = start_writing(writing);
  const auto began = std::chrono::steady_clock::now();
  for (bool complete = false; writing && !complete && !has_ended(whole);) {
    for (const fs::path& file : pictures_left())
      complete = complete || std::ifstream(file, std::ios::binary).is_open();
    if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto length = std::chrono::steady_clock::now() - began;
  const program_status finished = wait_for(whole);
  const auto length_ms = std::chrono::duration_cast<std::chrono::milliseconds>(length);
  ran(finished, dir / "tmp");
  ASSERT_TRUE(writing) << "the picture file never appeared; " << finished.exit_code << ": "
                       << slurp(dir / "stderr");
  ASSERT_EQ(0, finished.exit_code) << slurp(dir / "stderr");
  ASSERT_TRUE(wait_for_shown());
  const std::vector<fs::path> made = pictures_left();
  ASSERT_EQ(1u, made.size());
  EXPECT_EQ(0u, made[0].filename().string().rfind("worldgen-", 0)) << made[0];
  EXPECT_FALSE(hidden(made[0])) << made[0];
  for (const fs::path& file : made) fs::remove(file);

  // One end in each sixth of the write's first half, at a random point of it: the first ones
  // fall well inside the write, however fast it is here.
  std::mt19937 draw(std::random_device{}());
  std::uniform_real_distribution<double> within(0, 1);
  int left_nothing = 0;
  for (int k = 0; k < 6; ++k) {
    fs::remove(shown());
    const started_program started = start_writing(writing);
    const auto delay =
        std::chrono::duration_cast<std::chrono::milliseconds>(length * (k + within(draw)) / 12);
    std::this_thread::sleep_for(delay);
    end_at_once(started);
    wait_for(started);
    ASSERT_TRUE(writing) << "the picture file never appeared";
    SCOPED_TRACE(testing::Message() << "ended " << delay.count() << " ms into a write of "
                                    << length_ms.count() << " ms");
    const std::vector<fs::path> left = pictures_left();
    for (const fs::path& file : left) {
      EXPECT_EQ(side, read_png(file).width) << file;
      fs::remove(file);
    }
    left_nothing += left.empty() && nothing_shown();
  }
  EXPECT_GT(left_nothing, 0) << "no end fell within the write";
}

// A file already at the name the complete picture would take first (its part's random letters)
// is neither opened nor replaced: the picture takes another name.
TEST_F(EndToEnd, AFileAtThePicturesNameIsNeitherOpenedNorReplaced) {
  std::ofstream(dir / "stdin") << "Random\n1500\n";
  const started_program started = start_program(program({}));
  fs::path taken;
  while (taken.empty() && !has_ended(started)) {
    for (const fs::path& file : pictures_left()) {
      const std::string name = file.filename().string();
      if (name.rfind(".worldgen-", 0) == 0 && name.size() == 21)
        taken = dir / "tmp" / ("worldgen-" + name.substr(10, 6) + ".png");
    }
  }
  ASSERT_FALSE(taken.empty()) << "no part was seen";
  std::ofstream(taken) << "someone's";
  const program_status status = wait_for(started);
  ran(status, dir / "tmp");
  ASSERT_EQ(0, status.exit_code) << slurp(dir / "stderr");
  ASSERT_TRUE(wait_for_shown());
  EXPECT_TRUE(slurp(taken) == "someone's") << "the file there was replaced";
  std::vector<fs::path> others;
  for (const fs::path& file : pictures_left())
    if (file != taken) others.push_back(file);
  ASSERT_EQ(1u, others.size());
  EXPECT_EQ(0u, others[0].filename().string().rfind("worldgen-", 0)) << others[0];
  EXPECT_TRUE(slurp(others[0]) == slurp(shown())) << others[0] << " is not what was shown";
}

}  // namespace
