#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/system_error.h"
#include "common/windows_error.h"
#include "picture/private_file.h"

// The file is created with its deletion already pending: the system removes it when its one
// handle closes, however the run ends (a failure, Ctrl+C, a closed console, taskkill, a crash),
// so no handler is needed and none could do better. finish() cancels the deletion once every
// byte is written, so only a complete picture ever stays under its name.

namespace {

// Where GetTempPathW finds the folder, for the report: the first of TMP and TEMP that is set.
std::string folder_variable() {
  for (const wchar_t* name : {L"TMP", L"TEMP"})
    if (GetEnvironmentVariableW(name, nullptr, 0) > 1)
      return std::string(" (") + (name[1] == L'M' ? "TMP" : "TEMP") + ")";
  return "";
}

// The user's temporary folder, absolute, so that the path handed to the viewer is always the
// same file.
std::filesystem::path temporary_folder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0)
      fail_with_windows_error("cannot find the temporary folder" + folder_variable(),
                              GetLastError());
    const bool whole = length < folder.size();
    folder.resize(whole ? length : length + 1);
    if (whole) break;
  }
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ignored);
  if (absolute.empty()) absolute = folder;
  // Without the separator GetTempPathW ends it with, but never as far as a bare drive.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

// Only the user who runs the program may open the file, whatever the folder would let others
// do (TMP may name a shared folder): an access list of that user alone, not inherited.
struct owner_only {
  std::vector<std::uint64_t> user, list;  // TOKEN_USER and ACL, suitably aligned
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
};

// 0, or the error that kept it from being made.
DWORD make_owner_only(owner_only& access) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  access.user.resize(size / sizeof(std::uint64_t) + 1);
  const BOOL got = GetTokenInformation(token, TokenUser, access.user.data(),
                                       static_cast<DWORD>(access.user.size() * 8), &size);
  const DWORD token_error = GetLastError();
  CloseHandle(token);
  if (!got) return token_error;
  const PSID user = reinterpret_cast<const TOKEN_USER*>(access.user.data())->User.Sid;
  const DWORD list_size =
      static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user));
  access.list.resize(list_size / sizeof(std::uint64_t) + 1);
  const auto list = reinterpret_cast<ACL*>(access.list.data());
  if (!InitializeAcl(list, list_size, ACL_REVISION) ||
      !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&access.descriptor, TRUE, list, FALSE) ||
      !SetSecurityDescriptorControl(&access.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return GetLastError();
  access.attributes = {sizeof access.attributes, &access.descriptor, FALSE};
  return 0;
}

// True: the system removes the file when its handle closes; false: it stays.
bool remove_on_close(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

private_file::private_file(const char* suffix) {
  const std::filesystem::path directory = temporary_folder();
  const std::string where = directory.string() + folder_variable();
  owner_only access;
  if (const DWORD error = make_owner_only(access))
    fail_with_windows_error("cannot create a picture file in " + where, error);
  std::random_device device;  // the system's random numbers on MinGW and MSVC alike
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path name =
        directory / ("worldgen-" + std::to_string(device()) + std::to_string(device()) + suffix);
    // CREATE_NEW never opens what is there already, a link or reparse point included, and
    // FILE_FLAG_OPEN_REPARSE_POINT would not follow one if it could. Unshared while open.
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, &access.attributes, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      fail_with_windows_error("cannot create a picture file in " + where, error);
    }
    if (!remove_on_close(file, true)) {
      // Deleting by name is the same request, so it fails alike; tried all the same.
      const DWORD error = GetLastError();
      CloseHandle(file);
      DeleteFileW(name.c_str());
      fail_with_windows_error("cannot create a picture file in " + where, error);
    }
    // From here on every way out closes the handle, and with it the file goes.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      const int error = errno;
      CloseHandle(file);
      fail_with_system_error("cannot open the picture file " + name.string(), error);
    }
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
      const int error = errno;
      _close(fd);
      fail_with_system_error("cannot open the picture file " + name.string(), error);
    }
    path_ = name;
    return;
  }
  fail_with_windows_error("cannot create a picture file in " + where, ERROR_FILE_EXISTS);
}

private_file::~private_file() {
  if (!ours_) return;
  if (stream_ != nullptr) {
    std::fclose(stream_);  // unfinished: closing removes it
    return;
  }
  DeleteFileW(path_.c_str());  // finished, then a failure before it was handed on
}

void private_file::finish() {
  std::FILE* const stream = stream_;
  stream_ = nullptr;
  if (std::fflush(stream) != 0) {
    const int error = errno;
    std::fclose(stream);
    fail_with_system_error("cannot write the picture file " + path_.string(), error);
  }
  if (!remove_on_close(handle_of(stream), false)) {
    const DWORD error = GetLastError();
    std::fclose(stream);
    fail_with_windows_error("cannot keep the picture file " + path_.string(), error);
  }
  if (std::fclose(stream) != 0)
    fail_with_system_error("cannot write the picture file " + path_.string(), errno);
}

std::filesystem::path private_file::hand_on() {
  if (ours_ && stream_ != nullptr) {
    // Given away unfinished: it is the taker's to keep now, not the system's to remove.
    remove_on_close(handle_of(stream_), false);
    std::fclose(stream_);
  }
  stream_ = nullptr;
  ours_ = false;
  return path_;
}

folder_room private_file::room() const {
  folder_room room{path_.parent_path(), {}, false};
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(room.folder.c_str(), &available, nullptr, nullptr))
    room.free_bytes = available.QuadPart;
  return room;
}

// A file's room on a disk here is taken as it is written, as before.
void private_file::reserve(std::uint64_t) {}
