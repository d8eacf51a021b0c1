#include "admission/admission.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "colouring/draws_ahead.h"
#include "common/grid.h"
#include "noise/noise.h"
#include "picture_file/picture.h"
#include "png/png.h"
#include "terrain/settings.h"

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// Beside the figures counted: the small allocations of the run (the noise's per-band passes,
// the file's name, the colouring pass's tables), and a margin.
constexpr std::uint64_t world_margin = 2 * mib;

// A figure in MiB, to a tenth below 10 MiB (where a whole MiB is a large part of it: 1023 KiB
// read as 0) and whole above, rounded up for a need and down for the room: a need that does not
// fit always reads larger than the room.
std::string mebibytes(std::uint64_t bytes, bool up) {
  const auto in_parts = [&](std::uint64_t parts) {  // bytes * parts overflows from 10 MiB only
    const std::uint64_t scaled = bytes * parts;
    return scaled / mib + (up && scaled % mib != 0);
  };
  if (bytes < 10 * mib)
    if (const std::uint64_t tenths = in_parts(10); tenths < 100)
      return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return std::to_string(in_parts(1));
}

}  // namespace

std::uint64_t world_memory(std::uint64_t side, std::uint64_t rows_per_band) {
  const std::uint64_t rows = std::min(rows_per_band, side);
  return grid_footprint<double>(rows, side) + 2 * grid_footprint<std::uint8_t, 3>(rows, side) +
         field_working_bytes(side, settings::scale, settings::noise) + (side + 8) +
         sizeof(draws_ahead) + world_margin;
}

void admit_world(world_side side, const folder_room& folder, const memory_figures& memory) {
  const std::string size = std::to_string(side.cells());
  const std::uint64_t picture = png_bytes_bound(side.cells());
  const std::uint64_t need =
      world_memory(side.cells()) + picture_working_bytes + (folder.in_memory ? picture : 0);
  if (const std::optional<std::uint64_t> room = memory_room(memory); room && need > *room)
    throw std::runtime_error(
        "cannot create the world for a size of " + size + ": not enough memory (it needs " +
        mebibytes(need, true) + " MiB" +
        (folder.in_memory ? ", its picture in memory at " + folder.folder.string() + " included"
                          : "") +
        "; " + mebibytes(*room, false) + " MiB can be had)");
  if (folder.free_bytes && picture > *folder.free_bytes)
    throw std::runtime_error("cannot write the picture for a size of " + size + " in " +
                             folder.folder.string() + ": not enough space (it takes up to " +
                             mebibytes(picture, true) + " MiB; " +
                             mebibytes(*folder.free_bytes, false) + " MiB are free)");
}
