/*
 * Writes two shell scripts under the viewer's name, one in the bin folder and one in a sibling
 * folder ending in "-later", and builds the PATH that leads to them. Taking the viewer away
 * changes both the folder and the PATH, so environment() must be asked for again after take_away()
 * or put_back().
 */
#include <fstream>

#include "picture/viewer_posix.h"
#include "tests/stand_in_viewer.h"

namespace fs = std::filesystem;

namespace {

// Named as the program looks the viewer up.
constexpr const char* viewer_name = desktop_viewer;

}  // namespace

stand_in_viewer::stand_in_viewer(const fs::path& bin, const fs::path& shown)
    : bin_(bin), later_(bin.string() + "-later"), shown_(shown) {
  install();
}

stand_in_viewer::~stand_in_viewer() {
  // Errors are dropped: a destructor must not throw, and the script may already be gone.
  std::error_code ignored;
  fs::remove(bin_ / viewer_name, ignored);
  fs::remove(later_ / viewer_name, ignored);
}

void stand_in_viewer::run_first(const std::string& commands) {
  first_ = commands;
  install();
}

bool stand_in_viewer::take_away() {
  fs::remove(bin_ / viewer_name);
  present_ = false;
  return true;
}

void stand_in_viewer::put_back() { install(); }

void stand_in_viewer::install() {
  fs::create_directories(bin_);
  const fs::path script = bin_ / viewer_name;
  // In the same folder as the final picture, so that mv is a plain rename.
  const std::string part = (shown_.parent_path() / "shown.part").string();
  // The commands of run_first come after the start mark. A failed cp skips the mv, yet the end
  // mark is still written.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$0\" > \"" << started().string() << "\"\n"
                        << first_ << "\nprintf '%s' \"$1\" > \"" << shown_.string() << ".path\"\n"
                        << "cp \"$1\" \"" << part << "\" && mv \"" << part << "\" \""
                        << shown_.string() << "\"\n: > \"" << finished().string() << "\"\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(later_);
  const fs::path later = later_ / viewer_name;
  std::ofstream(later) << "#!/bin/sh\nprintf '%s' \"$0\" > \"" << started().string() << "\"\n: > \""
                       << finished().string() << "\"\n";
  fs::permissions(later, fs::perms::owner_all);
  present_ = true;
}

// Compares the files themselves, not the spelling of their paths; a missing mark or script gives
// false.
bool stand_in_viewer::started_the_stand_in() const {
  std::ifstream marked(started());
  std::string program;
  std::getline(marked, program);
  std::error_code error;
  return fs::equivalent(program, bin_ / viewer_name, error);
}

std::vector<std::string> stand_in_viewer::environment(const fs::path& tmp) const {
  // Without a viewer, PATH holds nothing that could open a picture.
  return {"PATH=" + bin_.string() + (present_ ? ":/usr/bin:/bin:" + later_.string() : ""),
          "TMPDIR=" + tmp.string()};
}
