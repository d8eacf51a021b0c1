#include <windows.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/run_program_windows.h"
#include "tests/shared_input.h"

namespace fs = std::filesystem;

namespace {

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// Shared for writing: a viewer a run started may still hold the run's streams.
HANDLE open_output(const fs::path& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
  return handle;
}

}  // namespace

std::vector<run_result> runs_sharing_input(const program_run& run, const std::string& input,
                                           shared_input through, int times,
                                           const fs::path& folder) {
  const fs::path file = folder / "shared-input";
  std::ofstream(file, std::ios::binary) << input;
  HANDLE in = INVALID_HANDLE_VALUE, writer = nullptr;
  std::thread feeding;
  if (through == shared_input::file) {
    in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
  } else {
    if (!CreatePipe(&in, &writer, &inheritable, 0)) throw std::runtime_error("no pipe");
    // Only the reading end goes to the runs: a run holding the writing end would never see the
    // input end.
    SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
    // Fed while the runs read, as a writer before them in a pipeline does; a run that leaves
    // input unread must not stop it, so it gives up when the pipe is closed.
    feeding = std::thread([writer, &input] {
      for (std::size_t done = 0; done < input.size();) {
        DWORD wrote = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 1 << 16));
        if (!WriteFile(writer, input.data() + done, size, &wrote, nullptr)) break;
        done += wrote;
      }
      CloseHandle(writer);
    });
  }
  std::wstring command_line = command_line_of(run);
  std::wstring environment = environment_block_of(run);
  std::vector<run_result> results;
  for (int k = 0; k < times; ++k) {
    const fs::path run_files = folder / ("run" + std::to_string(k));
    const HANDLE out = open_output(run_files.string() + ".out");
    const HANDLE err = open_output(run_files.string() + ".err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line;
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                       run.directory.empty() ? nullptr : run.directory.c_str(), &startup, &process);
    CloseHandle(out);
    CloseHandle(err);
    run_result r;
    if (started) {
      CloseHandle(process.hThread);
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      CloseHandle(process.hProcess);
      r.status = static_cast<int>(code);
    } else {
      ADD_FAILURE() << "cannot start " << run.command.front();
    }
    r.out = slurp(run_files.string() + ".out");
    r.err = slurp(run_files.string() + ".err");
    results.push_back(r);
  }
  CloseHandle(in);
  if (feeding.joinable()) feeding.join();
  return results;
}
