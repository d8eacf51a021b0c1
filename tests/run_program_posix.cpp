#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/run_program.h"

extern char** environ;

namespace {

// What the child does between fork and exec: only async-signal-safe calls.
struct child_setup {
  std::vector<char*> argv, envp;
  std::string in, out, err, directory, cgroup_procs;
  std::vector<passed_descriptor> passed;
  int above_passed = 3;  // above every number a passed descriptor takes

  explicit child_setup(const program_run& run)
      : in(run.in.string()),
        out(run.out.string()),
        err(run.err.string()),
        directory(run.directory.string()),
        cgroup_procs(run.cgroup.empty() ? "" : (run.cgroup / "cgroup.procs").string()),
        passed(run.passed) {
    for (const passed_descriptor& descriptor : passed)
      above_passed = std::max(above_passed, descriptor.as + 1);
    for (const std::string& word : run.command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : run.environment)
      envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  // Opened first and moved above the standard numbers, so that a stream left closed is not
  // taken by another's file.
  void open_streams() const {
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
  }

  // After the streams. Each is first moved above every number to be taken (this is the child's
  // own copy of the list), so that none taken is another's still to be passed; dup2 then
  // leaves the copy open across exec.
  void pass_descriptors() {
    for (passed_descriptor& descriptor : passed)
      descriptor.ours = fcntl(descriptor.ours, F_DUPFD_CLOEXEC, above_passed);
    for (const passed_descriptor& descriptor : passed)
      if (descriptor.ours < 0 || dup2(descriptor.ours, descriptor.as) < 0) _exit(123);
  }

  [[noreturn]] void exec(const program_run& run) const {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    // As a shell starts a program: interruptions end it, whatever this process ignores.
    for (const int interruption : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ})
      signal(interruption, SIG_DFL);
    for (const int ignored : run.ignored_signals) signal(ignored, SIG_IGN);
    // Exactly these blocked, whatever this process blocks.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int blocking : run.blocked_signals) sigaddset(&blocked, blocking);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    // SIGQUIT would dump the core of a process holding large grids: not into the test's folder.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (run.memory_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.memory_limit),
                         static_cast<rlim_t>(run.memory_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (run.file_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.file_limit), static_cast<rlim_t>(run.file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!cgroup_procs.empty()) {
      const int procs = open(cgroup_procs.c_str(), O_WRONLY);
      if (procs < 0 || write(procs, "0\n", 2) != 2) _exit(125);  // "0": the writing process
      close(procs);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
};

// What the terminal shows within `wait_ms`, added to `screen`; false if nothing came.
bool read_shown(int terminal, int wait_ms, std::string& screen) {
  pollfd ready{terminal, POLLIN, 0};
  if (poll(&ready, 1, wait_ms) <= 0 || (ready.revents & POLLIN) == 0) return false;
  char buffer[4096];
  const ssize_t got = read(terminal, buffer, sizeof buffer);
  if (got <= 0) return false;
  screen.append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

started_program start_program(const program_run& run) {
  child_setup setup(run);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setup.open_streams();
    setup.pass_descriptors();
    setup.exec(run);
  }
  return {pid};
}

program_status run_in_terminal(const program_run& run, const std::vector<typing>& session,
                               std::string& screen, std::size_t* typed_steps) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    throw std::runtime_error("cannot make a pseudo-terminal");
  const std::string name = ptsname(terminal);
  const child_setup setup(run);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(terminal);
    // A new session whose controlling terminal is this one, as a terminal window makes.
    setsid();
    const int tty = open(name.c_str(), O_RDWR);
    if (tty < 0) _exit(124);
#ifdef TIOCSCTTY
    ioctl(tty, TIOCSCTTY, 0);
#endif
    for (int stream = 0; stream < 3; ++stream) dup2(tty, stream);
    if (tty > 2) close(tty);
    setup.exec(run);
  }
  // Show what the terminal shows until the program ends, then close it, as the window does.
  // One still waiting for input long after it was typed never will end: it is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  std::size_t step = 0;
  std::optional<std::chrono::steady_clock::time_point> shown;  // the step's `after`, since
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) kill(pid, SIGKILL);
    if (step < session.size() && !shown && screen.find(session[step].after) != std::string::npos)
      shown = now;
    if (shown && now - *shown >= session[step].waited) {
      const std::string& typed = session[step++].typed;
      shown.reset();
      if (!typed.empty() && write(terminal, typed.data(), typed.size()) < 0)
        throw std::runtime_error("cannot type into the terminal");
    }
    read_shown(terminal, 20, screen);
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0) throw std::runtime_error("waitpid failed");
  }
  while (read_shown(terminal, 0, screen)) {  // what it showed last
  }
  close(terminal);
  if (typed_steps != nullptr) *typed_steps = step;
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

program_status wait_for(started_program program) {
  int status = 0;
  if (waitpid(static_cast<pid_t>(program.id), &status, 0) < 0)
    throw std::runtime_error("waitpid failed");
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

bool has_ended(started_program program) {
  siginfo_t info{};
  // WNOWAIT: it stays a zombie for wait_for to collect.
  return waitid(P_PID, static_cast<id_t>(program.id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

void send_signal(started_program program, int signal) {
  kill(static_cast<pid_t>(program.id), signal);
}

void end_at_once(started_program program) { send_signal(program, SIGKILL); }

signal_default default_action_of(int signal) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // What the system's C library keeps for itself (glibc's 32 and 33) it keeps here too.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigaction(signal, &by_default, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    kill(getpid(), signal);  // raise() refuses the C library's own
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, WUNTRACED) < 0) throw std::runtime_error("waitpid failed");
  if (WIFSTOPPED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return signal_default::stops;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == signal ? signal_default::ends
                                                           : signal_default::nothing;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}
