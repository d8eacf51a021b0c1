#include "picture_file/random_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

// What a name's random part may hold, and that every one of those can come: a narrower set (only
// digits, only one case) would make the names easier to guess and to plant ahead of a run.
TEST(RandomName, SixLettersOrDigitsFromAllOfThem) {
  EXPECT_EQ(random_name_size, std::strlen(random_name_placeholder));
  std::set<char> seen;
  std::set<std::string> parts;
  for (int k = 0; k < 2000; ++k) {
    const std::string part = random_name_part();
    ASSERT_EQ(random_name_size, part.size()) << part;
    for (const char c : part) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << part;
      seen.insert(c);
    }
    parts.insert(part);
  }
  // 12000 letters from 62: each is missed with a chance of about e^-194.
  EXPECT_EQ(62u, seen.size());
  // 62^6 parts: a repeat in 2000 draws has a chance of about 1 in 28000.
  EXPECT_GE(parts.size(), 1999u);
}
