#pragma once

// A picture file where the system cannot make one without a name (see unnamed_file.h): it is
// written under a hidden name of its own, .worldgen-<random>.part, and renamed to the picture's
// name only when complete, so that whatever ends the run part-way, SIGKILL and a power loss
// included, nothing half written ever has a picture's name. Its signal handler (below) removes
// the part where a signal can be caught. POSIX; what differs by system in part_file_linux.cpp
// and part_file_bsd.cpp (macOS and the BSDs). Internal to picture_file/.

#include <signal.h>

#include <cstddef>
#include <functional>
#include <string>

#include "picture_file/random_name.h"

// A name's random part, new on each call: random_name_part, or a test's own.
using name_draw = std::function<std::string()>;

// A new file `start`<random>`suffix`, write-only, mode 0600, made with O_EXCL: never through a
// link, never someone else's; while a name is taken another is drawn. Locked (flock) for as long
// as its descriptor is open: made with mode 0000 and opened up to 0600 only once locked, so that
// remove_abandoned_parts never takes it for abandoned. Returns its descriptor and sets `name`, or
// -1 with errno set.
int create_new_file(const std::string& start, const char* suffix, std::string& name,
                    const name_draw& draw = random_name_part);

// Removes the parts, .worldgen-<six letters or digits>.part, in `folder` whose writer is gone
// (SIGKILL, a power loss): the user's own plain files at mode 0600 whose lock it can take. One
// reading of the folder; only names of parts are looked at, never through a link, and never
// someone else's file, a FIFO or a part still being made.
void remove_abandoned_parts(const std::string& folder);

// Moves the file `from` to a new name `start`<random>`suffix` in the same folder, one that did
// not exist: a name already taken, by a file or a planted link (a dangling one included), is
// neither followed nor replaced, and another is drawn. A hard link then the old name's removal;
// where the filesystem has no hard links, a rename that refuses to replace, or where it has
// neither, a rename to a name seen free just before. Returns 0 with `from` gone and `name` set,
// or the system's error number with `from` as it was.
int rename_to_new(const std::string& from, const std::string& start, const char* suffix,
                  std::string& name, const name_draw& draw = random_name_part);

// rename() that fails with EEXIST where `to` exists, whatever it is; ENOSYS or EINVAL where the
// system or the filesystem cannot refuse (per system).
int rename_no_replace(const char* from, const char* to);

// Whether the signal's default action ends the run (terminates it, with a core or without), as
// this system defines it: false for those that stop it, continue it or are ignored.
bool ends_by_default(int signal);

// The signals beyond POSIX's that this system ignores by default (per system).
bool ignored_by_default_here(int signal);

// The part's removal by a signal: from before the part is made until the picture is handed on,
// each signal that ends the run by default and can be caught (one the run was not started
// ignoring, nor given to another handler) removes the one file last remembered, then ends the
// run as it would have. One file at a time.
// Every signal of this system whose default action ends the run.
sigset_t ending_signals();
// The handler put in place for `ending`, which the caller holds blocked until the part's name is
// remembered.
void remove_if_interrupted(const sigset_t& ending);
bool removing_if_interrupted();
// The signals given the handler: held back while the file's name changes, so that the handler
// always knows the one name it has.
const sigset_t& removal_signals();
// The name the handler removes, the part's and then the picture's: shorter than
// unfinished_name_room, and set with removal_signals() blocked.
inline constexpr std::size_t unfinished_name_room = 4096;
void remember_unfinished(const std::string& name);
// Every signal the handler took as it was before: nothing removes the file any more.
void stop_removing_if_interrupted();
