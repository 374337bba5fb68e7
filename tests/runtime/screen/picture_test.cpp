/*
 * Drives rt::Picture in both directions from tables of tokens and values: parse turns a token into
 * a picture, show lays a value out in the picture's fixed width, and takeNumber or takeText reads
 * typed text back or refuses it. Dates and times travel as plain numbers in which 0 means none, so
 * a blank field and 0 stand for each other. The later suites check the conversion between day
 * numbers and calendar dates, and the clock. The clock pin is state that outlives a call, so tests
 * that set it also release it.
 */
#include "runtime/screen/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <tuple>

namespace {

// NaN equals nothing, itself included, so expectTaken has to look for it with std::isnan.
const double kNone = std::nan("");  // marks a refused text in the tables below

// A token that fails to parse is recorded as a failure and replaced by a default Picture, so the
// remaining rows still run. ASSERT_ cannot be used here because it needs a function returning
// void.
rt::Picture pic(const char* token) {
  auto p = rt::Picture::parse(token);
  EXPECT_TRUE(p.has_value()) << token;
  return p ? *p : rt::Picture();
}

// Two-digit years are taken relative to the current year; pin it for the tables.
class Pictures : public ::testing::Test {
 protected:
  // With 2025 pinned, a typed year 44 means 2044 and 45 means 1945; unpinned, those rows would
  // change meaning as the years pass.
  void SetUp() override { rt::fixClock(rt::dayNumber(2025, 6, 1), 0); }
  // Day 0 gives the pin up, and today() follows the real clock again.
  void TearDown() override { rt::fixClock(0, 0); }
};

// The number in a numeric token is the whole width: sign, $, commas, point and decimals all come
// out of it. A 0 in front is a flag, so @n03 is three wide while @n10 is ten. A pattern is as wide
// as the text between its two p's. Tokens may be in capitals, and token() gives back the spelling
// that was parsed.
TEST_F(Pictures, TokensAndTheirWidths) {
  struct Case {
    const char* token;
    rt::Picture::Kind kind;
    int width;
  };
  const Case cases[] = {
      {"@s35", rt::Picture::Kind::String, 35},
      {"@s8", rt::Picture::Kind::String, 8},
      {"@n3", rt::Picture::Kind::Number, 3},
      {"@n3b", rt::Picture::Kind::Number, 3},
      {"@n$,11.2b", rt::Picture::Kind::Number, 11},
      {"@n,$9.2b", rt::Picture::Kind::Number, 9},
      {"@n,11", rt::Picture::Kind::Number, 11},
      {"@n03", rt::Picture::Kind::Number, 3},
      {"@n10", rt::Picture::Kind::Number, 10},
      {"@N3B", rt::Picture::Kind::Number, 3},
      {"@d1", rt::Picture::Kind::Date, 10},
      {"@d2", rt::Picture::Kind::Date, 8},
      {"@d3", rt::Picture::Kind::Date, 11},
      {"@d1b", rt::Picture::Kind::Date, 10},
      {"@t1", rt::Picture::Kind::Time, 5},
      {"@t2", rt::Picture::Kind::Time, 7},
      {"@p(###) ###-####pb", rt::Picture::Kind::Pattern, 14},
      {"@p#####-####pb", rt::Picture::Kind::Pattern, 10},
  };
  for (const auto& c : cases) {
    auto p = rt::Picture::parse(c.token);
    // Must be an ASSERT_, since the lines below dereference p.
    ASSERT_TRUE(p.has_value()) << c.token;
    EXPECT_EQ(p->kind(), c.kind) << c.token;
    EXPECT_EQ(p->width(), c.width) << c.token;
    EXPECT_EQ(p->token(), c.token);
  }
  // Refused are a missing or zero width, an unknown letter or number, a repeated $, trailing
  // characters, and a pattern that is unclosed or has no #. In @n3.2 the point and two decimals
  // use up all three columns and leave none for the units digit.
  for (const char* bad : {"", "@", "s35", "@x3", "@s", "@s0", "@sx", "@n", "@n.2", "@n3.2", "@n$$5",
                          "@n5c", "@d", "@d4", "@d1x", "@t3", "@p###", "@ppb", "@p---p"}) {
    EXPECT_FALSE(rt::Picture::parse(bad).has_value()) << bad;
  }
}

TEST_F(Pictures, NumbersShown) {
  struct Case {
    const char* token;
    double value;
    const char* shown;
  };
  // Rounding comes first, halves away from zero, and the blank, sign and fit rules look at the
  // rounded value: 0.4 in @n3b turns blank, and -0.001 in @n6.2 loses its minus. A result too wide
  // becomes all #, never a cut number: -99999.99 needs exactly 11 columns as -$99,999.99, while
  // -100000 would need 12. Halves such as 1234.505 are meant as decimal halves, although a double
  // holds them only approximately.
  const Case cases[] = {
      // free memory, copies, page numbers: up to three digits, units digit always shown
      {"@n3", 412, "412"},
      {"@n3", 7, "  7"},
      {"@n3", 0, "  0"},
      {"@n3", 1000, "###"},
      {"@n3", -5, " -5"},
      {"@n3", -99, "-99"},
      {"@n3", -100, "###"},
      {"@n3", 2.5, "  3"},
      {"@n3", 2.4, "  2"},
      {"@n3", -2.5, " -3"},
      // due days: blank when zero
      {"@n3b", 0, "   "},
      {"@n3b", 30, " 30"},
      {"@n3b", 0.4, "   "},
      // credit limit: $, comma, two decimals, blank when zero
      {"@n$,11.2b", 1234.5, "  $1,234.50"},
      {"@n$,11.2b", 0, "           "},
      {"@n$,11.2b", 0.5, "      $0.50"},
      {"@n$,11.2b", 999999.99, "$999,999.99"},
      {"@n$,11.2b", 1000000, "###########"},
      {"@n$,11.2b", -12.5, "    -$12.50"},
      {"@n$,11.2b", 1234.505, "  $1,234.51"},
      {"@n$,11.2b", 0.005, "      $0.01"},
      {"@n$,11.2b", 100000, "$100,000.00"},
      {"@n$,11.2b", -99999.99, "-$99,999.99"},
      {"@n$,11.2b", -100000, "###########"},
      // purchase price: nine columns
      {"@n$,9.2b", 1234.5, "$1,234.50"},
      {"@n$,9.2b", 12.3, "   $12.30"},
      {"@n$,9.2b", 10000, "#########"},
      {"@n$,9.2b", 0, "         "},
      // progress counts: eleven places with commas
      {"@n,11", 1250, "      1,250"},
      {"@n,11", 1234567, "  1,234,567"},
      {"@n,11", 999, "        999"},
      {"@n,11", 0, "          0"},
      {"@n,11", 999999999, "999,999,999"},
      {"@n,11", 1000000000, "###########"},
      // leading zeros shown
      {"@n03", 7, "007"},
      {"@n05.2", 3.5, "03.50"},
      {"@n0,7", 1234, "001,234"},
      {"@n04", -7, "-007"},
      {"@n03b", 0, "   "},
      {"@n03", 0, "000"},
      {"@n6.2", -0.001, "  0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pic(c.token).show(c.value), c.shown) << c.token << " " << c.value;
  }
  // NaN and 1e300 have no integer equivalent, so converting them before a range check would be
  // undefined behaviour; they must come out as a value that does not fit.
  EXPECT_EQ(pic("@n5").show(std::nan("")), "#####");
  EXPECT_EQ(pic("@n5").show(1e300), "#####");
}

TEST_F(Pictures, PatternsShown) {
  struct Case {
    const char* token;
    double value;
    const char* shown;
  };
  // Digits fill the # places from the right and zeros pad the left: 12345 in the nine-place
  // pattern gives 00001-2345. Eleven digits do not fit ten places, and a minus has no place at
  // all, so both give #.
  const Case cases[] = {
      {"@p(###) ###-####pb", 5551234567, "(555) 123-4567"},
      {"@p(###) ###-####pb", 0, "              "},
      {"@p(###) ###-####pb", 12345678901, "##############"},
      {"@p(###) ###-####pb", -1, "##############"},
      {"@p(###) ###-####p", 0, "(000) 000-0000"},  // phone 2 shows its zeros
      {"@p(###) ###-####p", 5551234, "(000) 555-1234"},
      {"@p#####-####pb", 123456789, "12345-6789"},
      {"@p#####-####pb", 123450000, "12345-0000"},
      {"@p#####-####pb", 12345, "00001-2345"},
      {"@p#####-####pb", 0, "          "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pic(c.token).show(c.value), c.shown) << c.token << " " << c.value;
  }
}

TEST_F(Pictures, DatesShown) {
  struct Case {
    long day;
    const char* d1;
    const char* d2;
    const char* d3;
  };
  // Valid days end at 2994626, and the rows on either side of the range fill the width with #. @d1
  // pads the month with a space where @d2 uses a zero, and @d3 pads the day. @d2 drops the
  // century, so 1801 and 2001 look alike in it.
  const Case cases[] = {
      {81884, " 3/07/2025", "03/07/25", "Mar  7,2025"},
      {72680, "12/25/1999", "12/25/99", "Dec 25,1999"},
      {4, " 1/01/1801", "01/01/01", "Jan  1,1801"},
      {72687, " 1/01/2000", "01/01/00", "Jan  1,2000"},
      {81512, " 2/29/2024", "02/29/24", "Feb 29,2024"},
      {82106, "10/15/2025", "10/15/25", "Oct 15,2025"},
      {2994626, "12/31/9999", "12/31/99", "Dec 31,9999"},
      {0, "          ", "        ", "           "},  // no date
      {2994627, "##########", "########", "###########"},
      {-1, "##########", "########", "###########"},
  };
  for (const auto& c : cases) {
    const auto day = static_cast<double>(c.day);
    EXPECT_EQ(pic("@d1").show(day), c.d1) << c.day;
    EXPECT_EQ(pic("@d2").show(day), c.d2) << c.day;
    EXPECT_EQ(pic("@d3").show(day), c.d3) << c.day;
  }
}

TEST_F(Pictures, TimesShown) {
  // A time is hundredths of a second since midnight plus 1, which keeps 0 free for no time: 9:05
  // is 9*360000 + 5*6000 + 1 = 3270001.
  auto at = [](int h, int m, int s = 0) { return h * 360000.0 + m * 6000.0 + s * 100.0 + 1; };
  struct Case {
    double value;
    const char* t1;
    const char* t2;
  };
  // Seconds are dropped, not rounded, so 17:45:59 stays 17:45. The row at(23, 59) + 5999 is
  // 8640000, the last hundredth of the day; at(24, 0) is one more and no longer a time.
  const Case cases[] = {
      {at(9, 5), " 9:05", " 9:05AM"},
      {at(0, 0), " 0:00", "12:00AM"},
      {at(12, 30), "12:30", "12:30PM"},
      {at(17, 45, 59), "17:45", " 5:45PM"},
      {at(23, 59) + 5999, "23:59", "11:59PM"},
      {at(11, 59), "11:59", "11:59AM"},
      {0, "     ", "       "},
      {at(24, 0), "#####", "#######"},
      {-5, "#####", "#######"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pic("@t1").show(c.value), c.t1) << c.value;
    EXPECT_EQ(pic("@t2").show(c.value), c.t2) << c.value;
  }
}

TEST_F(Pictures, StringsShown) {
  EXPECT_EQ(pic("@s5").show("abc"), "abc  ");
  // Text too long for the picture is cut on the right, unlike a number.
  EXPECT_EQ(pic("@s5").show("abcdefg"), "abcde");
  EXPECT_EQ(pic("@s5").show(""), "     ");
  // Bytes above 0x7F pass through unchanged and take one column each.
  EXPECT_EQ(pic("@s3").show(std::string("\xB3\xC4\xFB")), "\xB3\xC4\xFB");
  EXPECT_EQ(pic("@s6").show(12.5), "12.5  ");
  EXPECT_EQ(pic("@s6").show(-3.0), "-3    ");
  EXPECT_EQ(pic("@s3").show(-0.0), "0  ");
  // Cutting this to 123 would show a wrong amount, so a number that does not fit gives # even in a
  // string picture.
  EXPECT_EQ(pic("@s3").show(1234.0), "###");
  // A number picture given text shows the value the text spells.
  EXPECT_EQ(pic("@n3").show(std::string_view("42")), " 42");
  EXPECT_EQ(pic("@n3").show(std::string_view("4x")), "###");
}

// One row of the typed-back tables; value is kNone where the text must be refused.
struct Typed {
  const char* token;
  const char* typed;
  double value;
};

// A failed ASSERT_ leaves only this helper, so the caller's loop carries on with the next row.
void expectTaken(const Typed& c) {
  auto got = pic(c.token).takeNumber(c.typed);
  if (std::isnan(c.value)) {
    EXPECT_FALSE(got.has_value()) << c.token << " [" << c.typed << "] gave " << got.value_or(0);
  } else {
    ASSERT_TRUE(got.has_value()) << c.token << " [" << c.typed << "]";
    // Allows a few units in the last place, since amounts such as 1234.57 have no exact double.
    EXPECT_DOUBLE_EQ(*got, c.value) << c.token << " [" << c.typed << "]";
  }
}

TEST_F(Pictures, NumbersTypedBack) {
  // Blank text is 0. The $ and commas are optional, but only where the picture has them, and the
  // minus may stand on either side of the $. The fit is judged after rounding: 999999.995 becomes
  // 1,000,000.00, which needs 13 columns of 11 and is refused.
  const Typed cases[] = {
      {"@n3b", " 30", 30},
      {"@n3b", "30", 30},
      {"@n3b", "", 0},
      {"@n3b", "   ", 0},
      {"@n3b", "007", 7},
      {"@n3b", "2.5", 3},
      {"@n3b", "-5", -5},
      {"@n3b", "999", 999},
      {"@n3b", "1000", kNone},
      {"@n3b", "3a", kNone},
      {"@n3b", "a", kNone},
      {"@n3b", "5$", kNone},
      {"@n3b", "$5", kNone},
      {"@n3b", "1 2", kNone},
      {"@n3b", ".", kNone},
      {"@n3b", "-", kNone},
      {"@n3b", "5-", kNone},
      {"@n$,11.2b", "  $1,234.50", 1234.5},
      {"@n$,11.2b", "$1,234.50", 1234.5},
      {"@n$,11.2b", "1234.5", 1234.5},
      {"@n$,11.2b", "1234", 1234},
      {"@n$,11.2b", "1,234.567", 1234.57},
      {"@n$,11.2b", "$1,234.505", 1234.51},
      {"@n$,11.2b", ".5", 0.5},
      {"@n$,11.2b", "-$5", -5},
      {"@n$,11.2b", "$-5", -5},
      {"@n$,11.2b", "999999.99", 999999.99},
      {"@n$,11.2b", "999999.995", kNone},
      {"@n$,11.2b", "1000000", kNone},
      {"@n$,11.2b", "$$5", kNone},
      {"@n$,11.2b", "1.2.3", kNone},
      {"@n$,11.2b", ",5", kNone},
      {"@n$,11.2b", "1.2,3", kNone},
      {"@n$,11.2b", "12O", kNone},
      {"@n$,11.2b", "5$", kNone},
      {"@n$,11.2b", "99999999999999999999", kNone},
      {"@n,11", "1,250", 1250},
      {"@n,11", "1250", 1250},
      {"@s10", " 12.25 ", 12.25},
      {"@s10", "12x", kNone},
  };
  for (const auto& c : cases) expectTaken(c);
}

TEST_F(Pictures, DatesTypedBack) {
  // Text without separators is split by its length, with the last two digits before the year as
  // the day: 3072025 is 3/07/2025 and 30725 is 3/07/25. Six digits are always mmddyy, so 372025
  // asks for month 37 and is refused. The pictures accept each other's forms, and separators with
  // no digits count as no date. Month names need at least three letters.
  const Typed cases[] = {
      {"@d1", "3/7/2025", 81884},
      {"@d1", " 3/07/2025", 81884},
      {"@d1", "03/07/2025", 81884},
      {"@d1", "3-7-2025", 81884},
      {"@d1", "3.7.2025", 81884},
      {"@d1", "3 7 2025", 81884},
      {"@d1", "3/7/25", 81884},
      {"@d1", "03072025", 81884},
      {"@d1", "3072025", 81884},
      {"@d1", "030725", 81884},
      {"@d1", "30725", 81884},
      // two-digit years: from 80 years before this year (2025) to 19 after it
      {"@d1", "3/7/44", 88824},
      {"@d1", "3/7/45", 52664},
      {"@d1", "12/25/99", 72680},
      {"@d1", "1/1/00", 72687},
      // month names, as the long date shows them
      {"@d3", "Mar  7,2025", 81884},
      {"@d3", "mar 7, 2025", 81884},
      {"@d1", "March 7 2025", 81884},
      {"@d3", "Dec 25,99", 72680},
      {"@d3", "Mzr 7,2025", kNone},
      {"@d3", "Ma 7,2025", kNone},
      {"@d2", "03/07/25", 81884},
      {"@d2", "3/7/2025", 81884},
      {"@d1", "2/29/2024", 81512},
      {"@d1", "2/29/2000", 72746},
      {"@d1", "12/31/9999", 2994626},
      {"@d1", "", 0},
      {"@d1", "  /  /    ", 0},
      {"@d1", "/ /", 0},
      {"@d1", "2/29/2025", kNone},
      {"@d1", "02/30/2025", kNone},
      {"@d1", "2/29/1900", kNone},
      {"@d1", "13/01/2025", kNone},
      {"@d1", "0/10/2025", kNone},
      {"@d1", "4/31/2025", kNone},
      {"@d1", "3/0/2025", kNone},
      {"@d1", "3/7/202", kNone},
      {"@d1", "3/7/5", kNone},
      {"@d1", "3/7", kNone},
      {"@d1", "3/7/2025/1", kNone},
      {"@d1", "3/7/2025x", kNone},
      {"@d1", "1/1/1799", kNone},
      {"@d1", "123/7/2025", kNone},
      {"@d1", "3/123/2025", kNone},
      {"@d1", "3/7/20255", kNone},
      {"@d1", "372025", kNone},
      {"@d1", "3*7*2025", kNone},
  };
  for (const auto& c : cases) expectTaken(c);
}

TEST_F(Pictures, TimesTypedBack) {
  // Has to match the encoding in TimesShown; 21:05 comes to 7590001.
  auto at = [](int h, int m, int s = 0) { return h * 360000.0 + m * 6000.0 + s * 100.0 + 1; };
  // Digits alone are read with the last two as minutes, so 905 is 9:05, while one digit is a full
  // hour. Typed seconds are kept although neither picture shows them. In @t2 an hour without AM or
  // PM is on the 24-hour clock; with one it must be 1 to 12, so 13:00PM and 0:30AM are refused.
  const Typed cases[] = {
      {"@t1", "9:05", at(9, 5)},
      {"@t1", " 9:05", at(9, 5)},
      {"@t1", "09:05", at(9, 5)},
      {"@t1", "905", at(9, 5)},
      {"@t1", "0905", at(9, 5)},
      {"@t1", "9", at(9, 0)},
      {"@t1", "0:00", at(0, 0)},
      {"@t1", "23:59", at(23, 59)},
      {"@t1", "9:05:30", at(9, 5, 30)},
      {"@t1", "", 0},
      {"@t1", "24:00", kNone},
      {"@t1", "9:60", kNone},
      {"@t1", "9:5", kNone},
      {"@t1", "x", kNone},
      {"@t1", "9:05:61", kNone},
      {"@t1", "12345", kNone},
      {"@t1", ":05", kNone},
      {"@t1", "  :  ", 0},
      {"@t1", "9::05", kNone},
      {"@t2", " 9:05AM", at(9, 5)},
      {"@t2", "9:05 pm", at(21, 5)},
      {"@t2", "9:05p", at(21, 5)},
      {"@t2", "12:00AM", at(0, 0)},
      {"@t2", "12:30PM", at(12, 30)},
      {"@t2", "17:45", at(17, 45)},
      {"@t2", "13:00PM", kNone},
      {"@t2", "0:30AM", kNone},
      {"@t2", "9:05XM", kNone},
      {"@t2", "AM", kNone},
  };
  for (const auto& c : cases) expectTaken(c);
}

TEST_F(Pictures, PatternsTypedBack) {
  const char* phone = "@p(###) ###-####pb";
  const char* zip = "@p#####-####pb";
  // The digits must fill the pattern, or be none at all for 0. The zip pattern also takes its
  // first five alone and appends zeros: 12345 becomes 123450000. That differs from show, where the
  // number 12345 is 00001-2345. Blanks may trail or stand for a literal, but a gap within a digit
  // group is refused.
  const Typed cases[] = {
      {phone, "(555) 123-4567", 5551234567},
      {phone, "5551234567", 5551234567},
      {phone, "555 123 4567", 5551234567},
      {phone, "555-123-4567", 5551234567},
      {phone, "(555)123-4567", 5551234567},
      {phone, "5551234567    ", 5551234567},
      {phone, "", 0},
      {phone, "(   )    -    ", 0},
      {phone, "(555) 123-    ", kNone},
      {phone, "(555)    -    ", kNone},
      {phone, "555123456", kNone},
      {phone, "55512345678", kNone},
      {phone, "(555) 12a-4567", kNone},
      {phone, "(555) 12 -4567", kNone},
      {phone, "555*123*4567", kNone},
      {phone, "#555123456", kNone},
      {zip, "12345", 123450000},
      {zip, "12345-6789", 123456789},
      {zip, "123456789", 123456789},
      {zip, "12345-    ", 123450000},
      {zip, "00501-0001", 5010001},
      {zip, "1234", kNone},
      {zip, "12345-678", kNone},
      {zip, "1234567890", kNone},
      {zip, "ABCDE", kNone},
  };
  for (const auto& c : cases) expectTaken(c);
}

TEST_F(Pictures, TextTypedBack) {
  EXPECT_EQ(pic("@s5").takeText("ab"), "ab   ");
  EXPECT_EQ(pic("@s5").takeText(""), "     ");
  // Spaces beyond the width are ignored; a sixth letter is refused, where show would cut it.
  EXPECT_EQ(pic("@s5").takeText("abcde   "), "abcde");
  EXPECT_FALSE(pic("@s5").takeText("abcdef").has_value());
  // Other pictures give the shown text of the value taken.
  EXPECT_EQ(pic("@d1").takeText("3/7/25"), " 3/07/2025");
  EXPECT_EQ(pic("@p#####-####pb").takeText("12345"), "12345-0000");
  EXPECT_FALSE(pic("@d1").takeText("02/30/2025").has_value());
}

// What a field shows, typed back unchanged, gives the same value again.
TEST_F(Pictures, ShownTextTypedBackIsTheSameValue) {
  struct Case {
    const char* token;
    double value;
  };
  // The values lose nothing when shown: amounts have whole cents, and the times 9:05 and 22:30
  // have no seconds. Day 4, in 1801, is tried with @d1 only, because @d2 would bring it back as
  // 2001.
  const Case cases[] = {
      {"@n3", 412},
      {"@n3", -7},
      {"@n3b", 0},
      {"@n$,11.2b", 1234.5},
      {"@n$,11.2b", -999.01},
      {"@n$,11.2b", 999999.99},
      {"@n$,9.2b", 0.07},
      {"@n,11", 123456789},
      {"@n03", 5},
      {"@d1", 81884},
      {"@d2", 81884},
      {"@d3", 81884},
      {"@d1", 4},
      {"@d1", 0},
      {"@t1", 3270001},
      {"@t2", 8100001},
      {"@p(###) ###-####pb", 5551234567},
      {"@p(###) ###-####p", 0},
      {"@p#####-####pb", 123456789},
      {"@p#####-####pb", 1},
  };
  for (const auto& c : cases) {
    const auto p = pic(c.token);
    const std::string shown = p.show(c.value);
    auto back = p.takeNumber(shown);
    ASSERT_TRUE(back.has_value()) << c.token << " [" << shown << "]";
    EXPECT_DOUBLE_EQ(*back, c.value) << c.token << " [" << shown << "]";
  }
  // Every day from 1 January 1990 to 31 December 2010 in each date picture (two-digit
  // years stay inside the window of 2025).
  for (long day = rt::dayNumber(1990, 1, 1); day <= rt::dayNumber(2010, 12, 31); ++day) {
    // About 23,000 round trips, so the ASSERT_ checks stop at the first bad day instead of
    // reporting thousands.
    for (const char* token : {"@d1", "@d2", "@d3"}) {
      const auto p = pic(token);
      auto back = p.takeNumber(p.show(static_cast<double>(day)));
      ASSERT_TRUE(back.has_value()) << token << " " << day;
      ASSERT_EQ(static_cast<long>(*back), day) << token << " " << p.show(static_cast<double>(day));
    }
  }
}

// Day 1 is 29 December 1800. A date that does not exist or lies past 9999 gives 0, the same number
// as no date, so callers can test for 0 alone.
TEST(DayNumbers, AnchorsAndLeapYears) {
  EXPECT_EQ(rt::dayNumber(1801, 1, 1), 4);
  EXPECT_EQ(rt::dayNumber(2000, 1, 1), 72687);
  EXPECT_EQ(rt::dayNumber(1800, 12, 29), 1);
  EXPECT_EQ(rt::dayNumber(1800, 12, 28), 0);  // day 0 is no date
  EXPECT_EQ(rt::dayNumber(1970, 1, 1), 61730);
  EXPECT_EQ(rt::dayNumber(9999, 12, 31), 2994626);
  EXPECT_EQ(rt::dayNumber(10000, 1, 1), 0);
  EXPECT_EQ(rt::dayNumber(1900, 2, 29), 0);  // 1900 is not a leap year
  EXPECT_EQ(rt::dayNumber(1900, 3, 1) - rt::dayNumber(1900, 2, 28), 1);
  EXPECT_EQ(rt::dayNumber(2000, 2, 29), 72746);  // 2000 is
  EXPECT_EQ(rt::dayNumber(2000, 3, 1) - rt::dayNumber(2000, 2, 28), 2);
  EXPECT_EQ(rt::dayNumber(2100, 2, 29), 0);
  EXPECT_NE(rt::dayNumber(2024, 2, 29), 0);
  EXPECT_EQ(rt::dayNumber(2023, 2, 29), 0);
  // The first element names std::tuple so that the type of the list can be deduced; the bare
  // braces after it convert to that type.
  for (auto [y, m, d] : {std::tuple{2025, 0, 1},
                         {2025, 13, 1},
                         {2025, 1, 0},
                         {2025, 1, 32},
                         {2025, 4, 31},
                         {2025, 6, 31},
                         {2025, 9, 31},
                         {2025, 11, 31}}) {
    EXPECT_EQ(rt::dayNumber(y, m, d), 0) << y << "-" << m << "-" << d;
  }
}

TEST(DayNumbers, RoundTripDayByDay) {
  int y = 0, m = 0, d = 0;
  rt::civilDate(1, y, m, d);
  // Packs the date into one number, so a single comparison covers year, month and day.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18001229);
  // Day 0 still converts to a calendar date, though dayNumber gives 0 for it as an invalid date.
  // The loop needs it as the predecessor of day 1.
  rt::civilDate(0, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18001228);
  int py = y, pm = m, pd = d;
  // Running to 2400 takes in the century years 1900, 2100, 2200 and 2300, which have no leap day,
  // and 2000 and 2400, which do.
  const long last = rt::dayNumber(2400, 12, 31);
  for (long n = 1; n <= last; ++n) {
    rt::civilDate(n, y, m, d);
    ASSERT_EQ(rt::dayNumber(y, m, d), n) << y << "-" << m << "-" << d;
    // Each day follows the one before: the next day of the month, or the first of the next.
    const bool nextDay = y == py && m == pm && d == pd + 1;
    // Without this check, two conversions that were wrong in matching ways could still undo each
    // other and pass the round trip.
    const bool nextMonth =
        d == 1 && ((y == py && m == pm + 1) || (y == py + 1 && m == 1 && pm == 12));
    ASSERT_TRUE(nextDay || nextMonth) << n;
    py = y, pm = m, pd = d;
  }
  rt::civilDate(rt::dayNumber(9999, 12, 31), y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
}

TEST(Clock, TodayAndTimeAreInRange) {
  // Clears any pin first, so the range checks below read the machine's clock.
  rt::fixClock(0, 0);
  EXPECT_GT(rt::today(), rt::dayNumber(2020, 1, 1));
  const long t = rt::clockTime();
  EXPECT_GE(t, 1);
  // Times count from 1, so the last hundredth of the day is 8640000 itself and the bound is
  // inclusive.
  EXPECT_LE(t, 24L * 360000L);
  rt::fixClock(81884, 3270001);
  EXPECT_EQ(rt::today(), 81884);
  EXPECT_EQ(rt::clockTime(), 3270001);
  // The pin would otherwise stay in force for whatever runs next in this process.
  rt::fixClock(0, 0);
}

}  // namespace
