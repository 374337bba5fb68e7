// Pictures: parsing the tokens, showing values and taking typed text back.
#include "runtime/screen/picture.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/base/decimal.h"
#include "runtime/base/text.h"

namespace rt {
namespace {

constexpr int kMaxStringWidth = 4096;
constexpr int kMaxNumberWidth = 40;
constexpr int kMaxPlaces = 9;
constexpr int kMaxDigits = 15;             // significant digits a double carries exactly
// Times are hundredths of a second since midnight plus 1, so they run from 1 to 8640000 and leave
// 0 free to mean no time.
constexpr long kLastTime = 24L * 360000L;  // 23:59:59.99 plus 1

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using text::isDigit;
using text::isLetter;
using text::lower;
using text::trim;

std::string fill(int width, char c) { return std::string(static_cast<std::size_t>(width), c); }

std::string rightAlign(const std::string& s, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (s.size() >= w) return s;
  return std::string(w - s.size(), ' ') + s;
}

std::string twoDigits(int n) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + n / 10 % 10);
  s[1] = static_cast<char>('0' + n % 10);
  return s;
}

// Rounds a decimal text to `places` (roundDecimal); nothing, too, when it has more than
// kMaxDigits significant digits, which a double would not carry exactly.
std::optional<Decimal> roundWithinDigits(std::string_view text, int places) {
  auto d = roundDecimal(text, places);
  // The units hold the decimals as well, so with two places at most 13 digits are left before the
  // point.
  if (d && d->units.size() > static_cast<std::size_t>(kMaxDigits)) return std::nullopt;
  return d;
}

// The shortest decimal text of a double, in fixed notation.
std::optional<std::string> decimalText(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // This bound keeps the digits within what a long long holds when toWhole converts them. It also
  // keeps the text short: the longest ones left are tiny fractions of some 330 characters, which
  // fit the buffer.
  if (std::fabs(value) >= 1e18) return std::nullopt;
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::nullopt;
  return std::string(buf, r.ptr);
}

std::optional<Decimal> toDecimal(double value, int places) {
  auto text = decimalText(value);
  if (!text) return std::nullopt;
  return roundWithinDigits(*text, places);
}

// A whole number from a double, for dates, times and patterns.
std::optional<long long> toWhole(double value) {
  // The value is rounded to a whole number, not cut, so a day number that comes out of arithmetic
  // as 2.9999 still counts as 3.
  auto d = toDecimal(value, 0);
  if (!d) return std::nullopt;
  long long n = std::atoll(d->units.c_str());
  return d->negative ? -n : n;
}

// Puts the point back into the scaled digits and lets strtod find the nearest double. With two
// places the units "5" are first padded to "005" and then become "0.05"; without the padding there
// would be no digit before the point.
double toDouble(const Decimal& d, int places) {
  std::string text = d.units;
  const auto p = static_cast<std::size_t>(places);
  if (p > 0) {
    while (text.size() <= p) text.insert(text.begin(), '0');
    text.insert(text.size() - p, ".");
  }
  if (d.negative) text.insert(text.begin(), '-');
  return std::strtod(text.c_str(), nullptr);
}

std::string groupWithCommas(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in wherever the digits still to come make full groups of three: for "1234567"
    // that is before the 2 and before the 5. The test on i keeps a comma from leading the text.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

int monthFromName(std::string_view name) {
  // Three letters are enough to tell the months apart, so any longer beginning such as "sept"
  // finds one month only. Shorter names give 0, the value for no month.
  if (name.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    const char* full[] = {"january", "february", "march",     "april",   "may",      "june",
                          "july",    "august",   "september", "october", "november", "december"};
    std::string_view f = full[m];
    if (name.size() > f.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (lower(name[i]) != f[i]) {
        same = false;
        break;
      }
    }
    if (same) return m + 1;
  }
  return 0;
}

int thisYear() {
  int y = 0, m = 0, d = 0;
  civilDate(today(), y, m, d);
  return y;
}

// The two-digit year yy within the years from 80 before the current year to 19 after it.
int fullYear(int yy) {
  const int now = thisYear();
  int year = now - now % 100 + yy;
  // The window spans exactly 100 years, so each two-digit year has one place in it. If the current
  // year is 2030, 49 gives 2049, and 50 gives 2050, which is past the window and becomes 1950, its
  // first year.
  if (year > now + 19) year -= 100;
  if (year < now - 80) year += 100;
  return year;
}

// Expects digits only and does not guard against overflow. The callers check both first and pass
// four digits at most.
int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

// Fills in the fields of a Picture from its token. The picture is handed out only once the whole
// token has been understood; anything left over or out of range gives nothing.
class PictureParser {
 public:
  static std::optional<Picture> run(std::string_view token);

 private:
  static bool parseNumber(std::string_view body, Picture& p);
};

// Reads the flags in any order, then the width, then optional decimals and an optional b. In
// "$,12.2b" the flags are the dollar sign and the commas, the width is 12 with two decimals, and
// zero shows as blanks.
bool PictureParser::parseNumber(std::string_view body, Picture& p) {
  std::size_t i = 0;
  while (i < body.size() && (body[i] == '$' || body[i] == ',' || body[i] == '0')) {
    // A zero in front of the width is always taken as the flag, so "010" means width 10 filled
    // with zeros. The same flag given twice refuses the token.
    bool& flag = body[i] == '$' ? p.dollar_ : body[i] == ',' ? p.commas_ : p.zeros_;
    if (flag) return false;
    flag = true;
    ++i;
  }
  std::size_t start = i;
  while (i < body.size() && isDigit(body[i])) ++i;
  if (i == start || i - start > 3) return false;
  p.width_ = number(body.substr(start, i - start));
  if (i < body.size() && body[i] == '.') {
    ++i;
    start = i;
    while (i < body.size() && isDigit(body[i])) ++i;
    if (i == start || i - start > 1) return false;
    p.places_ = number(body.substr(start, i - start));
  }
  if (i < body.size() && lower(body[i]) == 'b') {
    p.blankZero_ = true;
    ++i;
  }
  if (i != body.size()) return false;
  if (p.width_ < 1 || p.width_ > kMaxNumberWidth || p.places_ > kMaxPlaces) return false;
  // Room at least for the units digit, the point and the decimals.
  return p.width_ >= (p.places_ > 0 ? p.places_ + 2 : 1);
}

std::optional<Picture> PictureParser::run(std::string_view token) {
  std::string_view t = trim(token);
  if (t.size() < 3 || t[0] != '@') return std::nullopt;
  Picture p;
  // The token is kept as it was given, blanks around it included, although the parsing works on
  // the trimmed text.
  p.token_ = std::string(token);
  const char kind = lower(t[1]);
  std::string_view body = t.substr(2);
  auto blankSuffix = [&](std::string_view rest) {
    if (rest.empty()) return true;
    if (rest.size() == 1 && lower(rest[0]) == 'b') {
      p.blankZero_ = true;
      return true;
    }
    return false;
  };
  switch (kind) {
    case 's': {
      // At most four digits reach number(), which keeps it from overflowing; the real limit on the
      // width is tested after it.
      if (body.empty() || body.size() > 4) return std::nullopt;
      for (char c : body) {
        if (!isDigit(c)) return std::nullopt;
      }
      p.kind_ = Picture::Kind::String;
      p.width_ = number(body);
      if (p.width_ < 1 || p.width_ > kMaxStringWidth) return std::nullopt;
      return p;
    }
    case 'n':
      p.kind_ = Picture::Kind::Number;
      if (!parseNumber(body, p)) return std::nullopt;
      return p;
    case 'd':
      p.kind_ = Picture::Kind::Date;
      if (body.empty() || body[0] < '1' || body[0] > '3' || !blankSuffix(body.substr(1))) {
        return std::nullopt;
      }
      p.style_ = body[0] - '0';
      // The widths must match what show() builds for each style: "12/31/2031" is 10, "12/31/31" is
      // 8 and "Dec 31,2031" is 11.
      p.width_ = p.style_ == 1 ? 10 : p.style_ == 2 ? 8 : 11;
      return p;
    case 't':
      p.kind_ = Picture::Kind::Time;
      if (body.empty() || body[0] < '1' || body[0] > '2' || !blankSuffix(body.substr(1))) {
        return std::nullopt;
      }
      p.style_ = body[0] - '0';
      // Style 1 is the 24-hour "17:30", style 2 adds AM or PM and needs two places more, as in "
      // 5:30PM".
      p.width_ = p.style_ == 1 ? 5 : 7;
      return p;
    case 'p': {
      p.kind_ = Picture::Kind::Pattern;
      std::string_view pat = body;
      // The pattern stands between two letters p, and a b may follow the closing one. The ending
      // "pb" has to be tested first, since a token with that ending does not end in p.
      if (pat.size() >= 2 && lower(pat.back()) == 'b' && lower(pat[pat.size() - 2]) == 'p') {
        p.blankZero_ = true;
        pat.remove_suffix(2);
      } else if (!pat.empty() && lower(pat.back()) == 'p') {
        pat.remove_suffix(1);
      } else {
        return std::nullopt;
      }
      int digits = 0;
      for (char c : pat) digits += c == '#' ? 1 : 0;
      // The limit on digit places keeps every value of the pattern exact in a double.
      if (digits < 1 || digits > kMaxDigits || pat.size() > 80) return std::nullopt;
      p.pattern_ = std::string(pat);
      p.width_ = static_cast<int>(pat.size());
      return p;
    }
    default: return std::nullopt;
  }
}

std::optional<Picture> Picture::parse(std::string_view token) { return PictureParser::run(token); }

std::string Picture::show(std::string_view text) const {
  if (kind_ == Kind::String) {
    std::string s(text.substr(0, static_cast<std::size_t>(width_)));
    s.resize(static_cast<std::size_t>(width_), ' ');
    return s;
  }
  // Text for the other kinds is read as if it had been typed and then shown afresh, so it comes
  // out in the picture's own form. Empty text counts as zero; text that cannot be read fills the
  // field with '#'.
  auto value = takeNumber(text);
  return value ? show(*value) : fill(width_, '#');
}

std::string Picture::show(double value) const {
  const std::string hashes = fill(width_, '#');
  switch (kind_) {
    case Kind::String: {
      // A number is never cut to a wrong one: too long, it shows as '#'.
      auto text = decimalText(value == 0 ? 0.0 : value);  // no "-0"
      if (!text || text->size() > hashes.size()) return hashes;
      return show(std::string_view(*text));
    }
    case Kind::Number: {
      auto d = toDecimal(value, places_);
      if (!d) return hashes;
      // The test comes after the rounding, so 0.004 with two places counts as zero and is shown as
      // blanks.
      if (d->units == "0" && blankZero_) return fill(width_, ' ');
      const auto p = static_cast<std::size_t>(places_);
      std::string units = d->units;
      while (units.size() <= p) units.insert(units.begin(), '0');
      std::string whole = units.substr(0, units.size() - p);
      // The last places_ digits are the decimals. The padding above leaves at least one digit for
      // the whole part: units "5" with two places split into "0" and "05".
      const std::string frac = units.substr(units.size() - p);
      auto build = [&](const std::string& w) {
        std::string s = d->negative ? "-" : "";
        if (dollar_) s += '$';
        s += commas_ ? groupWithCommas(w) : w;
        if (p > 0) s += "." + frac;
        return s;
      };
      std::string shown = build(whole);
      if (zeros_) {
        // Each zero is tried on the complete text, because it may bring a comma with it. In width
        // 8 with commas, 1234 grows to "001,234"; one more zero would make "0,001,234", nine
        // characters, so the loop stops and rightAlign adds a blank.
        while (build("0" + whole).size() <= static_cast<std::size_t>(width_)) {
          whole.insert(whole.begin(), '0');
        }
        shown = build(whole);
      }
      if (shown.size() > static_cast<std::size_t>(width_)) return hashes;
      return rightAlign(shown, width_);
    }
    case Kind::Date: {
      auto n = toWhole(value);
      if (!n) return hashes;
      if (*n == 0) return fill(width_, ' ');
      // Years past 9999 would need a fifth digit and break the fixed width. The check also has to
      // come before the cast to long.
      if (*n < 0 || *n > dayNumber(9999, 12, 31)) return hashes;
      int y = 0, m = 0, d = 0;
      civilDate(static_cast<long>(*n), y, m, d);
      const std::string year = std::to_string(y);
      if (style_ == 1) {
        return (m < 10 ? " " + std::to_string(m) : std::to_string(m)) + "/" + twoDigits(d) + "/" +
               year;
      }
      if (style_ == 2) return twoDigits(m) + "/" + twoDigits(d) + "/" + twoDigits(y % 100);
      return std::string(kMonths[m - 1]) + " " + (d < 10 ? " " : "") + std::to_string(d) + "," +
             year;
    }
    case Kind::Time: {
      auto n = toWhole(value);
      if (!n) return hashes;
      if (*n == 0) return fill(width_, ' ');
      if (*n < 0 || *n > kLastTime) return hashes;
      // Takes off the 1 that sets midnight apart from no time. Seconds and hundredths are then
      // dropped and not rounded, so the last value of the day still shows as 23:59.
      const long long t = *n - 1;
      const int h = static_cast<int>(t / 360000);
      const int m = static_cast<int>(t / 6000 % 60);
      if (style_ == 1) return (h < 10 ? " " : "") + std::to_string(h) + ":" + twoDigits(m);
      // Hours 0 and 12 both show as 12, the first with AM and the second with PM; 13 becomes 1PM.
      const int h12 = h % 12 == 0 ? 12 : h % 12;
      return (h12 < 10 ? " " : "") + std::to_string(h12) + ":" + twoDigits(m) +
             (h < 12 ? "AM" : "PM");
    }
    case Kind::Pattern: {
      auto n = toWhole(value);
      if (!n || *n < 0) return hashes;
      if (*n == 0 && blankZero_) return fill(width_, ' ');
      std::size_t slots = 0;
      for (char c : pattern_) slots += c == '#' ? 1 : 0;
      std::string digits = std::to_string(*n);
      if (digits.size() > slots) return hashes;
      // Zeros in front make the digits fill the places exactly, which the loop below relies on
      // when it takes one digit for each '#'. The value 1234 in "###-##" becomes "01234" and shows
      // as "012-34".
      digits.insert(0, slots - digits.size(), '0');
      std::string shown = pattern_;
      std::size_t k = 0;
      for (char& c : shown) {
        if (c == '#') c = digits[k++];
      }
      return shown;
    }
  }
  return hashes;
}

std::optional<std::string> Picture::takeText(std::string_view typed) const {
  if (kind_ != Kind::String) {
    auto value = takeNumber(typed);
    if (!value) return std::nullopt;
    return show(*value);
  }
  const auto w = static_cast<std::size_t>(width_);
  // Text longer than the field is accepted if only blanks lie beyond the width; otherwise it is
  // refused and not cut.
  if (typed.size() > w && !trim(typed.substr(w)).empty()) return std::nullopt;
  return show(typed);
}

// Judges one character alone, wherever it is typed. Whether the finished text makes sense is
// decided by takeNumber, so a character allowed here can still lead to a refused entry.
bool Picture::mayType(char c) const {
  if (isDigit(c) || c == ' ') return true;
  switch (kind_) {
    case Kind::String: return true;
    case Kind::Number: return c == '-' || c == '.' || c == ',' || (c == '$' && dollar_);
    case Kind::Date:
      return c == '/' || c == '-' || c == '.' || c == ',' || (style_ == 3 && isLetter(c));
    case Kind::Time: {
      const char l = lower(c);
      return c == ':' || c == '.' || l == 'a' || l == 'p' || l == 'm';
    }
    // The '#' only marks a digit place and is no part of what the field shows, so it cannot be
    // typed.
    case Kind::Pattern: return c != '#' && pattern_.find(c) != std::string::npos;
  }
  return false;
}

std::optional<double> Picture::takeNumber(std::string_view typed) const {
  const std::string_view t = trim(typed);
  // An empty entry is zero for all kinds, and the readers below can count on at least one
  // character; takeTime looks at the last one straight away.
  if (t.empty()) return 0.0;
  switch (kind_) {
    case Kind::String: return takePlainDecimal(t);
    case Kind::Number: return takeDecimal(t);
    case Kind::Date: return takeDate(t);
    case Kind::Time: return takeTime(t);
    // The pattern reader also gets the untrimmed text, because it compares characters place by
    // place and blanks in front would otherwise shift them.
    case Kind::Pattern: return takePattern(typed, t);
  }
  return std::nullopt;
}

// A plain decimal number (a number typed into a string picture).
std::optional<double> Picture::takePlainDecimal(std::string_view t) const {
  auto d = roundWithinDigits(t, kMaxPlaces);
  if (!d) return std::nullopt;
  const double value = toDouble(*d, kMaxPlaces);
  // Showing the value again is the test for its width: a '#' in the result means that it does not
  // fit the field.
  if (show(value).find('#') != std::string::npos) return std::nullopt;
  return value;
}

// A number as the picture shows it: sign, dollar sign, commas, point.
std::optional<double> Picture::takeDecimal(std::string_view t) const {
  std::string plain;
  bool sign = false, dollar = false, digit = false, point = false;
  for (char c : t) {
    // The sign may stand before or after the dollar sign, but not after a digit or the point, so
    // "-$5" and "$-5" both give -5.
    if (c == '-' && !sign && !digit && !point) {
      sign = true;
      plain.insert(plain.begin(), '-');
    } else if (c == '$' && dollar_ && !dollar && !digit && !point) {
      dollar = true;
    } else if (c == ',' && digit && !point) {
      // commas are only a help to the eye
    } else if (c == '.' && !point) {
      point = true;
      plain.push_back(c);
    } else if (isDigit(c)) {
      digit = true;
      plain.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  auto d = roundWithinDigits(plain, places_);
  if (!d) return std::nullopt;
  const double value = toDouble(*d, places_);
  // The width is tested on the finished form, not on what was typed: with width 4 and two places,
  // "12.5" would show as "12.50" and is refused.
  if (show(value).find('#') != std::string::npos) return std::nullopt;
  return value;
}

// A date: month, day and year with separators, the digits alone, or a month name.
std::optional<double> Picture::takeDate(std::string_view t) const {
  // Split into runs of digits and of letters; everything else must be a separator.
  std::vector<std::string_view> digitRuns;
  std::string_view name;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t start = i;
    if (isDigit(t[i])) {
      while (i < t.size() && isDigit(t[i])) ++i;
      digitRuns.push_back(t.substr(start, i - start));
    } else if (isLetter(t[i])) {
      // A month name has to come first and may occur once, so "Jan 5 2031" is read and "5 Jan
      // 2031" is refused.
      if (!name.empty() || !digitRuns.empty()) return std::nullopt;
      while (i < t.size() && isLetter(t[i])) ++i;
      name = t.substr(start, i - start);
    } else if (t[i] == '/' || t[i] == '-' || t[i] == '.' || t[i] == ',' || t[i] == ' ') {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (digitRuns.empty() && name.empty()) return 0.0;  // the separators of an empty date
  std::string_view ms, ds, ys;
  if (!name.empty()) {
    if (digitRuns.size() != 2) return std::nullopt;
    ds = digitRuns[0];
    ys = digitRuns[1];
  } else if (digitRuns.size() == 3) {
    ms = digitRuns[0];
    ds = digitRuns[1];
    ys = digitRuns[2];
  } else if (digitRuns.size() == 1) {
    const std::string_view all = digitRuns[0];
    const std::size_t n = all.size();
    if (n < 5 || n > 8) return std::nullopt;
    // Digits without separators are split by their number. The day takes two, the year four from
    // seven digits up and two below that, and the month gets the rest: "70431" is month 7, day 04,
    // year 31, and "12312031" is month 12, day 31, year 2031.
    const std::size_t yearDigits = n >= 7 ? 4 : 2;
    const std::size_t monthDigits = n - yearDigits - 2;
    ms = all.substr(0, monthDigits);
    ds = all.substr(monthDigits, 2);
    ys = all.substr(monthDigits + 2);
  } else {
    return std::nullopt;
  }
  // An unknown name or a month of more than two digits becomes month 0 and is left to the
  // dayNumber check below.
  const int month = name.empty() ? (ms.size() <= 2 ? number(ms) : 0) : monthFromName(name);
  if (ds.size() > 2 || (ys.size() != 2 && ys.size() != 4)) return std::nullopt;
  const int day = number(ds);
  const int year = ys.size() == 2 ? fullYear(number(ys)) : number(ys);
  const long n = dayNumber(year, month, day);
  // A day number of 0 is how an impossible date is recognised here; it must not be passed on,
  // since 0 means an empty date.
  if (n == 0) return std::nullopt;
  return static_cast<double>(n);
}

// A time: hours and minutes (and seconds), with AM or PM or on the 24-hour clock.
std::optional<double> Picture::takeTime(std::string_view t) const {
  std::string_view rest = t;
  int half = 0;  // 1 AM, 2 PM
  const char last = lower(rest.back());
  // Both "5pm" and "5p" are understood. The marker is taken off before the blanks are trimmed, so
  // "5:30 PM" works as well.
  if (last == 'm' && rest.size() >= 2 &&
      (lower(rest[rest.size() - 2]) == 'a' || lower(rest[rest.size() - 2]) == 'p')) {
    half = lower(rest[rest.size() - 2]) == 'a' ? 1 : 2;
    rest.remove_suffix(2);
  } else if (last == 'a' || last == 'p') {
    half = last == 'a' ? 1 : 2;
    rest.remove_suffix(1);
  }
  rest = trim(rest);
  // Separators alone are an empty time and give 0. With AM or PM but no digits the text goes on
  // and is refused below.
  if (half == 0 && rest.find_first_not_of(":. ") == std::string_view::npos) return 0.0;
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // The loop also runs with i at the end, so a separator in last place adds an empty part: "5:"
  // becomes "5" and "", and the length check below refuses it.
  while (i <= rest.size()) {
    const std::size_t start = i;
    while (i < rest.size() && isDigit(rest[i])) ++i;
    parts.push_back(rest.substr(start, i - start));
    if (i == rest.size()) break;
    if (rest[i] != ':' && rest[i] != '.') return std::nullopt;
    ++i;
  }
  int h = 0, m = 0, s = 0;
  if (parts.size() == 1) {
    const std::string_view all = parts[0];
    if (all.empty() || all.size() > 4) return std::nullopt;
    if (all.size() <= 2) {
      h = number(all);
    } else {
      // Three or four digits in one run hold the minutes in the last two: "530" is 5:30 and "1730"
      // is 17:30.
      h = number(all.substr(0, all.size() - 2));
      m = number(all.substr(all.size() - 2));
    }
  } else {
    if (parts.size() > 3) return std::nullopt;
    if (parts[0].empty() || parts[0].size() > 2) return std::nullopt;
    for (std::size_t k = 1; k < parts.size(); ++k) {
      if (parts[k].size() != 2) return std::nullopt;
    }
    h = number(parts[0]);
    m = number(parts[1]);
    if (parts.size() == 3) s = number(parts[2]);
  }
  if (m > 59 || s > 59) return std::nullopt;
  if (half != 0) {
    if (h < 1 || h > 12) return std::nullopt;
    // The remainder turns 12 into 0 before the afternoon is added, so 12 AM is hour 0, 12 PM is
    // hour 12 and 5 PM is hour 17.
    h = h % 12 + (half == 2 ? 12 : 0);
  } else if (h > 23) {
    return std::nullopt;
  }
  // The added 1 keeps midnight apart from the 0 of an empty field. For 17:30 the sum is 6120000 +
  // 180000 + 1 = 6300001.
  return static_cast<double>(h * 360000L + m * 6000L + s * 100L + 1);
}

// A digit pattern: the text as shown, or the digits alone.
std::optional<double> Picture::takePattern(std::string_view typed, std::string_view t) const {
  std::size_t slots = 0;
  for (char c : pattern_) slots += c == '#' ? 1 : 0;
  std::string digits;
  // The text as shown: literals in their places, digit places holding digits or blanks.
  std::string_view shown = typed;
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  bool inPlace = shown.size() <= pattern_.size();
  for (std::size_t k = 0; inPlace && k < shown.size(); ++k) {
    const char c = shown[k];
    // A blank passes in any place, a literal's included, so a partly filled field is still read by
    // position and then judged by its groups.
    inPlace = pattern_[k] == '#' ? (isDigit(c) || c == ' ') : (c == pattern_[k] || c == ' ');
  }
  if (inPlace) {
    // Every group of digit places is typed in full, or the whole field is left blank
    // (zero). A pattern of two groups (a ZIP with its four-digit extension) may leave
    // its second group blank: it counts as zeros.
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // (places, typed)
    bool inGroup = false;
    for (std::size_t k = 0; k < pattern_.size(); ++k) {
      if (pattern_[k] != '#') {
        inGroup = false;
        continue;
      }
      if (!inGroup) groups.emplace_back(0, 0);
      inGroup = true;
      const bool digit = k < shown.size() && isDigit(shown[k]);
      // Places without a digit count as '0', so there are as many digits as places, whatever was
      // left out.
      digits.push_back(digit ? shown[k] : '0');
      ++groups.back().first;
      groups.back().second += digit ? 1 : 0;
    }
    std::size_t typedAll = 0;
    for (const auto& g : groups) typedAll += g.second;
    if (typedAll != 0) {
      for (std::size_t g = 0; g < groups.size(); ++g) {
        // In "#####-####" the entry "12345" leaves the second group untouched and gives 123450000,
        // while "12345-6" has begun it and is refused.
        const bool optional = groups.size() == 2 && g == 1 && groups[g].second == 0;
        if (groups[g].second != groups[g].first && !optional) return std::nullopt;
      }
    }
  } else {
    for (char c : t) {
      if (isDigit(c)) {
        digits.push_back(c);
      } else if (c != ' ' && (c == '#' || pattern_.find(c) == std::string::npos)) {
        return std::nullopt;
      }
    }
    // Here the places no longer say which digit is missing, so the count must match exactly.
    // "123456789" in "###-##-####" comes this way, because its fourth digit stands where the
    // pattern has a dash.
    if (digits.size() != slots) return std::nullopt;
  }
  // Both ways leave one digit for each place, at most kMaxDigits, so the conversion cannot
  // overflow and the double holds the value exactly.
  return static_cast<double>(std::atoll(digits.c_str()));
}

}  // namespace rt
