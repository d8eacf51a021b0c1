// worldgen: asks what kind of world and how big, then makes its picture and shows it.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "admission/admission.h"
#include "colouring/palettes.h"
#include "common/memory.h"
#include "common/random.h"
#include "common/world_side.h"
#include "dialogue/dialogue.h"
#include "picture_file/folder_lock.h"
#include "picture_file/picture.h"
#include "picture_file/private_file.h"
#include "png/png.h"
#include "viewer/viewer.h"
#include "world/world.h"

namespace {

// The input ended at a question, which is still open on its line.
struct input_ended : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct replies {
  std::string worldtype;
  std::optional<long long> worldsize;
};

// Both replies. The input is let go with them: looking into a pipe holds descriptors of its own,
// which under a tight limit the picture's file needs.
replies ask_both() {
  // Not std::cin: its buffer would take input meant for whatever reads after this program.
  reply_input in = standard_input();
  std::optional<reply> typed = ask(worldtype_prompt, in, std::cout);
  if (!typed) throw input_ended("no world type given: the input ended");
  const std::optional<reply> size = ask(worldsize_prompt, in, std::cout);
  if (!size) throw input_ended("no world size given: the input ended");
  return {std::move(typed->text), size->worldsize};
}

void run() {
  const auto [worldtype, worldsize] = ask_both();
  if (!worldsize)
    throw std::runtime_error("the world size must be a whole number of pixels, such as 256");

  const world_side side(*worldsize);

  random_source draw = seeded_random_source();
  const world_colours colours = choose_colours(worldtype, draw);
  if (side.cells() == 0) return;  // an empty world: nothing to show

  // The picture's file first, empty, so that the room in its folder is known before any work.
  private_file file(png_suffix);
  // Runs started at once in one folder are admitted one after another: each reads the figures
  // once the one before has taken what it counted (folder_lock.h). One that does not fit even
  // now is refused without waiting its turn, holding memory meanwhile.
  admit_world(side, file.room(), read_memory_figures());
  folder_lock admission(file.path().parent_path());
  admit_world(side, file.room(), read_memory_figures());
  world_making making = start_world_making(side, colours, draw);
  // The picture's header written and its compressor's memory taken, still within the lock.
  picture_writer picture(std::move(file), side);
  picture.reserve(png_bytes_bound(side.cells()));
  admission.release();
  make_world(making, draw, [&picture](const colorimage& band) { picture.add_rows(band); });
  show_picture(picture.finish());
}

// Past the point where even a thrown exception cannot get memory (under an address-space limit
// just above what the program needs to load), the C++ library ends the run without one. This
// program never rethrows outside a handler, and its one other thread (common/alongside.h) hands
// what it throws to this one: a termination without an exception is exactly that. The report, and a
// wait after it, need no memory of their own.
std::terminate_handler library_termination = nullptr;

[[noreturn]] void out_of_memory_without_exception() {
  if (std::current_exception() == nullptr) {
    std::fputs("worldgen: not enough memory\n", stderr);
    hold_failure_on_screen();
    std::_Exit(EXIT_FAILURE);
  }
  if (library_termination != nullptr) library_termination();
  std::abort();
}

}  // namespace

int main() {
  library_termination = std::set_terminate(out_of_memory_without_exception);
  try {
    run();
    return EXIT_SUCCESS;
  } catch (const std::exception& e) {  // bad replies, memory, the picture file, the viewer alike
    // The grids name themselves; a bad_alloc is some smaller allocation and says only its type.
    const bool bad_alloc = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    std::cout << std::flush;
    // Ctrl-D at a question on a terminal leaves the cursor after it: start a line of our own.
    if (dynamic_cast<const input_ended*>(&e) != nullptr && console_is_terminal()) std::cerr << '\n';
    std::cerr << failure_line(bad_alloc ? "not enough memory" : e.what()) << '\n';
    hold_failure_on_screen();
    return EXIT_FAILURE;
  }
}
