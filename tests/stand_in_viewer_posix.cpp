#include <fstream>

#include "tests/stand_in_viewer.h"

namespace fs = std::filesystem;

namespace {

#ifdef __APPLE__
constexpr const char* viewer_name = "open";
#else
constexpr const char* viewer_name = "xdg-open";
#endif

}  // namespace

bool install_stand_in_viewer(const fs::path& bin, const fs::path& shown, bool working,
                             const std::string& first) {
  fs::create_directories(bin);
  const fs::path script = bin / viewer_name;
  if (!working) {
    fs::remove(script);
    return true;
  }
  // Copy, then rename, so that the test never sees half a file.
  const std::string part = (shown.parent_path() / "shown.part").string();
  std::ofstream(script) << "#!/bin/sh\n"
                        << first << "\nprintf '%s' \"$1\" > \"" << shown.string() << ".path\"\n"
                        << "cp \"$1\" \"" << part << "\" && mv \"" << part << "\" \""
                        << shown.string() << "\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return true;
}

void remove_stand_in_viewer() {}

std::vector<std::string> program_environment(const fs::path& bin, const fs::path& tmp,
                                             const fs::path&, bool viewer) {
  // Without a viewer, PATH holds nothing that could open a picture.
  return {"PATH=" + bin.string() + (viewer ? ":/usr/bin:/bin" : ""), "TMPDIR=" + tmp.string()};
}
