// Pictures: how a value is shown in a field and how typed text is taken back.
//
// A picture is written as a short token, so that windows can be declared as data:
//
//   @sN            a string of N characters                         "@s35"
//   @n[flags]W[.P][b]
//                  a number W columns wide with P decimals. Flags, in any order:
//                    $  a dollar sign before the first digit
//                    ,  a comma between each group of three digits
//                    0  leading zeros shown (otherwise blank; the units digit always shows)
//                  b  blank when zero                               "@n3b", "@n$,11.2b"
//   @d1[b]         date m/dd/yyyy, the month's leading zero blank (10 columns)
//   @d2[b]         date mm/dd/yy (8 columns)
//   @d3[b]         date "Mmm dd,yyyy", the day's tens digit blank when 0 (11 columns)
//   @t1[b]         time h:mm on the 24-hour clock, the hours' tens digit blank when 0
//                  (5 columns)
//   @t2[b]         time h:mmAM / h:mmPM, the hours' tens digit blank when 0 (7 columns)
//   @p<pattern>p[b] a digit pattern: each # is a digit, every other character stands as it
//                  is                                               "@p(###) ###-####pb"
//
// The letters of a token may be written in either case. Numbers, dates and times are
// carried as double: dates as day numbers (days since 28 December 1800, 1 January 1801 is
// 4), times as hundredths of a second since midnight plus 1, patterns as the whole number
// their digits spell. Every number of the system has at most eleven significant digits,
// so a double holds it exactly.
//
// Showing:
//  - a number is rounded to its places (halves away from zero); a negative number has a
//    minus in front of the dollar sign or the first digit;
//  - a value the picture has no room for (too many digits, a date past the year 9999, a
//    negative date, time or pattern) shows as '#' in every column, never as a wrong value;
//  - a date or a time of 0 is "no date" / "no time" and always shows blank (day number 0
//    is no day of the calendar, and the clock's numbers start at 1); 'b' changes nothing
//    for them;
//  - a string is cut or blank-padded to its width (a number shown in a string picture is
//    not cut: too long, it shows as '#').
//
// Taking typed text back (the field's text as it stands, blanks included):
//  - blank text is 0 (blanks for a string picture); so is a date or time of separators
//    alone ("  /  /    ");
//  - numbers: blanks around the number, a leading minus, the dollar sign of a "$" picture
//    and commas in the whole part may be typed or left out; more decimals than the places
//    are rounded; letters, a second point, a dollar sign in a picture without one, or a
//    value that does not fit the picture are refused;
//  - dates: month, day and year separated by '/', '-', '.' or blanks, the month and day
//    with one or two digits and the year with two or four; or the digits alone (mddyy,
//    mmddyy, mddyyyy, mmddyyyy); or, in any date picture, a month name ("Mar 7,2025").
//    A two-digit year is taken within the hundred years from 80 years before the current
//    year to 19 years after it (in 2025: 00 to 44 is 2000 to 2044, 45 to 99 is 1945 to
//    1999). A date that does not exist (02/30/2025, 13/01/2025) or lies outside 1800 to
//    9999 is refused;
//  - times: hours and minutes, optionally seconds, separated by ':' or given as three or
//    four digits ("905", "1730"), or the hours alone; AM or PM (also "a" or "p", any case)
//    make it a 12-hour time with hours 1 to 12; otherwise hours are 0 to 23;
//  - patterns: the text as shown, the literal characters in their places (a group of
//    digit places may be left blank and counts as zeros, so a ZIP of "12345" is
//    12345-0000; a group typed only in part is refused), or the digits alone with every
//    digit of the pattern given (a phone as "5551234567" or "555 123 4567"). Letters,
//    more digits than the pattern holds, and digits without the pattern's layout that
//    do not fill it are refused;
//  - strings: the text blank-padded to the width; text beyond the width is refused
//    unless it is blank.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "runtime/base/dates.h"

namespace rt {

class Picture {
 public:
  enum class Kind { String, Number, Date, Time, Pattern };

  // Nothing when the token is not a picture.
  static std::optional<Picture> parse(std::string_view token);

  Kind kind() const { return kind_; }
  bool isText() const { return kind_ == Kind::String; }
  int width() const { return width_; }
  const std::string& token() const { return token_; }

  // The shown text, exactly width() characters. A string picture shows a number in its
  // shortest decimal form; the other pictures show a text as the value it spells ('#'
  // throughout when it spells none).
  std::string show(std::string_view text) const;  // string pictures
  std::string show(double value) const;           // the other pictures

  // Typed text (as the field held it, blanks included) back to a value. Nothing when the
  // picture cannot take it (letters in a number, 02/30/2025, a number too wide). takeText
  // of a non-string picture gives the value's shown text; takeNumber of a string picture
  // takes a plain decimal number.
  std::optional<std::string> takeText(std::string_view typed) const;
  std::optional<double> takeNumber(std::string_view typed) const;

  // Whether the picture's typed text may hold this character at all, so that an entry
  // refuses the others as they are typed: a string anything; a number digits, blanks,
  // '-', '.', ',' (and '$' in a "$" picture); a date digits, blanks and its separators
  // (and the letters of month names in the "Mmm dd,yyyy" picture); a time digits, blanks,
  // ':' and '.', and the letters of AM and PM; a pattern its digits and its own literals.
  bool mayType(char c) const;

 private:
  // takeNumber by kind, on the trimmed text (a pattern looks at the text as typed too).
  std::optional<double> takePlainDecimal(std::string_view t) const;
  std::optional<double> takeDecimal(std::string_view t) const;
  std::optional<double> takeDate(std::string_view t) const;
  std::optional<double> takeTime(std::string_view t) const;
  std::optional<double> takePattern(std::string_view typed, std::string_view t) const;

  Kind kind_ = Kind::String;
  int width_ = 0;
  int places_ = 0;
  int style_ = 0;  // date and time variant
  bool dollar_ = false, commas_ = false, zeros_ = false, blankZero_ = false;
  std::string pattern_;
  std::string token_;
  friend class PictureParser;
};

}  // namespace rt
