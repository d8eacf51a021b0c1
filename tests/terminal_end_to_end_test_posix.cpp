// Runs as the only program of a terminal (a POSIX pseudo-terminal): a window that closes when
// the program ends, its menu entry, and input ended at a question.

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// Started as the only program of a terminal that closes when it ends (xterm -e, a menu entry
// with Terminal=true, a tmux pane): the terminal hangs up the moment the program has handed
// the picture over, and the viewer, which takes a moment to start, must still show it.
TEST_F(EndToEnd, TheViewerOutlivesATerminalThatClosesWithTheProgram) {
  viewer->run_first("sleep 1");
  std::string screen;
  const program_status status = run_in_terminal(program({}), "regular\n32\n", screen);
  ran(status, dir / "tmp");
  EXPECT_EQ(0, status.signal);
  EXPECT_EQ(0, status.exit_code) << screen;
  EXPECT_NE(std::string::npos, screen.find("How big would you like your world (in px)?")) << screen;
  EXPECT_TRUE(wait_for_shown()) << "the viewer did not outlive the terminal";
}

#ifndef WORLDGEN_EMULATED
// The argument vector of a desktop entry's Exec line: its string escapes, then its words, where
// a word in double quotes keeps its blanks and \", \`, \$ and \\ stand for the character.
std::vector<std::string> desktop_exec(const fs::path& entry) {
  std::ifstream in(entry);
  std::string line;
  while (std::getline(in, line) && line.rfind("Exec=", 0) != 0) {
  }
  std::string value;
  for (std::size_t k = 5; k < line.size(); ++k) {
    if (line[k] == '\\' && k + 1 < line.size()) {
      const char next = line[++k];
      value += next == 's'   ? ' '
               : next == 'n' ? '\n'
               : next == 't' ? '\t'
               : next == 'r' ? '\r'
                             : next;
      if (next == '\\') value += '\\';  // a backslash for the quoting below
      continue;
    }
    value += line[k];
  }
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (std::size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    if (quoted && c == '\\' && k + 1 < value.size()) {
      word += value[++k];
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}
#endif

// Started from its menu entry as a desktop starts it: the entry's command as installed, as the
// only program of a terminal that closes when it ends. After a failure the report stays on the
// screen until Enter; after a success the terminal closes at once.
TEST_F(EndToEnd, TheMenuEntryKeepsAFailureOnScreenUntilEnter) {
#ifdef WORLDGEN_EMULATED
  GTEST_SKIP() << "the installed program would need the emulator";
#else
  const fs::path prefix = dir / "prefix";
  program_run install;
  install.command = {WORLDGEN_INSTALL_COMMAND, "--prefix", prefix.string()};
  install.environment = current_environment();
  install.out = dir / "install.out";
  install.err = dir / "install.err";
  ASSERT_EQ(0, run_program(install).exit_code) << slurp(dir / "install.err");
  std::vector<std::string> exec = desktop_exec(prefix / WORLDGEN_DESKTOP_ENTRY);
  ASSERT_FALSE(exec.empty());
  // Looked up on PATH, as the desktop does, with the installed program first on it.
  std::vector<std::string> environment = viewer->environment(dir / "tmp");
  for (std::string& entry : environment)
    if (entry.rfind("PATH=", 0) == 0)
      entry = "PATH=" + (prefix / "bin").string() + ":" + entry.substr(5);
  if (exec[0].find('/') == std::string::npos) {
    for (const char* folder : {"/usr/bin/", "/bin/"})
      if (fs::exists(folder + exec[0])) {
        exec[0] = folder + exec[0];
        break;
      }
  }
  const struct {
    const char* typed;
    bool fails;
  } cases[] = {{"regular\n64px\n", true}, {"regular\n16\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    fs::remove(shown());
    program_run how = program({});
    how.command = exec;
    how.environment = environment;
    std::string screen;
    std::size_t typed_steps = 0;
    // Enter only once the wrapper has waited a while at its prompt: one that does not wait
    // has ended by then, well before a user could have read the report.
    const program_status status = run_in_terminal(
        how, {{"", c.typed}, {"Press Enter to close.", "\n", std::chrono::milliseconds(500)}},
        screen, &typed_steps);
    ran(status, {});
    EXPECT_EQ(0, status.signal);
    const std::size_t report = screen.find("worldgen: the world size must be a whole number");
    if (c.fails) {
      EXPECT_NE(0, status.exit_code);
      ASSERT_NE(std::string::npos, report) << screen;
      EXPECT_LT(report, screen.find("Press Enter to close.")) << screen;
      EXPECT_EQ(2u, typed_steps) << "the wrapper did not wait for Enter: " << screen;
    } else {
      EXPECT_EQ(0, status.exit_code) << screen;
      EXPECT_EQ(std::string::npos, screen.find("Press Enter")) << screen;
      EXPECT_EQ(1u, typed_steps);
      EXPECT_TRUE(wait_for_shown());
    }
  }
#endif
}

// Ctrl-D at a question on a terminal: the report starts a line of its own instead of running
// on after the question; it is still one line.
TEST_F(EndToEnd, InputEndingAtAQuestionOnATerminalReportsOnALineOfItsOwn) {
  const struct {
    const char* typed;
    const char* question;
  } cases[] = {{"\x04", "colours)  "}, {"lava\n\x04", "(in px)?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    std::string screen;
    const program_status status = run_in_terminal(program({}), c.typed, screen);
    EXPECT_EQ(1, status.exit_code);
    const std::size_t report = screen.find("worldgen: ");
    ASSERT_NE(std::string::npos, report) << screen;
    EXPECT_EQ(std::string(c.question) + "\r\n",
              screen.substr(report - std::strlen(c.question) - 2, std::strlen(c.question) + 2))
        << screen;
    EXPECT_EQ(screen.size() - 1, screen.find('\n', report)) << "one line: " << screen;
  }
}

}  // namespace
