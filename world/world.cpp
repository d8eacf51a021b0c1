#include "world/world.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "colouring/draws_ahead.h"
#include "picture_file/picture.h"
#include "png/png.h"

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

std::uint64_t world_memory(std::uint64_t worldsize, std::uint64_t rows_per_band) {
  const std::uint64_t rows = std::min(rows_per_band, worldsize);
  return grid_footprint<double>(rows, worldsize) +
         grid_footprint<std::uint8_t, 3>(rows, worldsize) +
         world_tables_bytes(worldsize, settings::scale, settings::noise) + (worldsize + 8) +
         sizeof(draws_ahead) + world_margin;
}

std::size_t world_side(long long worldsize) {
  // Replies beyond the range of long long arrive saturated: do not quote the bound as theirs.
  const bool saturated = worldsize == std::numeric_limits<long long>::max() ||
                         worldsize == std::numeric_limits<long long>::min();
  const std::string size = saturated ? "that magnitude" : std::to_string(worldsize);
  if (worldsize < 0)
    throw std::runtime_error("cannot create the height field for a size of " + size +
                             ": the size is negative");
  if (static_cast<unsigned long long>(worldsize) > png_max_side)
    throw std::runtime_error("cannot create the picture for a size of " + size +
                             ": a picture is at most " + std::to_string(png_max_side) +
                             " pixels a side");
  return static_cast<std::size_t>(worldsize);
}

void admit_world(std::size_t side, const folder_room& folder, const memory_figures& memory) {
  const std::string size = std::to_string(side);
  const std::uint64_t picture = png_bytes_bound(side);
  const std::uint64_t need =
      world_memory(side) + picture_working_bytes + (folder.in_memory ? picture : 0);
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
