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
//   @t1[b]         time h:mm, the hours' tens digit blank when 0 (5 columns)
//   @t2[b]         time h:mmAM / h:mmPM (7 columns)
//   @p<pattern>p[b] a digit pattern: each # is a digit, every other character stands as it
//                  is                                               "@p(###) ###-####pb"
//
// Numbers, dates and times are carried as double: dates as day numbers (days since
// 28 December 1800, 1 January 1801 is 4), times as hundredths of a second since midnight
// plus 1, patterns as the whole number their digits spell. Every number of the system has
// at most eleven significant digits, so a double holds it exactly.
#pragma once
#include <optional>
#include <string>
#include <string_view>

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

  // The shown text, exactly width() characters.
  std::string show(std::string_view text) const;  // string pictures
  std::string show(double value) const;           // the other pictures

  // Typed text (as the field held it, blanks included) back to a value. Nothing when the
  // picture cannot take it (letters in a number, 02/30/2025, a number too wide).
  std::optional<std::string> takeText(std::string_view typed) const;
  std::optional<double> takeNumber(std::string_view typed) const;

 private:
  Kind kind_ = Kind::String;
  int width_ = 0;
  int places_ = 0;
  int style_ = 0;  // date and time variant
  bool dollar_ = false, commas_ = false, zeros_ = false, blankZero_ = false;
  std::string pattern_;
  std::string token_;
  friend class PictureParser;
};

// Day numbers and dates (shared by pictures, reports and the record services).
long dayNumber(int year, int month, int day);  // 0 when the date does not exist
void civilDate(long dayNumber, int& year, int& month, int& day);
long today();
long clockTime();  // hundredths since midnight plus 1

}  // namespace rt
