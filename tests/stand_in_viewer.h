#pragma once

// A stand-in for the desktop's image viewer, for the programs an end-to-end test starts: it
// copies the picture it is handed to `shown`, under another name first and renamed into place
// when whole, so that the copy's existence means it is complete. The object undoes what it
// changed when it goes. It marks its own course beside `shown`, so that a test waits for an
// event rather than a time: started() the first thing it does, holding the path it was started
// as, and finished() the last, whether or not its copy worked. One implementation per platform:
// - POSIX (stand_in_viewer_posix.cpp): a program named as the platform's viewer (xdg-open, or
//   open on macOS) in `bin`, first on the program's PATH, stand_in_viewer_main_posix.cpp: it
//   notes what it was started with (inherited()), then runs a script, `shown` + ".sh", that
//   copies the picture and also writes the path it was handed to `shown` + ".path". Under an
//   emulator, whose programs the system cannot start on its own, the script itself is in `bin`
//   and nothing is noted. A second script of that name, at the end of PATH, only marks its
//   start and end: a program that takes a later match of the name than the first shows
//   nothing, and says so at once.
// - Windows (stand_in_viewer_windows.cpp): stand_in_viewer.exe registered as the current
//   user's handler for .png (under wine, whose classes root does not show the user's, the
//   machine's); it reads `shown` from the program's environment and writes the path it was
//   handed to `shown` + ".path" too. `bin` is not used.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a viewer was started with beyond its arguments and environment (POSIX).
struct viewer_inheritance {
  std::vector<int> blocked_signals, ignored_signals, descriptors;
};

class stand_in_viewer {
 public:
  stand_in_viewer(const std::filesystem::path& bin, const std::filesystem::path& shown);
  ~stand_in_viewer();
  stand_in_viewer(const stand_in_viewer&) = delete;
  stand_in_viewer& operator=(const stand_in_viewer&) = delete;

  // POSIX: shell commands the stand-in runs before anything else (Windows: not supported, the
  // tests that need it skip there).
  void run_first(const std::string& commands);

  // No viewer can be started at all, until put_back(). False where that cannot be arranged
  // (a Windows system with a .png handler of its own).
  bool take_away();
  void put_back();
  // Windows (defined in its file alone): the registered .png handler is `program` instead (a
  // missing one, say), until put_back().
  void register_instead(const std::filesystem::path& program);

  std::filesystem::path started() const { return shown_.string() + ".started"; }
  std::filesystem::path finished() const { return shown_.string() + ".finished"; }
  // Whether the viewer that marked its start is the stand-in that copies the picture (Windows:
  // the handler registered is the only one that can start).
  bool started_the_stand_in() const;
  // POSIX (defined in its file alone): what the stand-in first on PATH was last started with, as
  // it noted it before anything else ran in it; nothing under an emulator, where it notes
  // nothing. Throws where it noted nothing otherwise.
  std::optional<viewer_inheritance> inherited() const;

  // The program's whole environment: the stand-in's PATH (POSIX) or what it reads (Windows),
  // and the temporary directory `tmp`.
  std::vector<std::string> environment(const std::filesystem::path& tmp) const;

 private:
  void install();
  std::filesystem::path bin_, later_, shown_;
  std::string first_;
  bool present_ = false;
};
