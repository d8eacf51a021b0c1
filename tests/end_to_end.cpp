#include "tests/end_to_end.h"

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Whether `folder` holds a picture file of the program's making.
bool has_picture(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename().string().rfind("worldgen-", 0) == 0) return true;
  return false;
}

// The PNG's signature and header chunk: what the picture file holds before its first rows.
constexpr std::uintmax_t png_start_bytes = 8 + 25;

}  // namespace

bool writes_rows_into(long long id, const fs::path& folder) {
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(id) + "/fd";
  const bool through_descriptors = fs::is_directory(descriptors, error);
  for (fs::directory_iterator entry(through_descriptors ? descriptors : folder, error), end;
       !error && entry != end; entry.increment(error)) {
    if (through_descriptors) {
      std::error_code unreadable;
      const fs::path target = fs::read_symlink(entry->path(), unreadable);
      if (unreadable || target.parent_path() != folder) continue;
    }
    std::error_code gone;
    const std::uintmax_t size = fs::file_size(entry->path(), gone);  // the link followed
    if (!gone && size > png_start_bytes) return true;
  }
  return false;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void expect_one_line(const std::string& err) {
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

void EndToEnd::SetUp() {
  std::random_device random;
  dir = fs::temp_directory_path() / ("worldgen-e2e-" + std::to_string(random()));
  ASSERT_TRUE(fs::create_directory(dir));
  fs::create_directories(dir / "tmp");
  viewer.emplace(dir / "bin", shown());
}

void EndToEnd::TearDown() {
  viewer.reset();
  std::error_code ignored;  // a viewer may still hold a file for a moment
  fs::remove_all(dir, ignored);
}

run_result EndToEnd::run(const std::string& input, const options& how) {
  std::ofstream(dir / "stdin", std::ios::binary) << input;
  if (!how.with_viewer && !viewer->take_away()) {
    ADD_FAILURE() << "cannot take the viewer away here";
    return {};
  }
  const program_status status = run_program(program(how));
  if (!how.with_viewer) viewer->put_back();
  EXPECT_EQ(0, status.signal) << "ended by signal " << status.signal;
  ran(status, !how.environment.empty() ? fs::path()
              : how.tmpdir.empty()     ? dir / "tmp"
                                       : how.tmpdir);
  return {status.exit_code, slurp(dir / "stdout"), slurp(dir / "stderr")};
}

program_run EndToEnd::program(const options& how) const {
  program_run program;
  program.command = {WORLDGEN_COMMAND};
  program.environment = viewer->environment(how.tmpdir.empty() ? dir / "tmp" : how.tmpdir);
  for (const std::string& replacement : how.environment) {
    const std::string name = replacement.substr(0, replacement.find('=') + 1);
    for (std::string& entry : program.environment)
      if (entry.rfind(name, 0) == 0) entry = replacement;
  }
  program.in = how.in.value_or(dir / "stdin");
  program.out = how.out.value_or(dir / "stdout");
  program.err = dir / "stderr";
  program.directory = how.directory;
  program.memory_limit = how.memory_limit;
  program.file_limit = how.file_limit;
  program.cgroup = how.cgroup;
  return program;
}

void EndToEnd::ran(const program_status& status, const fs::path& folder) {
  handed_on = status.signal == 0 && status.exit_code == 0;
  picture_folder = folder;
}

// The program does not wait for the viewer: the stand-in marks when it is done, and a viewer
// other than the stand-in (a later one on PATH) fails the test at once, saying which ran. The
// stand-ins rename a whole copy into place; still, a file just renamed may not open at once
// everywhere (wine), so wait until it opens too. A run that failed, or left no picture where
// it makes them, handed nothing on: no wait then. The marks are cleared for the next run.
bool EndToEnd::wait_for_shown() const {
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

// The program does not wait for the viewer, which may take a while to start (under an
// emulator, a long while).
std::chrono::steady_clock::time_point EndToEnd::viewer_deadline() {
#ifdef WORLDGEN_EMULATED
  return std::chrono::steady_clock::now() + std::chrono::seconds(90);
#else
  return std::chrono::steady_clock::now() + std::chrono::seconds(20);
#endif
}

bool EndToEnd::appears(const fs::path& file) {
  const auto deadline = viewer_deadline();
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The program does not wait for a viewer, so give one the time a started one takes to leave
// its copy. There is no event to wait for.
bool EndToEnd::nothing_shown() const {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return !fs::exists(shown());
}

std::vector<fs::path> EndToEnd::pictures_left(const fs::path& folder) const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? dir / "tmp" : folder))
    files.push_back(entry.path());
  return files;
}

void EndToEnd::expect_failed_write(const run_result& r, const fs::path& folder,
                                   const std::string& cause) const {
  EXPECT_EQ(1, r.status);
  expect_one_line(r.err);
  EXPECT_NE(std::string::npos, r.err.find(cause)) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(folder.string())) << r.err;
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(nothing_shown());
}
