#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/system_error.h"
#include "common/windows_error.h"
#include "picture_file/private_file.h"
#include "picture_file/random_name.h"

// The file is written under a name that is not a picture's, a hidden .worldgen-<random>.part,
// created with its deletion already pending: the system removes it when its one handle closes,
// however the run ends (a failure, Ctrl+C, a closed console, taskkill, a crash), so no handler is
// needed and none could do better. finish() flushes every byte to the disk, then cancels the
// deletion and gives the part the picture's name, worldgen-<random>.png, never over a name
// already there: only a complete picture ever has a picture's name, after a power loss too.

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

// Renames the open file to `to` in its folder, never over what is there: 0, or the error
// (ERROR_ALREADY_EXISTS where the name is taken, whatever by).
DWORD rename_no_replace(HANDLE file, const std::wstring& to) {
  const std::size_t bytes = to.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + bytes) / 8 + 1);
  auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(to.begin(), to.end(), rename->FileName);  // NUL-ended: the buffer starts zeroed
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size() * 8))
             ? 0
             : GetLastError();
}

// The complete part, kept as a picture: its deletion cancelled, a name `start`<random>`suffix`
// in `folder` that was free (the part's own letters first, so that the picture shows which part it
// was), no longer hidden. Cancelled first, as a file whose deletion is pending may refuse a new
// name; where any step fails the deletion is set again, and closing removes the file. 0 with `name`
// set, or the error.
DWORD keep_as_picture(HANDLE file, const std::string& letters, const std::filesystem::path& folder,
                      const std::string& start, const char* suffix, std::filesystem::path& name) {
  if (!remove_on_close(file, false)) return GetLastError();
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error != 0; ++attempt) {
    // The folder kept as the system's own (wide) path: its name need not fit a code page.
    name = folder / (start + (attempt == 0 ? letters : random_name_part()) + suffix);
    error = rename_no_replace(file, name.wstring());
    if (error != 0 && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  FILE_BASIC_INFO plain{};  // times left as they are
  plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (error == 0 && !SetFileInformationByHandle(file, FileBasicInfo, &plain, sizeof plain))
    error = GetLastError();
  if (error != 0) remove_on_close(file, true);
  return error;
}

}  // namespace

private_file::private_file(const char* suffix) {
  const std::filesystem::path directory = temporary_folder();
  const std::string where = directory.string() + folder_variable();
  owner_only access;
  if (const DWORD error = make_owner_only(access))
    fail_with_windows_error("cannot create a picture file in " + where, error);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string letters = random_name_part();
    const std::filesystem::path part = directory / (".worldgen-" + letters + ".part");
    // CREATE_NEW never opens what is there already, a link or reparse point included, and
    // FILE_FLAG_OPEN_REPARSE_POINT would not follow one if it could. Unshared while open.
    const HANDLE file =
        CreateFileW(part.c_str(), GENERIC_WRITE | DELETE, 0, &access.attributes, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      fail_with_windows_error("cannot create a picture file in " + where, error);
    }
    if (!remove_on_close(file, true)) {
      // Deleting by name is the same request, so it fails alike; tried all the same.
      const DWORD error = GetLastError();
      CloseHandle(file);
      DeleteFileW(part.c_str());
      fail_with_windows_error("cannot create a picture file in " + where, error);
    }
    // From here on every way out closes the handle, and with it the file goes.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      const int error = errno;
      CloseHandle(file);
      fail_with_system_error("cannot open a picture file in " + where, error);
    }
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
      const int error = errno;
      _close(fd);
      fail_with_system_error("cannot open a picture file in " + where, error);
    }
    // The name to be, its random part drawn when the file is complete, as on POSIX.
    path_ = directory / (std::string("worldgen-") + random_name_placeholder + suffix);
    part_ = part;
    named_ = false;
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
  if (named_) DeleteFileW(path_.c_str());  // finished, then a failure before it was handed on
}

void private_file::finish() {
  std::FILE* const stream = stream_;
  stream_ = nullptr;
  const std::string folder = path_.parent_path().string();
  // Every byte on the disk before the picture's name is given: after a crash or a power loss as
  // well, that name shows a whole picture or nothing.
  if (std::fflush(stream) != 0) {
    const int error = errno;
    std::fclose(stream);  // unfinished: closing removes it
    fail_with_system_error("cannot write the picture file in " + folder, error);
  }
  if (!FlushFileBuffers(handle_of(stream))) {
    const DWORD error = GetLastError();
    std::fclose(stream);
    fail_with_windows_error("cannot write the picture file in " + folder, error);
  }
  const std::string pattern = path_.filename().string();
  const std::size_t random_at = pattern.rfind(random_name_placeholder);
  const std::string part = part_.filename().string();
  std::filesystem::path name;
  if (const DWORD error = keep_as_picture(
          handle_of(stream), part.substr(part.find('-') + 1, random_name_size), path_.parent_path(),
          pattern.substr(0, random_at), pattern.c_str() + random_at + random_name_size, name)) {
    std::fclose(stream);
    fail_with_windows_error("cannot name the picture file in " + folder, error);
  }
  path_ = name;
  part_.clear();
  named_ = true;
  if (std::fclose(stream) != 0)  // a late write error: the end removes the named file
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

// The system writes the file back as it sees fit; FlushFileBuffers at the end waits for it.
void private_file::start_writeback() { written_back_ = written_; }
