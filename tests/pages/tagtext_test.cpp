// Case-insensitive search, which every pass uses to find its tags.
#include "pages/tagtext.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(FindCi, FindsTheFirstMatchFromThePositionGivenInEitherCase) {
  constexpr auto npos = std::string_view::npos;
  const struct {
    std::string_view text, needle;
    std::size_t from, expected;
  } cases[] = {
      {"<p>{SQL}x{sql}", "{sql}", 0, 3},
      {"<p>{SQL}x{sql}", "{sql}", 4, 9},
      {"aBc abc", "ABC", 1, 4},
      {"Bb", "b", 0, 0},       // the capital comes before the small letter
      {"xbB", "B", 0, 1},      // and the small one before the capital
      {"abc", "abcd", 0, npos}, // longer than the text
      {"abc", "c", 2, 2},      // at the very end
      {"abc", "c", 3, npos},
      {"abc", "", 3, 3},
      {"abc", "a", 4, npos},
      {"{{{x", "{x", 0, 2},    // a candidate that fails, then the match
      {"Straße {START}", "{start}", 0, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(findci(c.text, c.needle, c.from), c.expected) << c.text << " / " << c.needle;
}

} // namespace
