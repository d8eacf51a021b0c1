// The stand-in image viewer of the end-to-end tests on Windows: copies the picture it is handed
// to the path in WORLDGEN_TEST_SHOWN, through a temporary name so that the test never sees half
// a file, after writing the path it was handed beside it, with ".path" added. It marks its start
// (".started", holding how it was started) and its end (".finished") there too, each renamed
// into place when written: a mark the test sees is closed already, so the test can read it and
// remove it at once (Windows refuses to remove a file another program holds open).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void mark(const std::string& path, const char* text) {
  std::ofstream(path + ".part", std::ios::binary) << text;
  std::error_code ignored;
  std::filesystem::rename(path + ".part", path, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  const char* shown = std::getenv("WORLDGEN_TEST_SHOWN");
  if (argc < 2 || shown == nullptr) return 2;
  const std::filesystem::path target = shown, part = target.string() + ".part";
  mark(target.string() + ".started", argv[0]);
  std::ofstream(target.string() + ".path", std::ios::binary) << argv[1];
  std::error_code error;
  std::filesystem::copy_file(argv[1], part, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (!error) std::filesystem::rename(part, target, error);
  mark(target.string() + ".finished", "");
  return error ? 1 : 0;
}
