#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/stand_in_viewer.h"
#include "viewer/viewer_posix.h"

namespace fs = std::filesystem;

namespace {

// Named as the program looks the viewer up.
constexpr const char* viewer_name = desktop_viewer;

// The script the stand-in first on PATH runs, and where it notes what it inherited (not under
// an emulator, where the script itself is first on PATH).
fs::path script_of(const fs::path& shown) { return shown.string() + ".sh"; }
#ifdef STAND_IN_VIEWER
fs::path record_of(const fs::path& shown) { return shown.string() + ".inherited"; }
#endif

}  // namespace

stand_in_viewer::stand_in_viewer(const fs::path& bin, const fs::path& shown)
    : bin_(bin), later_(bin.string() + "-later"), shown_(shown) {
  install();
}

stand_in_viewer::~stand_in_viewer() {
  std::error_code ignored;
  fs::remove(bin_ / viewer_name, ignored);
  fs::remove(later_ / viewer_name, ignored);
  fs::remove(script_of(shown_), ignored);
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

// The first one marks its start with its name in `bin`, where the program found it, whether
// that is the script itself or the program in front of it.
void stand_in_viewer::install() {
  fs::create_directories(bin_);
  const fs::path first = bin_ / viewer_name;
#ifdef STAND_IN_VIEWER
  const fs::path script = script_of(shown_);
  // Copied, not linked, so that a test may overwrite what is in `bin`; under another name
  // first, so that a viewer still starting from an earlier run never meets half a program.
  const fs::path copy = bin_.string() + "-copy";
  fs::copy_file(STAND_IN_VIEWER, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  fs::rename(copy, first);
#else
  const fs::path& script = first;
#endif
  const std::string part = (shown_.parent_path() / "shown.part").string();
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"" << first.string() << "\" > \""
                        << started().string() << "\"\n"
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

std::optional<viewer_inheritance> stand_in_viewer::inherited() const {
#ifdef STAND_IN_VIEWER
  std::ifstream noted(record_of(shown_));
  if (!noted)
    throw std::runtime_error("the stand-in viewer noted nothing in " + record_of(shown_).string());
  viewer_inheritance inheritance;
  for (std::vector<int>* list :
       {&inheritance.blocked_signals, &inheritance.ignored_signals, &inheritance.descriptors}) {
    std::string line, label;
    std::getline(noted, line);
    std::istringstream words(line);
    words >> label;
    for (int number; words >> number;) list->push_back(number);
  }
  return inheritance;
#else
  return std::nullopt;
#endif
}

std::vector<std::string> stand_in_viewer::environment(const fs::path& tmp) const {
  // Without a viewer, PATH holds nothing that could open a picture.
  return {"PATH=" + bin_.string() + (present_ ? ":/usr/bin:/bin:" + later_.string() : ""),
          "TMPDIR=" + tmp.string(), "WORLDGEN_TEST_SHOWN=" + shown_.string()};
}
