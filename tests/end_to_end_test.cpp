// Runs the built program as a user would: replies on stdin, a stand-in image viewer that copies
// the picture it is handed, and a private temporary directory. The program is started through
// the platform's own process call, so these runs work on every desktop system; a few cases need
// POSIX limits or links and skip elsewhere, saying so.

#include <gtest/gtest.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#endif
#ifdef _WIN32
#include <winerror.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "colouring/palettes.h"
#include "picture/deflate.h"
#ifdef _WIN32
#include "common/windows_error.h"
#endif
#include "terrain/settings.h"
#include "terrain/terrain.h"
#include "tests/png_reader.h"
#include "tests/run_program.h"
#include "tests/stand_in_viewer.h"

namespace fs = std::filesystem;

namespace {

const std::string prompts =
    "Would you like \"lava\" or \"regular\"? (Type anything else for random colours)  "
    "How big would you like your world (in px)?";

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct run_result {
  int status = -1;
  std::string out, err;
};

// Built with AddressSanitizer (GCC says so one way, Clang another).
constexpr bool under_address_sanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Why an address-space limit (RLIMIT_AS) cannot bound the program here, or nullptr where it can.
const char* no_address_space_limit() {
#if defined(_WIN32)
  return "Windows has no address-space limit to set";
#elif defined(__APPLE__)
  return "macOS does not enforce an address-space limit (RLIMIT_AS)";
#elif defined(WORLDGEN_EMULATED)
  return "an address-space limit applies to the emulator's own layout, not the program's";
#endif
  if (under_address_sanitizer)
    return "AddressSanitizer reserves terabytes of address space: no limit can apply";
  return nullptr;
}

// A failure report is exactly one line.
void expect_one_line(const std::string& err) {
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// The bands a cell's colour follows from its height alone, and the speckled lowland; `other`
// is the ocean and mainland (where boats and sheep go) and the black beyond the top.
enum band { shore, lowland, mountain, top, other };
band band_of(double h) {
  return h >= -0.05 && h < 0.0  ? shore
         : h >= 0.0 && h < 0.05 ? lowland
         : h >= 0.25 && h < 0.3 ? mountain
         : h >= 0.3 && h < 1.0  ? top
                                : other;
}

// The colour a palette gives a band whose colour is fixed: shore, mountain or top.
rgb fixed_color(const palette& colors, band b) {
  return b == shore ? colors.shore : b == mountain ? colors.mountain : colors.top;
}

rgb pixel(const std::vector<std::uint8_t>& pixels, std::size_t k) {
  return {pixels[3 * k], pixels[3 * k + 1], pixels[3 * k + 2]};
}

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir = fs::temp_directory_path() / ("worldgen-e2e-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(dir));
    fs::create_directories(dir / "tmp");
    viewer.emplace(dir / "bin", shown());
  }
  void TearDown() override {
    viewer.reset();
    std::error_code ignored;  // a viewer may still hold a file for a moment
    fs::remove_all(dir, ignored);
  }

  fs::path shown() const { return dir / "shown.png"; }

  struct options {
    bool with_viewer = true;     // else no viewer can be started
    long long memory_limit = 0;  // bytes of address space, 0 for none
    long long file_limit = 0;    // largest file the program may write, 0 for no limit
    fs::path tmpdir = {};        // the temporary directory, if not the test's own
    // Surroundings other than the test's own files: stdin, stdout (an empty path: closed),
    // TMPDIR (POSIX) or TMP and TEMP (Windows) exactly as given, the working directory.
    std::optional<fs::path> in = {}, out = {};
    std::optional<std::string> tmpdir_value = {};
    fs::path directory = {};
  };

  // Runs worldgen with `input` on stdin.
  run_result run(const std::string& input, const options& how) {
    std::ofstream(dir / "stdin", std::ios::binary) << input;
    if (!how.with_viewer && !viewer->take_away()) {
      ADD_FAILURE() << "cannot take the viewer away here";
      return {};
    }
    const program_status status = run_program(program(how));
    if (!how.with_viewer) viewer->put_back();
    EXPECT_EQ(0, status.signal) << "ended by signal " << status.signal;
    ran(status, how.tmpdir_value ? fs::path() : how.tmpdir.empty() ? dir / "tmp" : how.tmpdir);
    return {status.exit_code, slurp(dir / "stdout"), slurp(dir / "stderr")};
  }

  // What wait_for_shown may expect from the run that just ended: a picture handed on only if
  // the run succeeded, and then found in `folder` (empty where the test does not know it).
  void ran(const program_status& status, const fs::path& folder) {
    handed_on = status.signal == 0 && status.exit_code == 0;
    picture_folder = folder;
  }

  program_run program(const options& how) const {
    program_run program;
    program.command = {WORLDGEN_COMMAND};
    program.environment = viewer->environment(how.tmpdir.empty() ? dir / "tmp" : how.tmpdir);
    if (how.tmpdir_value) {
#ifdef _WIN32
      const char* const variables[] = {"TMP=", "TEMP="};
#else
      const char* const variables[] = {"TMPDIR="};
#endif
      for (std::string& entry : program.environment)
        for (const std::string variable : variables)
          if (entry.rfind(variable, 0) == 0) entry = variable + *how.tmpdir_value;
    }
    program.in = how.in.value_or(dir / "stdin");
    program.out = how.out.value_or(dir / "stdout");
    program.err = dir / "stderr";
    program.directory = how.directory;
    program.memory_limit = how.memory_limit;
    program.file_limit = how.file_limit;
    return program;
  }
  run_result run(const std::string& input) { return run(input, options{}); }

  // The program does not wait for the viewer: the stand-in marks when it is done, and a viewer
  // other than the stand-in (a later one on PATH) fails the test at once, saying which ran. The
  // stand-ins rename a whole copy into place; still, a file just renamed may not open at once
  // everywhere (wine), so wait until it opens too. A run that failed, or left no picture where
  // it makes them, handed nothing on: no wait then. The marks are cleared for the next run.
  bool wait_for_shown() const {
    if (!handed_on) return false;
    if (!picture_folder.empty() && !has_picture(picture_folder)) {
      ADD_FAILURE() << "the run succeeded without leaving a picture in " << picture_folder;
      return false;
    }
    const auto deadline = viewer_deadline();
    if (!appears(viewer->finished())) return false;
    const bool stand_in = viewer->started_the_stand_in();
    if (!stand_in)
      ADD_FAILURE() << "the viewer started was " << slurp(viewer->started())
                    << ", not the stand-in first on PATH";
    for (const fs::path& mark : {viewer->started(), viewer->finished()}) fs::remove(mark);
    if (!stand_in) return false;
    for (;;) {
      if (std::ifstream(shown(), std::ios::binary).is_open()) return true;
      if (!fs::exists(shown()) || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // How long a viewer may take, as a bound that only stops a hang: the program does not wait
  // for the viewer, which may take a while to start (under an emulator, a long while).
  static std::chrono::steady_clock::time_point viewer_deadline() {
#ifdef WORLDGEN_EMULATED
    return std::chrono::steady_clock::now() + std::chrono::seconds(90);
#else
    return std::chrono::steady_clock::now() + std::chrono::seconds(20);
#endif
  }

  // A file the viewer makes.
  static bool appears(const fs::path& file) {
    const auto deadline = viewer_deadline();
    while (!fs::exists(file)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // A viewer that should not have been started: the program does not wait for one, so give it
  // the time a started one takes to leave its copy. There is no event to wait for.
  bool nothing_shown() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !fs::exists(shown());
  }

  std::vector<fs::path> pictures_left() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "tmp")) files.push_back(entry.path());
    return files;
  }

  static bool has_picture(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (entry.path().filename().string().rfind("worldgen-", 0) == 0) return true;
    return false;
  }

  fs::path dir;
  std::optional<stand_in_viewer> viewer;
  bool handed_on = false;
  fs::path picture_folder;
};

// The fixed bands of both fixed world types where the heights put them; "regular" typed with
// CR LF line endings is the regular world, not a random one.
TEST_F(EndToEnd, ShowsTheWorldWithItsFixedBandsWhereTheHeightsSayTheyAre) {
  const struct {
    const char* input;
    const palette& colors;
  } cases[] = {
      {"lava\n 0256 ", lava_palette},  // no line terminator after the last reply
      {"regular\r\n256\r\n", regular_palette},
  };
  const heightfield world = build_world(256, settings::scale, settings::noise);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    fs::remove(shown());
    const run_result r = run(c.input);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(prompts, r.out);
    EXPECT_EQ("", r.err);
    ASSERT_TRUE(wait_for_shown());
    const decoded_png png = read_png(shown());
    ASSERT_EQ(256u, png.width);
    ASSERT_EQ(256u, png.height);
    EXPECT_EQ(png_rgb, png.color_type);

    int checked[other] = {};
    for (std::size_t k = 0; k < 256 * 256; ++k) {
      const double h = world.cells[k];
      const band b = band_of(h);
      if (b == other || b == lowland) continue;
      ASSERT_EQ(fixed_color(c.colors, b), pixel(png.pixels, k))
          << "row " << k / 256 << ", column " << k % 256 << ", height " << h;
      ++checked[b];
    }
    EXPECT_GT(checked[shore], 0);
    EXPECT_GT(checked[mountain], 0);
    EXPECT_GT(checked[top], 0);
  }
}

// What a user sees change from run to run, and what follows the world type typed: the lowland
// speckle of each world type within its own ranges, different in every run while the fixed
// bands stay; the random palette one colour per band.
TEST_F(EndToEnd, RandomCellsFollowTheWorldTypeAndDifferFromRunToRun) {
  constexpr std::size_t side = 256;
  const heightfield world = build_world(side, settings::scale, settings::noise);
  const auto show = [&](const std::string& worldtype) {
    fs::remove(shown());
    EXPECT_EQ(0, run(worldtype + "\n" + std::to_string(side) + "\n").status);
    EXPECT_TRUE(wait_for_shown());
    return read_png(shown()).pixels;
  };
  const auto within = [](rgb c, rgb low, rgb high) {
    return c.r >= low.r && c.r <= high.r && c.g >= low.g && c.g <= high.g && c.b >= low.b &&
           c.b <= high.b;
  };

  const std::vector<std::uint8_t> first = show("regular"), second = show("regular");
  const std::vector<std::uint8_t> lava = show("lava"), random = show("Lava");
  ASSERT_EQ(side * side * 3, first.size());
  ASSERT_EQ(side * side * 3, second.size());
  ASSERT_EQ(side * side * 3, lava.size());
  ASSERT_EQ(side * side * 3, random.size());
  std::size_t lowland_cells = 0, differing = 0, random_outside_regular = 0;
  std::optional<rgb> random_band[other];
  for (std::size_t k = 0; k < side * side; ++k) {
    const band b = band_of(world.cells[k]);
    if (b == other) continue;
    if (b != lowland) {
      ASSERT_EQ(pixel(first, k), pixel(second, k)) << "fixed band, cell " << k;
      if (!random_band[b]) random_band[b] = pixel(random, k);
      ASSERT_EQ(*random_band[b], pixel(random, k))
          << "random palette, band " << b << ", cell " << k;
      continue;
    }
    ++lowland_cells;
    differing += pixel(first, k) != pixel(second, k);
    ASSERT_TRUE(within(pixel(first, k), {35, 100, 34}, {145, 205, 152})) << "regular, cell " << k;
    ASSERT_TRUE(within(pixel(lava, k), {128, 0, 0}, {210, 105, 45})) << "lava, cell " << k;
    random_outside_regular += !within(pixel(random, k), {35, 100, 34}, {145, 205, 152});
  }
  ASSERT_GT(lowland_cells, 1000u);
  // Two runs share a lowland colour by chance about once in 10^6 cells.
  EXPECT_GT(differing, lowland_cells * 9 / 10);
  // Full-range speckle falls outside the regular ranges about eleven times in twelve.
  EXPECT_GT(random_outside_regular, lowland_cells / 2);
}

// Pictures whose compressed data spans many IDAT pieces decode whole, and every cell of a band
// whose colour is fixed shows it: a compressed stream cut short, or a piece lost or repeated,
// cannot pass. In a random world each such band is one colour throughout.
TEST_F(EndToEnd, LargePicturesDecodeWholeWithEveryBandInPlace) {
  const struct {
    const char* worldtype;
    long long side;
    const palette* colors;  // nullptr for random colours
  } cases[] = {
      {"regular", 1000, &regular_palette},
      {"lava", 2000, &lava_palette},
      {"Random", 1000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.worldtype << " " << c.side);
    fs::remove(shown());
    const run_result r = run(std::string(c.worldtype) + "\n" + std::to_string(c.side) + "\n");
    ASSERT_EQ(0, r.status) << r.err;
    ASSERT_TRUE(wait_for_shown());
    EXPECT_GT(fs::file_size(shown()), deflate_piece_size) << "all in one IDAT piece";
    decoded_png png;
    try {
      png = read_png(shown());
    } catch (const std::runtime_error& e) {
      FAIL() << e.what();
    }
    const auto side = static_cast<std::size_t>(c.side);
    ASSERT_EQ(side, png.width);
    ASSERT_EQ(side, png.height);
    const heightfield world = build_world(c.side, settings::scale, settings::noise);
    std::optional<rgb> seen[other];
    for (std::size_t k = 0; k < side * side; ++k) {
      const band b = band_of(world.cells[k]);
      if (b == other || b == lowland) continue;
      if (!seen[b])
        seen[b] = c.colors == nullptr ? pixel(png.pixels, k) : fixed_color(*c.colors, b);
      ASSERT_EQ(*seen[b], pixel(png.pixels, k))
          << "row " << k / side << ", column " << k % side << ", band " << b;
    }
    EXPECT_TRUE(seen[shore] && seen[mountain] && seen[top]);
  }
}

TEST_F(EndToEnd, RefusedRepliesEndWithOneLineAndShowNothing) {
  const struct {
    const char* input;
    int status;
  } cases[] = {
      {"regular\n64px\n", 1},
      {"regular\n6.4\n", 1},
      {"regular\n\n", 1},
      {"", 1},
      {"regular\n", 1},
      {"regular\n-1\n", 1},
      {"regular\n99999999999999999999\n", 1},
      {"regular\n4000000000\n", 1},
      {"regular\n0\n", 0},  // an empty world: a success with nothing to show
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    const run_result r = run(c.input);
    EXPECT_EQ(c.status, r.status);
    if (c.status != 0) {
      expect_one_line(r.err);
    }
    EXPECT_TRUE(nothing_shown());
    EXPECT_TRUE(pictures_left().empty());
  }
}

TEST_F(EndToEnd, NoViewerIsAFailureThatKeepsThePicture) {
  if (!viewer->take_away())
    GTEST_SKIP() << "the system has a .png handler of its own: no viewer cannot be arranged";
  const run_result r = run("regular\n16\n", {.with_viewer = false});
  EXPECT_EQ(1, r.status);
  const std::vector<fs::path> left = pictures_left();
  ASSERT_EQ(1u, left.size());
  EXPECT_NE(std::string::npos, r.err.find(left[0].string())) << r.err;
  EXPECT_EQ(16u, read_png(left[0]).width);
}

// A viewer that is there but cannot run (a script whose interpreter is missing) is named by its
// full path with the system's reason; the picture is kept, as when there is no viewer.
TEST_F(EndToEnd, AViewerThatCannotRunIsNamedWithItsReason) {
#ifdef _WIN32
  // Each failure of the hand-off in the system's own words, and the registered program named
  // where there is one: its whole report is known.
  std::ofstream(dir / "not-a-program.exe") << "text";
  fs::create_directories(dir / "a-folder.exe");
  const struct {
    const char* name;
    fs::path program;  // registered for .png; empty: nothing is
    unsigned long error;
  } cases[] = {
      {"no association", {}, ERROR_NO_ASSOCIATION},
      {"a missing program", dir / "missing.exe", ERROR_FILE_NOT_FOUND},
      {"a folder", dir / "a-folder.exe", ERROR_ACCESS_DENIED},
      {"not a program", dir / "not-a-program.exe", ERROR_BAD_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.program.empty() && !viewer->take_away()) {
      std::cout << "skipped the no-association case: the system has a .png handler of its own\n";
      continue;
    }
    if (!c.program.empty()) viewer->register_instead(c.program);
    const run_result r = run("regular\n16\n", {.with_viewer = !c.program.empty()});
    viewer->put_back();
    EXPECT_EQ(1, r.status);
    const std::vector<fs::path> left = pictures_left();
    ASSERT_EQ(1u, left.size());
    std::string expected = "worldgen: cannot start the image viewer";
    // Appended piece by piece: GCC 12 warns of an overlap, wrongly, in " " + a temporary.
    if (!c.program.empty()) expected.append(" ").append(c.program.string());
    expected.append(": ").append(windows_error_text(c.error));
    expected.append("; the picture is at ").append(left[0].string());
    EXPECT_EQ(expected + "\r\n", r.err);  // stderr in text mode
    EXPECT_EQ(16u, read_png(left[0]).width);
    fs::remove(left[0]);
  }
#elif defined(WORLDGEN_EMULATED)
  GTEST_SKIP() << "the emulator does not report a failed exec from posix_spawn";
#else
  ASSERT_TRUE(fs::is_directory(dir / "bin"));
  fs::path script;
  for (const auto& entry : fs::directory_iterator(dir / "bin")) script = entry.path();
  std::ofstream(script) << "#!/nonexistent/interpreter\n";
  const run_result r = run("regular\n16\n");
  EXPECT_EQ(1, r.status);
  expect_one_line(r.err);
  EXPECT_NE(std::string::npos, r.err.find(script.string() + ": No such file or directory"))
      << r.err;
  const std::vector<fs::path> left = pictures_left();
  ASSERT_EQ(1u, left.size());
  EXPECT_NE(std::string::npos, r.err.find(left[0].string())) << r.err;
#endif
}

// On PATH, what a shell would skip is skipped: a folder named as the viewer, and a file so named
// that may not be run (a script saved without its execute bit); the viewer further on shows
// the picture.
TEST_F(EndToEnd, OnlyAnExecutableFileOnPathIsTakenForTheViewer) {
#ifdef _WIN32
  GTEST_SKIP() << "the viewer is the .png handler, not found on PATH";
#else
  fs::path script;
  for (const auto& entry : fs::directory_iterator(dir / "bin")) script = entry.path();
  fs::create_directories(dir / "folder" / script.filename());
  fs::create_directories(dir / "unrunnable");
  std::ofstream(dir / "unrunnable" / script.filename()) << "#!/bin/sh\nexit 0\n";
  fs::permissions(dir / "unrunnable" / script.filename(),
                  fs::perms::owner_read | fs::perms::owner_write);
  for (const char* earlier : {"folder", "unrunnable"}) {
    SCOPED_TRACE(earlier);
    fs::remove(shown());
    std::ofstream(dir / "stdin") << "regular\n16\n";
    program_run how = program({});
    for (std::string& entry : how.environment)
      if (entry.rfind("PATH=", 0) == 0) entry.insert(5, (dir / earlier).string() + ":");
    const program_status status = run_program(how);
    ran(status, dir / "tmp");
    EXPECT_EQ(0, status.exit_code) << slurp(dir / "stderr");
    EXPECT_TRUE(wait_for_shown());
  }
#endif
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

// Odd bytes in the replies: a CR before the newline belongs to the line terminator, NUL bytes
// and non-ASCII digits are ordinary characters (so a size containing them is refused), and
// lines of megabytes are read whole.
TEST_F(EndToEnd, OddRepliesGetTheirDesignedBehaviour) {
  const struct {
    const char* name;
    std::string input;
    int status;
    long long side;  // of the picture shown, when the run succeeds
  } cases[] = {
      {"CR LF", "regular\r\n64\r\n", 0, 64},
      {"size one, signed", "anything\r\n+1\r\n", 0, 1},
      {"NUL in the world type", std::string("regu\0lar\n8\n", 11), 0, 8},
      {"NUL in the size",
       std::string("regular\n6\0"
                   "4\n",
                   11),
       1, 0},
      {"Arabic-Indic digit", "regular\n\xd9\xa4\n", 1, 0},
      {"fullwidth digits", "regular\n\xef\xbc\x96\xef\xbc\x94\n", 1, 0},
      {"megabyte lines", std::string(4 << 20, 'x') + "\n" + std::string(2 << 20, ' ') + "8\n", 0,
       8},
      {"a size of a million digits", "regular\n" + std::string(1 << 20, '9') + "\n", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(shown());
    const run_result r = run(c.input);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.status != 0) {
      EXPECT_LT(r.err.size(), 200u) << "an error report, not an echo of the reply";
      continue;
    }
    ASSERT_TRUE(wait_for_shown());
    EXPECT_EQ(static_cast<std::uint32_t>(c.side), read_png(shown()).width);
  }
}

// Under an address-space limit, a size whose heights fit but whose colours do not fails at the
// colour image; one whose heights do not fit fails at the height field; a small one works.
TEST_F(EndToEnd, TightMemoryFailsCleanlyAtTheGridThatDoesNotFit) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  constexpr long long side = 8000, heights = 8 * side * side;  // 512 MB, colours 192 MB more
  const long long limit = heights + (100LL << 20);
  const struct {
    long long size;
    int status;
    const char* failing_grid;
  } cases[] = {
      {side, 1, "colour image"},
      {2 * side, 1, "height field"},
      {1000, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove(shown());
    const run_result r = run("regular\n" + std::to_string(c.size) + "\n", {.memory_limit = limit});
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.failing_grid != nullptr) {
      EXPECT_NE(std::string::npos, r.err.find(c.failing_grid)) << r.err;
      EXPECT_TRUE(nothing_shown());
      EXPECT_TRUE(pictures_left().empty());
    } else {
      EXPECT_TRUE(wait_for_shown());
    }
  }
}

// Under an address-space limit just above what the system's loader needs to start the program,
// the run ends with the one-line memory message, never an abort: every limit from where the
// program first loads to where a small world works.
TEST_F(EndToEnd, StartingUnderATightLimitEndsWithTheMemoryMessage) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  bool loaded = false, worked = false;
  for (long long limit = 1LL << 20; limit <= 256LL << 20 && !worked; limit += 32 << 10) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    const run_result r = run("regular\n16\n", {.memory_limit = limit});
    if (!loaded && r.status == 127) continue;  // the loader's own failure: not ours to report
    loaded = true;
    worked = r.status == 0;
    if (worked) break;
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("worldgen: not enough memory\n", r.err);
    for (const fs::path& file : pictures_left()) fs::remove(file);
  }
  EXPECT_TRUE(worked);
}

#ifdef __linux__
// A memory cgroup of its own under this process's, limited to `limit` bytes with no swap, or
// an empty path where none can be made (not root, no writable memory controller).
[[maybe_unused]] fs::path make_memory_cgroup(const std::string& name, long long limit) {
  std::ifstream self("/proc/self/cgroup");
  for (std::string line; std::getline(self, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const fs::path path = fs::path(line.substr(second + 1)).relative_path();
    const bool v1 = ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (!v1 && !controllers.empty()) continue;
    const fs::path group =
        (v1 ? fs::path("/sys/fs/cgroup/memory") : fs::path("/sys/fs/cgroup")) / path / name;
    std::error_code error;
    if (!fs::create_directory(group, error)) continue;
    const char* limit_file = v1 ? "memory.limit_in_bytes" : "memory.max";
    if (!(std::ofstream(group / limit_file) << limit << std::flush)) {
      fs::remove(group, error);
      continue;
    }
    std::ofstream(group / (v1 ? "memory.memsw.limit_in_bytes" : "memory.swap.max")) << limit;
    return group;
  }
  return {};
}

// A cgroup can be removed once the last process in it (here, a viewer) has ended.
[[maybe_unused]] void remove_cgroup(const fs::path& group) {
  for (int k = 0; k < 500; ++k) {
    std::error_code error;
    if (fs::remove(group, error) || !fs::exists(group)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
#endif

// In a container whose memory limit is near what a size needs, the run either works or ends
// with the one-line memory message naming the grid that does not fit; the system's
// out-of-memory killer never ends it. Limits sweep past the height field (32 MB at 2000
// pixels, 33.6 MB in huge pages), then past the colour image (12 MB more).
TEST_F(EndToEnd, AContainersLimitIsRespectedNearTheEdge) {
#if !defined(__linux__)
  GTEST_SKIP() << "memory cgroups are Linux's";
#elif defined(WORLDGEN_EMULATED)
  GTEST_SKIP() << "the emulator's own memory is charged to the cgroup as well";
#else
  if (under_address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is charged to the cgroup as well";
  const std::string name = "worldgen-e2e-" + dir.filename().string();
  const fs::path probe = make_memory_cgroup(name, 1LL << 30);
  if (probe.empty()) GTEST_SKIP() << "no memory cgroup can be made here (needs root and cgroups)";
  remove_cgroup(probe);
  int worked = 0, heights_refused = 0, colours_refused = 0;
  for (long long limit = 30LL << 20; limit <= 64LL << 20; limit += 512 << 10) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    const fs::path group = make_memory_cgroup(name, limit);
    ASSERT_FALSE(group.empty());
    struct removal {
      fs::path group;
      ~removal() { remove_cgroup(group); }
    } const remove_group{group};
    program_run how = program({});
    std::ofstream(dir / "stdin") << "regular\n2000\n";
    how.cgroup = group;
    fs::remove(shown());
    const program_status status = run_program(how);
    ran(status, dir / "tmp");
    const std::string err = slurp(dir / "stderr");
    // The first run unlike either outcome ends the test: every limit would repeat it.
    ASSERT_EQ(0, status.signal) << "ended by signal " << status.signal;
    if (status.exit_code == 0) {
      ++worked;
      ASSERT_EQ("", err) << "a failure reported as a success";
      ASSERT_TRUE(wait_for_shown());
    } else {
      ASSERT_EQ(1, status.exit_code);
      ASSERT_NE(std::string::npos, err.find("not enough memory")) << err;
      expect_one_line(err);
      heights_refused += err.find("height field") != std::string::npos;
      colours_refused += err.find("colour image") != std::string::npos;
    }
    for (const fs::path& file : pictures_left()) fs::remove(file);
  }
  // Each grid was refused at some limit, and the runs worked once both fit.
  EXPECT_GT(heights_refused, 0);
  EXPECT_GT(colours_refused, 0);
  EXPECT_GT(worked, 0);
#endif
}

// File cache is reclaimed before anything is killed: in a container whose limit is taken up
// by the cache of a file bigger than the limit (written from inside it), a size needing about
// half the limit runs.
TEST_F(EndToEnd, AContainersFileCacheIsRoomLeft) {
#if !defined(__linux__)
  GTEST_SKIP() << "memory cgroups are Linux's";
#elif defined(WORLDGEN_EMULATED)
  GTEST_SKIP() << "the emulator's own memory is charged to the cgroup as well";
#else
  const fs::path group =
      make_memory_cgroup("worldgen-e2e-cache-" + dir.filename().string(), 256LL << 20);
  if (group.empty()) GTEST_SKIP() << "no memory cgroup can be made here (needs root and cgroups)";
  struct statfs folder {};
  if (statfs(dir.c_str(), &folder) != 0 || folder.f_type == TMPFS_MAGIC) {
    remove_cgroup(group);
    GTEST_SKIP() << "the test's folder is in memory (tmpfs): its files are no file cache";
  }
  program_run fill = program({});
  fill.command = {"/bin/sh", "-c", "dd if=/dev/zero of=\"$0\" bs=1M count=320 conv=fsync 2>&1",
                  (dir / "cache").string()};
  fill.cgroup = group;
  const program_status filled = run_program(fill);
  EXPECT_EQ(0, filled.exit_code) << slurp(dir / "stdout");

  program_run how = program({});
  std::ofstream(dir / "stdin") << "regular\n3400\n";  // 127 MB of grids
  how.cgroup = group;
  const program_status status = run_program(how);
  ran(status, dir / "tmp");
  EXPECT_EQ(0, status.signal);
  EXPECT_EQ(0, status.exit_code) << slurp(dir / "stderr");
  EXPECT_TRUE(wait_for_shown());
  fs::remove(dir / "cache");
  remove_cgroup(group);
#endif
}

// A write that fails part-way ends the run with the cause and the file named, leaves no partial
// file behind and shows nothing: on a full filesystem (where this test may mount one) and past a
// file size limit.
TEST_F(EndToEnd, AFailedWriteRemovesThePartialPictureAndShowsNothing) {
#ifdef SMALL_FILESYSTEM
  // Under wine: one the test run's host side mounted, where it could, saying so beside it.
  const fs::path tiny = fs::path(SMALL_FILESYSTEM).make_preferred();
  const bool mounted = fs::exists(tiny.string() + ".mounted");
#else
  const fs::path tiny = dir / "tiny";
  fs::create_directories(tiny);
  bool mounted = false;
#ifdef __linux__
  mounted = mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
#endif
#endif
  const struct {
    const char* name;
    options how;
    const char* cause;
  } cases[] = {
      {"full filesystem", {.tmpdir = tiny}, "No space left on device"},
      {"file size limit", {.file_limit = 100000}, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.how.tmpdir.empty() && !mounted) {
      std::cout << "skipped the full-filesystem case: cannot mount a small filesystem here\n";
      continue;
    }
#ifdef _WIN32
    if (c.how.file_limit != 0) {
      std::cout << "skipped the file-size-limit case: Windows has no such limit\n";
      continue;
    }
#endif
    const run_result r = run("Random\n600\n", c.how);  // random colours deflate poorly
    EXPECT_EQ(1, r.status);
    expect_one_line(r.err);
#ifndef _WIN32  // wine's C runtime reports a full disk as "Invalid argument"
    EXPECT_NE(std::string::npos, r.err.find(c.cause)) << r.err;
#endif
    const fs::path folder = c.how.tmpdir.empty() ? dir / "tmp" : c.how.tmpdir;
    EXPECT_NE(std::string::npos, r.err.find(folder.string())) << r.err;
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(nothing_shown());
  }
#if defined(__linux__) && !defined(SMALL_FILESYSTEM)
  if (mounted) umount(tiny.c_str());
#endif
}

// Surroundings a user or a script may give the program. A failure is one line naming its cause;
// one of the streams fails before any work is done (the size asked for then would take a
// while); an odd but usable TMPDIR still works, and the viewer is handed an absolute path.
TEST_F(EndToEnd, HostileSurroundingsFailWithTheirCauseOrWork) {
  fs::create_directories(dir / "-x");
  const std::string large = "regular\n20000\n", small = "regular\n16\n";
  struct hostile {
    const char* name;
    options how;
    const std::string& input;
    std::string failure;  // said on stderr; empty: the run succeeds
    fs::path folder;      // where the picture is made, when the run succeeds
  };
#ifdef _WIN32
  // Windows has no full device; its temporary folder comes from TMP, else TEMP, else the
  // user's profile. Closed streams are left out: wine gives a program started without stdin
  // or stdout a hidden console of its own instead, which waits for typing or takes the output.
  const char* profile = std::getenv("USERPROFILE");
  const hostile cases[] = {
      {"stdin is a folder", {.in = dir}, large, "cannot read the reply: Invalid argument", {}},
      {"TMP names a missing folder",
       {.tmpdir_value = (dir / "missing").string()},
       small,
       "missing (TMP): " + windows_error_text(ERROR_PATH_NOT_FOUND),
       {}},
      {"TMP names a missing folder, with a newline and an escape in its name",
       {.tmpdir_value = (dir / "new\nline\x1b[0m").string()},
       small,
       "new\\nline\\x1b[0m (TMP): " + windows_error_text(ERROR_INVALID_NAME),
       {}},
      {"TMP and TEMP empty", {.tmpdir_value = ""}, small, "", profile ? profile : ""},
      {"TMP relative, starting with -",
       {.tmpdir_value = "-x", .directory = dir},
       small,
       "",
       dir / "-x"},
  };
#else
  const hostile cases[] = {
      {"stdin is a directory", {.in = dir}, large, "cannot read the reply: Is a directory", {}},
      {"stdin closed", {.in = fs::path()}, large, "Bad file descriptor", {}},
      {"stdout is a full device", {.out = fs::path("/dev/full")}, large, "No space left", {}},
      {"stdout closed", {.out = fs::path()}, large, "cannot write the question: Bad file", {}},
      {"TMPDIR names a missing folder",
       {.tmpdir_value = (dir / "missing").string()},
       small,
       "missing (TMPDIR): No such file or directory",
       {}},
      {"TMPDIR names a missing folder, with a newline and an escape in its name",
       {.tmpdir_value = (dir / "new\nline\x1b[0m").string()},
       small,
       "new\\nline\\x1b[0m (TMPDIR): No such file or directory",
       {}},
      {"TMPDIR empty", {.tmpdir_value = ""}, small, "", "/tmp"},
      {"TMPDIR relative, starting with -",
       {.tmpdir_value = "-x", .directory = dir},
       small,
       "",
       dir / "-x"},
  };
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.how.out == fs::path("/dev/full") && !fs::exists("/dev/full")) continue;
    fs::remove(shown());
    const run_result r = run(c.input, c.how);
    if (!c.failure.empty()) {
      EXPECT_EQ(1, r.status);
      expect_one_line(r.err);
      EXPECT_NE(std::string::npos, r.err.find(c.failure)) << r.err;
      EXPECT_TRUE(pictures_left().empty());
      continue;
    }
    EXPECT_EQ(0, r.status) << r.err;
    ASSERT_TRUE(wait_for_shown());
    const fs::path handed = slurp(shown().string() + ".path");
    EXPECT_TRUE(handed.is_absolute()) << handed;
    EXPECT_EQ(c.folder, handed.parent_path());
    fs::remove(handed);
  }
}

// Whoever reads the program's output gets to its end without waiting for the viewer, and input
// left after the two replies stays unread: the viewer gets neither stream. The input left is
// far more than the program's read buffer, so that a viewer given it would see the rest.
TEST_F(EndToEnd, TheViewerGetsNeitherOurInputNorOurOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in viewer's streams are shown by a POSIX script";
#endif
  const fs::path viewer_input = dir / "viewer-stdin";
  viewer->run_first("cat > '" + viewer_input.string() + "'; echo from the viewer");
  ASSERT_EQ(0, run("regular\n8\n" + std::string(1 << 20, 'x') + "\nleft over\n").status);
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ(prompts, slurp(dir / "stdout"));
  EXPECT_EQ("", slurp(viewer_input));
}

// Whoever reads the program's stderr to its end (a pipe: `2>&1 | tee`, a captured run) gets to
// it without waiting for the viewer, which still has the picture; in a file, the viewer's own
// errors still reach the user.
TEST_F(EndToEnd, NobodyWaitsForTheViewerWhoCapturesStderr) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX pipes and a POSIX script as the viewer";
#else
  // The viewer holds on until the test lets it go: a caller that waited for it would return
  // only after it finished. It gives up after 30 s, so that such a run still ends.
  const fs::path release = dir / "release";
  viewer->run_first("echo from the viewer >&2; k=0; while [ ! -e '" + release.string() +
                    "' ] && [ $k -lt 300 ]; do sleep 0.1; k=$((k + 1)); done");
  const fs::path captured = dir / "captured";
  const struct {
    const char* name;
    const char* shell;  // $out: where it goes; "$@": the program
    bool viewer_heard;
  } cases[] = {
      {"both streams through a pipe", "\"$@\" 2>&1 | cat > \"$out\"", false},
      {"stderr alone through a pipe", "\"$@\" 2>&1 >/dev/null | cat > \"$out\"", false},
      {"stderr in a file", "\"$@\" 2> \"$out\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(release);
    std::ofstream(dir / "stdin") << "regular\n16\n";
    program_run how = program({});
    how.command = {
        "/bin/sh",       "-c", std::string("out=$1; shift; ") + c.shell, "sh", captured.string(),
        WORLDGEN_COMMAND};
    const program_status status = run_program(how);
    EXPECT_EQ(0, status.exit_code);
    // The viewer was started before the run returned (its mark may land a moment after), and
    // it was still held when the run returned.
    ASSERT_TRUE(appears(viewer->started())) << "no viewer was started";
    EXPECT_FALSE(fs::exists(viewer->finished())) << "the run returned only after the viewer ended";
    std::ofstream(release).close();
    ASSERT_TRUE(appears(viewer->finished()));
    EXPECT_EQ(c.viewer_heard, slurp(captured).find("from the viewer") != std::string::npos)
        << slurp(captured);
    for (const fs::path& mark : {viewer->started(), viewer->finished()}) fs::remove(mark);
  }
#endif
}

#ifndef _WIN32
// Whether the program `id` has a file open in `folder` (Linux: a file with no name yet shows as
// the folder's "#<inode> (deleted)"), or where that cannot be seen, whether a file is there.
bool writes_into(long long id, const fs::path& folder) {
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(id) + "/fd";
  if (!fs::is_directory(descriptors, error)) return !fs::is_empty(folder, error);
  for (const auto& entry : fs::directory_iterator(descriptors, error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.parent_path() == folder) return true;
  }
  return false;
}

// Where the program makes its picture file named from the start, as where the system offers no
// file without a name (Linux with its own /proc/<pid>/fd hidden, in a mount namespace of its
// own: exec keeps the shell's pid), or an empty command where that cannot be arranged. Only that
// folder is hidden: the sanitizers read the rest of /proc, the leak check at exit among them.
std::vector<std::string> without_unnamed_files(std::vector<std::string> command) {
#if defined(__linux__) && !defined(WORLDGEN_EMULATED)
  if (!fs::exists("/usr/bin/unshare")) return {};
  const int works =
      std::system("/usr/bin/unshare -m sh -c 'mount -t tmpfs none /proc/$$/fd' 2>/dev/null");
  if (works != 0) return {};
  command.insert(command.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                   "mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$@\""});
  return command;
#else
  (void)command;
  return {};
#endif
}
#endif

// Whatever ends the run while the picture is written (at a random point of the write) leaves
// nothing in the temporary folder and shows nothing, and the signal ends the run as it would any
// program: SIGKILL and the other signals no handler can stop included, where the picture has no
// name until complete. Where it is named from the start, every signal that can be caught
// removes it. A run started with SIGHUP ignored (nohup) goes on through a hang-up and shows its
// picture.
TEST_F(EndToEnd, AnyDeathDuringTheWriteLeavesNoFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX signals";
#else
  const std::vector<std::string> named_from_start = without_unnamed_files({WORLDGEN_COMMAND});
  if (named_from_start.empty())
    std::cout << "skipped the cases of a file named from the start: cannot hide /proc here\n";
  const struct {
    int signal;
    bool ignored;           // the run was started ignoring it
    bool named_from_start;  // where the system offers no file without a name
  } cases[] = {
      {SIGKILL, false, false}, {SIGXCPU, false, false},  {SIGTERM, false, false},
      {SIGUSR1, false, false}, {SIGINT, false, true},    {SIGTERM, false, true},
      {SIGHUP, false, true},   {SIGQUIT, false, true},   {SIGXCPU, false, true},
      {SIGALRM, false, true},  {SIGVTALRM, false, true}, {SIGPROF, false, true},
      {SIGUSR1, false, true},  {SIGUSR2, false, true},   {SIGHUP, true, false},
      {SIGHUP, true, true},
  };
  std::mt19937 random{std::random_device{}()};
  for (const auto& c : cases) {
    const int interruption = c.signal;
    SCOPED_TRACE(testing::Message() << "signal " << interruption << (c.ignored ? ", ignored" : "")
                                    << (c.named_from_start ? ", named from the start" : ""));
    if (c.named_from_start && named_from_start.empty()) continue;
#ifndef __linux__
    // Here every picture file is named from the start: no handler can stop SIGKILL.
    if (interruption == SIGKILL) continue;
#endif
    fs::remove(shown());
    for (const fs::path& file : pictures_left()) fs::remove(file);  // a failed case's
      // Random colours are the slowest to write (half a second and more at 6000); under an
      // emulator everything is slower.
#ifdef WORLDGEN_EMULATED
    std::ofstream(dir / "stdin") << "Random\n1500\n";
#else
    std::ofstream(dir / "stdin") << "Random\n6000\n";
#endif
    program_run how = program({});
    if (c.named_from_start) how.command = named_from_start;
    if (c.ignored) how.ignored_signals = {interruption};
    const started_program started = start_program(how);
    // A run that ends first never made it.
    bool writing = false;
    for (int k = 0; k < 120000 && !writing && !has_ended(started); ++k) {
      writing = writes_into(started.id, dir / "tmp");
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Somewhere in the first part of the write, which takes a tenth of a second and more.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 50)(random)));
    send_signal(started, writing ? interruption : SIGKILL);
    const program_status status = wait_for(started);
    ran(status, dir / "tmp");
    ASSERT_TRUE(writing) << "the picture file was never written; " << status.exit_code << ": "
                         << slurp(dir / "stderr");
    if (c.ignored) {
      EXPECT_EQ(0, status.signal);
      EXPECT_EQ(0, status.exit_code);
      EXPECT_TRUE(wait_for_shown());
      for (const fs::path& file : pictures_left()) fs::remove(file);
      continue;
    }
    EXPECT_EQ(interruption, status.signal) << "exit code " << status.exit_code;
    EXPECT_TRUE(pictures_left().empty());
    EXPECT_FALSE(fs::exists(shown()));
  }
#endif
}

// A run ended at once while the picture is written (taskkill /f, a crash, a closed console
// past its grace) leaves nothing: the system removes the unfinished file with its handle. The
// ends fall at random points of the write, as long as it takes here; one that falls after it
// may leave the complete picture, or the viewer may show it, but never a part of one.
TEST_F(EndToEnd, ARunEndedAtOnceWhileWritingLeavesNoPartialFile) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows' ending; POSIX signals are AnInterruptedWriteLeavesNoFile's";
#else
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
  for (const fs::path& file : pictures_left()) fs::remove(file);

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
#endif
}

// Started as the only program of a terminal that closes when it ends (xterm -e, a menu entry
// with Terminal=true, a tmux pane): the terminal hangs up the moment the program has handed
// the picture over, and the viewer, which takes a moment to start, must still show it.
TEST_F(EndToEnd, TheViewerOutlivesATerminalThatClosesWithTheProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX pseudo-terminals";
#else
  viewer->run_first("sleep 1");
  std::string screen;
  const program_status status = run_in_terminal(program({}), "regular\n32\n", screen);
  ran(status, dir / "tmp");
  EXPECT_EQ(0, status.signal);
  EXPECT_EQ(0, status.exit_code) << screen;
  EXPECT_NE(std::string::npos, screen.find("How big would you like your world (in px)?")) << screen;
  EXPECT_TRUE(wait_for_shown()) << "the viewer did not outlive the terminal";
#endif
}

#if !defined(_WIN32) && !defined(WORLDGEN_EMULATED)
// The argument vector of a desktop entry's Exec line: its string escapes, then its words, where
// a word in double quotes keeps its blanks and \", \`, \$ and \\ stand for the character.
std::vector<std::string> desktop_exec(const fs::path& entry) {
  std::ifstream in(entry);
  std::string line;
  while (std::getline(in, line) && line.rfind("Exec=", 0) != 0) {
  }
  std::string value;
  for (std::size_t k = 5; k < line.size(); ++k) {
    if (line[k] == '\\' && k + 1 < line.size()) {
      const char next = line[++k];
      value += next == 's'   ? ' '
               : next == 'n' ? '\n'
               : next == 't' ? '\t'
               : next == 'r' ? '\r'
                             : next;
      if (next == '\\') value += '\\';  // a backslash for the quoting below
      continue;
    }
    value += line[k];
  }
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (std::size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    if (quoted && c == '\\' && k + 1 < value.size()) {
      word += value[++k];
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}
#endif

// Started from its menu entry as a desktop starts it: the entry's command as installed, as the
// only program of a terminal that closes when it ends. After a failure the report stays on the
// screen until Enter; after a success the terminal closes at once.
TEST_F(EndToEnd, TheMenuEntryKeepsAFailureOnScreenUntilEnter) {
#if defined(_WIN32)
  GTEST_SKIP() << "the menu entry is a desktop entry of the POSIX desktops";
#elif defined(WORLDGEN_EMULATED)
  GTEST_SKIP() << "the installed program would need the emulator";
#else
  const fs::path prefix = dir / "prefix";
  program_run install;
  install.command = {WORLDGEN_INSTALL_COMMAND, "--prefix", prefix.string()};
  install.environment = current_environment();
  install.out = dir / "install.out";
  install.err = dir / "install.err";
  ASSERT_EQ(0, run_program(install).exit_code) << slurp(dir / "install.err");
  std::vector<std::string> exec = desktop_exec(prefix / WORLDGEN_DESKTOP_ENTRY);
  ASSERT_FALSE(exec.empty());
  // Looked up on PATH, as the desktop does, with the installed program first on it.
  std::vector<std::string> environment = viewer->environment(dir / "tmp");
  for (std::string& entry : environment)
    if (entry.rfind("PATH=", 0) == 0)
      entry = "PATH=" + (prefix / "bin").string() + ":" + entry.substr(5);
  if (exec[0].find('/') == std::string::npos) {
    for (const char* folder : {"/usr/bin/", "/bin/"})
      if (fs::exists(folder + exec[0])) {
        exec[0] = folder + exec[0];
        break;
      }
  }
  const struct {
    const char* typed;
    bool fails;
  } cases[] = {{"regular\n64px\n", true}, {"regular\n16\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    fs::remove(shown());
    program_run how = program({});
    how.command = exec;
    how.environment = environment;
    std::string screen;
    std::size_t typed_steps = 0;
    const program_status status = run_in_terminal(
        how, {{"", c.typed}, {"Press Enter to close.", "\n"}}, screen, &typed_steps);
    ran(status, {});
    EXPECT_EQ(0, status.signal);
    const std::size_t report = screen.find("worldgen: the world size must be a whole number");
    if (c.fails) {
      EXPECT_NE(0, status.exit_code);
      ASSERT_NE(std::string::npos, report) << screen;
      EXPECT_LT(report, screen.find("Press Enter to close.")) << screen;
      EXPECT_EQ(2u, typed_steps) << "the terminal closed before Enter: " << screen;
    } else {
      EXPECT_EQ(0, status.exit_code) << screen;
      EXPECT_EQ(std::string::npos, screen.find("Press Enter")) << screen;
      EXPECT_EQ(1u, typed_steps);
      EXPECT_TRUE(wait_for_shown());
    }
  }
#endif
}

// Ctrl-D at a question on a terminal: the report starts a line of its own instead of running
// on after the question; it is still one line.
TEST_F(EndToEnd, InputEndingAtAQuestionOnATerminalReportsOnALineOfItsOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX pseudo-terminals";
#else
  const struct {
    const char* typed;
    const char* question;
  } cases[] = {{"\x04", "colours)  "}, {"lava\n\x04", "(in px)?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    std::string screen;
    const program_status status = run_in_terminal(program({}), c.typed, screen);
    EXPECT_EQ(1, status.exit_code);
    const std::size_t report = screen.find("worldgen: ");
    ASSERT_NE(std::string::npos, report) << screen;
    EXPECT_EQ(std::string(c.question) + "\r\n",
              screen.substr(report - std::strlen(c.question) - 2, std::strlen(c.question) + 2))
        << screen;
    EXPECT_EQ(screen.size() - 1, screen.find('\n', report)) << "one line: " << screen;
  }
#endif
}

// Names an attacker might plant in the shared temporary directory are never followed.
TEST_F(EndToEnd, PlantedLinksAreNeitherFollowedNorReplaced) {
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  std::vector<fs::path> planted;
  for (const char* name :
       {"worldgen-XXXXXX.png", "worldgen.png", "world.png", "worldgen-000000.png"}) {
    planted.push_back(dir / "tmp" / name);
#ifdef _WIN32
    // A symbolic link needs a privilege on Windows, and wine reports one made without making
    // it: a hard link, which anyone may make, stands in where none appears.
    std::error_code refused;
    fs::create_symlink(victim, planted.back(), refused);
    if (!fs::is_symlink(planted.back())) fs::create_hard_link(victim, planted.back());
#else
    fs::create_symlink(victim, planted.back());
#endif
  }
  ASSERT_EQ(0, run("regular\n32\n").status);
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ("precious", slurp(victim));
  std::vector<fs::path> created;
  for (const fs::path& file : pictures_left()) {
    if (std::find(planted.begin(), planted.end(), file) != planted.end()) {
      EXPECT_EQ("precious", slurp(file));
#ifndef _WIN32
      EXPECT_TRUE(fs::is_symlink(file));
#endif
      continue;
    }
    created.push_back(file);
  }
  ASSERT_EQ(1u, created.size());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(created[0])));
#ifndef _WIN32  // Windows keeps access in lists, not in these bits
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(created[0]).permissions() & fs::perms::all);
#endif
}

}  // namespace
