#ifndef NOMINMAX  // MinGW's headers may define it already
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>

#include "tests/run_program.h"
#include "tests/stand_in_viewer.h"

namespace fs = std::filesystem;

namespace {

// Our own file type, so that removing it restores whatever the user had.
const wchar_t* const file_type = L"Software\\Classes\\worldgen.e2e.png";
const wchar_t* const extension = L"Software\\Classes\\.png";
std::wstring previous_type;  // the .png key's default value before the test
bool had_previous = false;

void set_default_value(const wchar_t* key, const std::wstring& value) {
  HKEY handle;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot write the registry");
  RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

}  // namespace

void install_stand_in_viewer(const fs::path& bin, const fs::path&, bool working) {
  if (!had_previous) {
    wchar_t value[512];
    DWORD size = sizeof value;
    had_previous = RegGetValueW(HKEY_CURRENT_USER, extension, nullptr, RRF_RT_REG_SZ, nullptr,
                                value, &size) == ERROR_SUCCESS;
    if (had_previous) previous_type = value;
  }
  // Not working: the handler names a program that does not exist.
  const fs::path program = working ? fs::path(STAND_IN_VIEWER) : bin / "no-such-viewer.exe";
  set_default_value((std::wstring(file_type) + L"\\shell\\open\\command").c_str(),
                    L"\"" + program.wstring() + L"\" \"%1\"");
  set_default_value(extension, L"worldgen.e2e.png");
}

void remove_stand_in_viewer() {
  RegDeleteTreeW(HKEY_CURRENT_USER, file_type);
  if (had_previous) {
    set_default_value(extension, previous_type);
  } else {
    RegDeleteKeyW(HKEY_CURRENT_USER, extension);
  }
}

std::vector<std::string> program_environment(const fs::path&, const fs::path& tmp,
                                             const fs::path& shown, bool) {
  std::vector<std::string> environment;
  for (const std::string& entry : current_environment()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (_stricmp(name.c_str(), "TMP") != 0 && _stricmp(name.c_str(), "TEMP") != 0)
      environment.push_back(entry);
  }
  environment.push_back("TMP=" + tmp.string());
  environment.push_back("TEMP=" + tmp.string());
  environment.push_back("WORLDGEN_TEST_SHOWN=" + shown.string());
  return environment;
}
