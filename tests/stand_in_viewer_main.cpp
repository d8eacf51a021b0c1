// The stand-in image viewer of the end-to-end tests on Windows: copies the picture it is handed
// to the path in WORLDGEN_TEST_SHOWN, through a temporary name so that the test never sees half
// a file.

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  const char* shown = std::getenv("WORLDGEN_TEST_SHOWN");
  if (argc < 2 || shown == nullptr) return 2;
  const std::filesystem::path target = shown, part = target.string() + ".part";
  std::error_code error;
  std::filesystem::copy_file(argv[1], part, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (!error) std::filesystem::rename(part, target, error);
  return error ? 1 : 0;
}
