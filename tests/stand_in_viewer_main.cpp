// The stand-in image viewer of the end-to-end tests on Windows: copies the picture it is handed
// to the path in WORLDGEN_TEST_SHOWN, through a temporary name so that the test never sees half
// a file, after writing the path it was handed beside it, with ".path" added. It marks its start
// (".started", holding how it was started) and its end (".finished") there too.

#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const char* shown = std::getenv("WORLDGEN_TEST_SHOWN");
  if (argc < 2 || shown == nullptr) return 2;
  const std::filesystem::path target = shown, part = target.string() + ".part";
  std::ofstream(target.string() + ".started", std::ios::binary) << argv[0];
  std::ofstream(target.string() + ".path", std::ios::binary) << argv[1];
  std::error_code error;
  std::filesystem::copy_file(argv[1], part, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (!error) std::filesystem::rename(part, target, error);
  std::ofstream(target.string() + ".finished", std::ios::binary);
  return error ? 1 : 0;
}
