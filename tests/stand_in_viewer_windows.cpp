#include <windows.h>

#include <iostream>
#include <stdexcept>

#include "tests/run_program.h"
#include "tests/stand_in_viewer.h"

namespace fs = std::filesystem;

namespace {

// Our own file type, so that removing it restores whatever the user had.
const wchar_t* const file_type = L"worldgen.e2e.png";

// Where file types are registered: the user's own classes; on wine, whose classes root does
// not show the user's, the (emulated) machine's. Never the machine's on Windows itself: a test
// that crashes there must not leave the machine's association changed.
struct classes {
  HKEY root;
  std::wstring prefix;
};

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const classes& where_registered() {
  static const classes where = [] {
    if (!under_wine()) return classes{HKEY_CURRENT_USER, L"Software\\Classes\\"};
    std::cout << "stand-in viewer: wine's classes root does not show the current user's, so the"
                 " .png handler is registered for the emulated machine\n";
    return classes{HKEY_CLASSES_ROOT, L""};
  }();
  return where;
}

bool get_default_value(HKEY root, const std::wstring& key, std::wstring& value) {
  wchar_t buffer[512];
  DWORD size = sizeof buffer;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return false;
  value = buffer;
  return true;
}

void set_default_value(const std::wstring& key, const std::wstring& value) {
  const classes& where = where_registered();
  HKEY handle;
  if (RegCreateKeyExW(where.root, (where.prefix + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &handle, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot register the stand-in viewer");
  RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

// What the .png key said before the test changed it, to restore.
struct previous_association {
  bool saved = false, had = false;
  std::wstring type;
};
previous_association previous;

void unregister() {
  if (!previous.saved) return;
  const classes& where = where_registered();
  RegDeleteTreeW(where.root, (where.prefix + file_type).c_str());
  if (previous.had) {
    set_default_value(L".png", previous.type);
  } else {
    RegDeleteKeyW(where.root, (where.prefix + L".png").c_str());
  }
  previous = {};
}

}  // namespace

stand_in_viewer::stand_in_viewer(const fs::path& bin, const fs::path& shown)
    : bin_(bin), shown_(shown) {
  install();
}

stand_in_viewer::~stand_in_viewer() { unregister(); }

void stand_in_viewer::run_first(const std::string&) {}

void stand_in_viewer::install() {
  const classes& where = where_registered();
  if (!previous.saved) {
    previous.had = get_default_value(where.root, where.prefix + L".png", previous.type);
    previous.saved = true;
  }
  set_default_value(std::wstring(file_type) + L"\\shell\\open\\command",
                    L"\"" + fs::path(STAND_IN_VIEWER).wstring() + L"\" \"%1\"");
  set_default_value(L".png", file_type);
  std::wstring seen;
  if (!get_default_value(HKEY_CLASSES_ROOT, L".png", seen) || seen != file_type) {
    unregister();
    throw std::runtime_error("the stand-in viewer's registration does not show");
  }
  present_ = true;
}

// No handler at all (a file type without one still gets opened by something under wine);
// where the system has a handler of its own, no viewer cannot be arranged.
bool stand_in_viewer::take_away() {
  unregister();
  present_ = false;
  std::wstring seen;
  return !get_default_value(HKEY_CLASSES_ROOT, L".png", seen);
}

void stand_in_viewer::put_back() { install(); }

void stand_in_viewer::register_instead(const fs::path& program) {
  install();
  set_default_value(std::wstring(file_type) + L"\\shell\\open\\command",
                    L"\"" + program.wstring() + L"\" \"%1\"");
  present_ = false;
}

bool stand_in_viewer::started_the_stand_in() const { return fs::exists(started()); }

std::vector<std::string> stand_in_viewer::environment(const fs::path& tmp) const {
  std::vector<std::string> entries;
  for (const std::string& entry : current_environment()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (_stricmp(name.c_str(), "TMP") != 0 && _stricmp(name.c_str(), "TEMP") != 0)
      entries.push_back(entry);
  }
  entries.push_back("TMP=" + tmp.string());
  entries.push_back("TEMP=" + tmp.string());
  entries.push_back("WORLDGEN_TEST_SHOWN=" + shown_.string());
  return entries;
}
