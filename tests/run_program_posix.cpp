#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/run_program.h"

extern char** environ;

started_program start_program(const program_run& run) {
  std::vector<char*> argv, envp;
  for (const std::string& word : run.command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : run.environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string in = run.in.string(), out = run.out.string(), err = run.err.string(),
                    directory = run.directory.string();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {  // the child: only async-signal-safe calls until exec
    // Opened first and moved above the standard numbers, so that a stream left closed is not
    // taken by another's file.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    int files[3] = {in.empty() ? -1 : open(in.c_str(), O_RDONLY),
                    out.empty() ? -1 : open(out.c_str(), flags, 0600),
                    err.empty() ? -1 : open(err.c_str(), flags, 0600)};
    for (int& file : files) {
      if (file < 0) continue;
      const int high = fcntl(file, F_DUPFD, 10);
      close(file);
      file = high;
    }
    for (int stream = 0; stream < 3; ++stream) {
      if (files[stream] < 0) {
        close(stream);
        continue;
      }
      dup2(files[stream], stream);
      close(files[stream]);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    // As a shell starts a program: interruptions end it, whatever this process ignores.
    for (const int interruption : {SIGINT, SIGTERM, SIGHUP}) signal(interruption, SIG_DFL);
    if (run.memory_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.memory_limit),
                         static_cast<rlim_t>(run.memory_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (run.file_limit > 0) {
      // Ignored, the signal leaves a plain write error (EFBIG), as a full disk would.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(run.file_limit), static_cast<rlim_t>(run.file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return {pid};
}

program_status wait_for(started_program program) {
  int status = 0;
  if (waitpid(static_cast<pid_t>(program.id), &status, 0) < 0)
    throw std::runtime_error("waitpid failed");
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

void send_signal(started_program program, int signal) {
  kill(static_cast<pid_t>(program.id), signal);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}
