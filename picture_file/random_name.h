#pragma once

// The random part of a picture's name and of its part's, on every system:
// worldgen-<random>.png, .worldgen-<random>.part.

#include <cstddef>
#include <string>

// How many letters or digits it has, and what stands for them in a name not yet drawn.
inline constexpr std::size_t random_name_size = 6;
inline constexpr const char* random_name_placeholder = "XXXXXX";

// Six letters or digits (A-Z, a-z, 0-9, each as likely) from the system's random numbers, new on
// each call. Throws std::system_error where the system gives none.
std::string random_name_part();
