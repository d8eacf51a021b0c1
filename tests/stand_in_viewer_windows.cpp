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
const wchar_t* const file_type = L"worldgen.e2e.png";

// Where file types are registered: the user's own classes on Windows; wine's classes root does
// not show the user's, so there the machine's.
struct classes {
  HKEY root;
  std::wstring prefix;
};
const classes user_classes{HKEY_CURRENT_USER, L"Software\\Classes\\"};
const classes all_classes{HKEY_CLASSES_ROOT, L""};
const classes* registered = nullptr;
std::wstring previous_type;  // the .png key's default value before the test
bool had_previous = false;

bool get_default_value(const classes& where, const std::wstring& key, std::wstring& value) {
  wchar_t buffer[512];
  DWORD size = sizeof buffer;
  if (RegGetValueW(where.root, (where.prefix + key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                   buffer, &size) != ERROR_SUCCESS)
    return false;
  value = buffer;
  return true;
}

void set_default_value(const classes& where, const std::wstring& key, const std::wstring& value) {
  HKEY handle;
  if (RegCreateKeyExW(where.root, (where.prefix + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &handle, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot register the stand-in viewer");
  RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

// Registers `command` as what opens .png files, where the shell will look for it.
void register_command(const std::wstring& command) {
  for (const classes* where : {&user_classes, &all_classes}) {
    if (registered != where) {
      remove_stand_in_viewer();
      had_previous = get_default_value(*where, L".png", previous_type);
      registered = where;
    }
    set_default_value(*where, std::wstring(file_type) + L"\\shell\\open\\command", command);
    set_default_value(*where, L".png", file_type);
    std::wstring seen;
    if (get_default_value(all_classes, L".png", seen) && seen == file_type) return;
  }
  remove_stand_in_viewer();
  throw std::runtime_error("cannot register the stand-in viewer");
}

}  // namespace

bool install_stand_in_viewer(const fs::path&, const fs::path&, bool working, const std::string&) {
  if (working) {
    register_command(L"\"" + fs::path(STAND_IN_VIEWER).wstring() + L"\" \"%1\"");
    return true;
  }
  // No handler at all (a file type without one still gets opened by something under wine);
  // where the system has a handler of its own, no viewer cannot be arranged.
  remove_stand_in_viewer();
  std::wstring seen;
  return !get_default_value(all_classes, L".png", seen);
}

void remove_stand_in_viewer() {
  if (registered == nullptr) return;
  RegDeleteTreeW(registered->root, (registered->prefix + file_type).c_str());
  if (had_previous) {
    set_default_value(*registered, L".png", previous_type);
  } else {
    RegDeleteKeyW(registered->root, (registered->prefix + L".png").c_str());
  }
  registered = nullptr;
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
