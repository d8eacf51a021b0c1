#include "picture_file/random_name.h"

#include <random>

std::string random_name_part() {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The system's own random numbers on every platform: getrandom or /dev/urandom, MinGW's and
  // MSVC's rand_s.
  std::random_device random;
  std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
  std::string part;
  for (std::size_t k = 0; k < random_name_size; ++k) part += letters[letter(random)];
  return part;
}
