#pragma once

// Whether a world can be made here and now, judged before any of it is: the memory its making
// holds and the room its picture takes, against the system's figures. Where it cannot end well
// it is refused at once with one line naming the reason and the figures, rather than killed or
// cut short part-way.

#include <cstdint>

#include "common/memory.h"
#include "common/world_side.h"
#include "picture_file/private_file.h"
#include "world/world.h"

// What the bands, the noise's tables and the colouring pass hold for a world of `side` cells a
// side, made `rows_per_band` rows at a time.
std::uint64_t world_memory(std::uint64_t side, std::uint64_t rows_per_band = band_rows);

// Refuses by std::runtime_error a run whose bands and tables, picture writer (and, in a folder
// in memory, picture) do not fit in `memory`, or whose picture will not fit in the free space
// of its folder.
void admit_world(world_side side, const folder_room& folder, const memory_figures& memory);
