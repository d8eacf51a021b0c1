#pragma once

// A file that has no name while it is written and gets one only when complete, where the system
// can make one: whatever ends the run before then, the system itself drops the file, so nothing
// half written is ever left behind. One implementation per system: unnamed_file_linux.cpp
// (O_TMPFILE, named through /proc/self/fd), unnamed_file_none.cpp (no such file: -1).

#include <string>

// An open descriptor (write-only, mode 0600) of a new file without a name in `directory`, or -1
// where none can be made there (the system or its file system lacks them, /proc is not there
// to name it later, or the folder itself is at fault): the caller then makes a named file, which
// reports the folder's own fault.
int open_unnamed_file(const std::string& directory);

// Makes the complete file's bytes durable (fdatasync), then gives it the name `start`<six random
// letters or digits>`suffix` (`start` being the folder and the name's beginning), one that did not
// exist: a name already taken, by a file or a planted link, is neither followed nor replaced, and
// another is drawn. Returns 0 and sets `name`, or the system's error number.
int name_unnamed_file(int file, const std::string& start, const char* suffix, std::string& name);
