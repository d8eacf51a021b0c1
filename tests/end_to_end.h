#pragma once

// What every end-to-end test shares: the program run as a user would (replies on stdin, a
// stand-in image viewer that copies the picture it is handed, a private temporary directory),
// waiting for the viewer, and reading back what a run left.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/color.h"
#include "tests/png_reader.h"
#include "tests/run_program.h"
#include "tests/stand_in_viewer.h"

// So that a failing comparison shows the colour, not "3-byte object <41-69 E1>". In rgb's own
// namespace (the global one), where GoogleTest looks for it.
inline void PrintTo(const rgb& c, std::ostream* out) {
  *out << "rgb(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

// Both questions as the program asks them, with no reply echoed between them.
inline const std::string prompts =
    "Would you like \"lava\" or \"regular\"? (Type anything else for random colours)  "
    "How big would you like your world (in px)?";

// Built with AddressSanitizer (GCC says so one way, Clang another), whose shadow memory and
// reserved address space no memory limit can leave out.
inline constexpr bool under_address_sanitizer =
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

// The whole file; empty where there is none.
std::string slurp(const std::filesystem::path& file);

// Whether the program `id` has written its picture's rows into `folder`: a file there that it
// holds open has grown past the PNG's start (the file is made, and the start buffered, before
// any row is computed). Its size is read through the descriptor (Linux: /proc/<pid>/fd, where a
// file with no name yet is the folder's "#<inode> (deleted)"; as this process sees it, whatever
// the program's own mount namespace hides), or where descriptors cannot be seen, from the
// folder, where the picture then has a part's name from the start.
bool writes_rows_into(long long id, const std::filesystem::path& folder);

// Cell k of a decoded picture, counted row by row.
inline rgb pixel(const decoded_png& png, std::size_t k) {
  return {png.pixels[3 * k], png.pixels[3 * k + 1], png.pixels[3 * k + 2]};
}

// A failure report is exactly one line.
void expect_one_line(const std::string& err);

struct run_result {
  int status = -1;
  std::string out, err;
};

class EndToEnd : public testing::Test {
 public:
  struct options {
    bool with_viewer = true;            // else no viewer can be started
    long long memory_limit = 0;         // bytes of address space, 0 for none
    long long file_limit = 0;           // largest file the program may write, 0 for no limit
    std::filesystem::path tmpdir = {};  // the temporary directory, if not the test's own
    // Surroundings other than the test's own files: stdin, stdout (an empty path: closed) and
    // the working directory.
    std::optional<std::filesystem::path> in = {}, out = {};
    std::filesystem::path directory = {};
    // NAME=value entries in place of the environment's own of those names (the temporary
    // folder's variables, say); with any, where the picture goes is the test's to check.
    std::vector<std::string> environment = {};
    std::filesystem::path cgroup = {};  // a memory cgroup to start in (Linux), empty for none
  };

 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path shown() const { return dir / "shown.png"; }

  // Runs worldgen with `input` on stdin.
  run_result run(const std::string& input, const options& how);
  run_result run(const std::string& input) { return run(input, options{}); }

  // The run that run() makes, for a test that starts it its own way.
  program_run program(const options& how) const;

  // What wait_for_shown may expect from the run that just ended: a picture handed on only if
  // the run succeeded, and then found in `folder` (empty where the test does not know it).
  void ran(const program_status& status, const std::filesystem::path& folder);

  // Whether the stand-in viewer showed the picture of the run that just ended; a viewer other
  // than the stand-in fails the test at once, naming it.
  bool wait_for_shown() const;

  // How long a viewer may take, as a bound that only stops a hang.
  static std::chrono::steady_clock::time_point viewer_deadline();

  // Whether a file the viewer makes appears before the viewer's deadline.
  static bool appears(const std::filesystem::path& file);

  // Whether a viewer that should not have been started showed nothing.
  bool nothing_shown() const;

  // What the test's temporary directory (or `folder`) holds: the pictures a run left.
  std::vector<std::filesystem::path> pictures_left(const std::filesystem::path& folder = {}) const;

  // When a run failed part-way: one line naming `cause` (empty: where the system's words are
  // not known) and the folder it wrote in, and nothing left there or shown.
  void expect_failed_write(const run_result& r, const std::filesystem::path& folder,
                           const std::string& cause) const;

  std::filesystem::path dir;
  std::optional<stand_in_viewer> viewer;

 private:
  bool handed_on = false;
  std::filesystem::path picture_folder;
};
