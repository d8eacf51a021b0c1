#pragma once

#include "noise/noise.h"

// The program's terrain settings, in one place for the program, its tests and benchmarks: a
// change of setting is one edit, and the pinned field digests then tell whether it changed the
// field.
namespace settings {

inline constexpr double scale = 100.0;  // cells per noise unit
inline constexpr int octaves = 6;
inline constexpr double persistence = 0.5;
inline constexpr double lacunarity = 2.0;
inline constexpr int repeat = 1024;  // noise units before the terrain tiles, along both coordinates
inline constexpr int base = 0;

inline constexpr fbm_settings noise{octaves, persistence, lacunarity, repeat, repeat, base};

}  // namespace settings
