// The shared text helpers: the two trims, padding and the blank test.
#include "runtime/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace rt::text;

TEST(Text, TrimTakesBothEndsTrimRightOnlyTheRight) {
  struct Case {
    std::string_view in, both, right;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"  ab c  ", "ab c", "  ab c"},
      {"abc", "abc", "abc"},
      {"\tab\t", "\tab\t", "\tab\t"},  // only blanks count unless told otherwise
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << '"' << c.in << '"';
    EXPECT_EQ(trimRight(c.in), c.right) << '"' << c.in << '"';
  }
  EXPECT_EQ(trim(" \tkey = value\r", kLineBlanks), "key = value");
  EXPECT_EQ(trimRight("x \r\t", kLineBlanks), "x");
}

TEST(Text, PaddedCutsOrFillsToTheWidth) {
  EXPECT_EQ(padded("abc", 5), "abc  ");
  EXPECT_EQ(padded("abcdef", 3), "abc");
  EXPECT_EQ(padded("abc", 3), "abc");
  EXPECT_EQ(padded("", 2), "  ");
  EXPECT_EQ(padded("abc", 0), "");
}

TEST(Text, IsBlankIsTrueOnlyForNothingButBlanks) {
  EXPECT_TRUE(isBlank(""));
  EXPECT_TRUE(isBlank("    "));
  EXPECT_FALSE(isBlank("  x "));
  EXPECT_FALSE(isBlank("\t"));  // a tab is no blank
  EXPECT_FALSE(isBlank(std::string_view("\0", 1)));
}

}  // namespace
