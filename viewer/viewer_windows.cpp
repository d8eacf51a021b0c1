// shellapi.h and shlwapi.h need windows.h before them.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
// clang-format on
#include <objbase.h>

#include <stdexcept>
#include <string>

#include "common/windows_error.h"
#include "viewer/viewer.h"

namespace {

// The reason for what ShellExecuteEx left in hInstApp, its documented account of a failure
// (the last error it leaves is not always about the hand-off: wine leaves what its attempt to
// run the picture itself met); 0 for a result it does not document.
DWORD error_of_shell_result(INT_PTR result) {
  switch (result) {
    case 0:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ERROR_BAD_FORMAT:
      return ERROR_BAD_FORMAT;
    case SE_ERR_FNF:
      return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
      return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
      return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_MOD_NOT_FOUND;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    default:
      return 0;
  }
}

// The program registered to open the picture, as " C:\...\viewer.exe", or "" when the system
// names none: the report then says what failed rather than who. A program that is missing is
// named only in its command line, as its first word.
std::string registered_viewer(const std::filesystem::path& picture) {
  const auto query = [&](ASSOCSTR what) {
    std::wstring text(MAX_PATH * 4, L'\0');
    DWORD size = static_cast<DWORD>(text.size());
    if (AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, what, picture.extension().c_str(), L"open",
                          text.data(), &size) != S_OK)
      return std::wstring();
    text.resize(text.find(L'\0'));
    return text;
  };
  std::wstring program = query(ASSOCSTR_EXECUTABLE);
  if (program.empty()) {
    const std::wstring command = query(ASSOCSTR_COMMAND);
    const bool quoted = !command.empty() && command.front() == L'"';
    program = command.substr(quoted ? 1 : 0, command.find(quoted ? L'"' : L' ', 1) - quoted);
  }
  return program.empty() ? "" : " " + std::filesystem::path(program).string();
}

}  // namespace

void show_picture(private_file file) {
  // The picture is someone else's before the viewer starts (the viewer's, or the user's to
  // open if none does): nothing after this can remove it from under a viewer.
  const std::filesystem::path picture = file.hand_on();
  // The viewer gets neither the rest of our input nor our output, should the shell hand it
  // handles: whoever reads this program's output must not wait for the viewer to close. Nor
  // our stderr where that is a pipe, which a caller capturing it reads to its end; on a
  // console or in a file, the viewer's own errors still reach the user.
  for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    if (const HANDLE handle = GetStdHandle(stream);
        handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        (stream != STD_ERROR_HANDLE || GetFileType(handle) == FILE_TYPE_PIPE))
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  // ShellExecuteEx may hand the file to a handler that uses COM; its documentation asks
  // callers to initialise COM first, and to undo it after, where this call did initialise it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // No dialog for a failure (the report says it), and the hand-off complete before this
  // program, which ends right after, returns.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.lpVerb = L"open";
  request.lpFile = picture.c_str();
  request.nShow = SW_SHOWNORMAL;
  SetLastError(ERROR_SUCCESS);
  const bool started = ShellExecuteExW(&request);
  const DWORD last_error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (started) return;
  DWORD error = error_of_shell_result(reinterpret_cast<INT_PTR>(request.hInstApp));
  if (error == 0) error = last_error != ERROR_SUCCESS ? last_error : ERROR_GEN_FAILURE;
  throw std::runtime_error("cannot start the image viewer" + registered_viewer(picture) + ": " +
                           windows_error_text(error) + "; the picture is at " + picture.string());
}
