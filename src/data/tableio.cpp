/*
 * Turns the fields of a record into text or JSON and puts typed text back into them. fieldText and
 * setFieldText are the two directions: strings pass between code page 437 and UTF-8 through toUtf8
 * and fromUtf8, and dates go through dateText and parseDate. setFieldText finishes its checks
 * before it sets the field, so a refused text leaves the record as it was. recordJson builds on
 * columns, columnName and fieldText, while csvLine only joins texts that are already made.
 */
#include "data/tableio.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "runtime/screen/picture.h"

namespace vend::tableio {
namespace {

// The characters of code page 437 from 0x80 to 0xFF.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are enough because every code point in kHigh lies below 0x10000.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The upper bits go into the first byte and the low six into the second: 0x00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Four, six and six bits: 0x2500 becomes E2 94 80.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Only spaces and tabs are cut, so a line break stays and makes the number and date parsers refuse
// the text. The result is a view into the caller's text and lives no longer than that text.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number from the text, or nothing.
std::optional<long long> parseInteger(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // std::from_chars accepts a leading minus but no plus, so the plus is taken off first.
  if (s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12a" is refused, and so is a number too large for long long.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string decimalName(const rt::FieldDecl& f) {
  return "DECIMAL(" + std::to_string(f.digits) + "," + std::to_string(f.places) + ")";
}

// A plain decimal number rounded to `places` (half away from zero), as sign, integer digits
// without leading zeros and exactly `places` fraction digits. Nothing when the text is not a
// plain decimal number.
struct Decimal {
  bool negative = false;
  std::string whole;     // no leading zeros; empty for 0
  std::string fraction;  // exactly `places` digits
};

// Rounds on the digits rather than on a double, which cannot hold most decimal fractions exactly.
// 1.005 to two places gives 1.01 here, whereas the nearest double lies just below 1.005 and would
// round to 1.00.
std::optional<Decimal> parseDecimal(std::string_view s, int places) {
  Decimal d;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    d.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string whole, fraction;
  std::size_t i = 0;
  while (i < s.size() && isDigit(s[i])) whole.push_back(s[i++]);
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) fraction.push_back(s[i++]);
  }
  // One side of the point may be empty, so ".5" and "5." pass; a lone ".", "1e3" and "1,000" do
  // not.
  if (i != s.size() || (whole.empty() && fraction.empty())) return std::nullopt;
  const auto keep = static_cast<std::size_t>(places);
  // The first digit beyond `places` decides, and must be looked at before the resize cuts it off.
  // The resize also pads: "5" to two places becomes "50".
  bool roundUp = fraction.size() > keep && fraction[keep] >= '5';
  fraction.resize(keep, '0');
  std::string digits = whole + fraction;
  if (roundUp) {
    std::size_t k = digits.size();
    // Carries from the last digit leftwards: each 9 turns to 0 and the first other digit takes the
    // one.
    while (k > 0) {
      --k;
      if (digits[k] == '9') {
        digits[k] = '0';
      } else {
        ++digits[k];
        roundUp = false;
        break;
      }
    }
    // Still set only when the carry ran off the left end. 9.995 to two places has the digits 999,
    // which become 000 and then 1000, that is 10.00. With no digits left, as for ".5" to no
    // places, the result is 1.
    if (roundUp) digits.insert(digits.begin(), '1');
  }
  // Split from the right, so that a digit added by the carry falls to the whole part.
  d.fraction = digits.substr(digits.size() - keep);
  d.whole = digits.substr(0, digits.size() - keep);
  d.whole.erase(0, d.whole.find_first_not_of('0'));
  // A value that rounds to zero loses its sign: -0.001 to two places is plain zero.
  if (d.whole.empty() && d.fraction.find_first_not_of('0') == std::string::npos)
    d.negative = false;
  return d;
}

}  // namespace

// The pointers point into decl.fields, so the declaration must outlive the list and its fields
// must not be moved meanwhile.
std::vector<const rt::FieldDecl*> columns(const rt::FileDecl& decl) {
  std::vector<const rt::FieldDecl*> out;
  for (const auto& f : decl.fields)
    if (f.type != rt::FieldType::Group) out.push_back(&f);
  return out;
}

// Takes what follows the first colon, so "VEN:ZIP" gives "ZIP"; a name without a colon is returned
// whole.
std::string columnName(const rt::FieldDecl& field) {
  auto colon = field.name.find(':');
  return colon == std::string::npos ? field.name : field.name.substr(colon + 1);
}

// Matches the short or the full name without regard to case. When two columns share a short name,
// the first one declared wins.
const rt::FieldDecl* findColumn(const rt::FileDecl& decl, std::string_view name) {
  name = trimBlanks(name);
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) !=
          std::toupper(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  for (const auto* f : columns(decl))
    if (same(name, columnName(*f)) || same(name, f->name)) return f;
  return nullptr;
}

std::string fieldText(const rt::RecordFile& file, const rt::FieldDecl& field) {
  switch (field.type) {
    case rt::FieldType::String:
    case rt::FieldType::Group: {
      std::string t = file.text(field.name);
      auto end = t.find_last_not_of(' ');
      // When the text is all blanks no last character is found, and the whole text is erased.
      t.erase(end == std::string::npos ? 0 : end + 1);
      return toUtf8(t);
    }
    case rt::FieldType::Short:
    case rt::FieldType::Long: {
      const auto v = static_cast<std::int32_t>(file.number(field.name));
      if (field.date) return dateText(v);
      return std::to_string(v);
    }
    case rt::FieldType::Decimal: {
      // Adding 0.0 turns a negative zero into a plain one.
      double v = file.number(field.name) + 0.0;
      std::array<char, 64> buf{};
      std::snprintf(buf.data(), buf.size(), "%.*f", static_cast<int>(field.places), v);
      std::string t = buf.data();
      // A small negative value can still print as "-0.00"; a text with no digit from 1 to 9 drops
      // its minus.
      if (t.find_first_not_of("-0.") == std::string::npos && t.front() == '-') t.erase(0, 1);
      return t;
    }
  }
  return {};
}

// Returns nothing on success and the reason for the refusal otherwise, so a result that holds a
// value means failure.
std::optional<std::string> setFieldText(rt::RecordFile& file, const rt::FieldDecl& field,
                                        std::string_view text) {
  switch (field.type) {
    case rt::FieldType::String:
    case rt::FieldType::Group: {
      auto bytes = fromUtf8(text);
      if (!bytes) return "not code page 437 text: " + std::string(text);
      auto end = bytes->find_last_not_of(' ');
      bytes->erase(end == std::string::npos ? 0 : end + 1);
      // The length is counted after the conversion and without trailing blanks: a character that
      // takes three bytes in UTF-8 counts as one, and blanks typed at the end never make a text
      // too long.
      if (bytes->size() > field.length)
        return "too long (" + std::to_string(bytes->size()) + " characters, at most " +
               std::to_string(field.length) + "): " + std::string(text);
      file.setText(field.name, *bytes);
      return std::nullopt;
    }
    case rt::FieldType::Short:
    case rt::FieldType::Long: {
      auto t = trimBlanks(text);
      if (field.date) {
        // Number 0 stands for no date, and fieldText shows it as empty text, so an empty date
        // survives being written out and read back.
        if (t.empty() || t == "0") {
          file.setNumber(field.name, 0);
          return std::nullopt;
        }
        auto day = parseDate(t);
        if (!day) {
          // parseDate does not say why it failed, so the causes are tried from the broadest on:
          // "1/5/24" has the wrong shape, "2/30/2024" does not exist, and "1/1/1799" is out of
          // range.
          if (!dateShaped(t)) return "not a date (month/day/four-digit year): " + std::string(t);
          if (!dateExists(t)) return "no such date: " + std::string(t);
          return "out of range (12/29/1800 to 12/31/9999): " + std::string(t);
        }
        file.setNumber(field.name, *day);
        return std::nullopt;
      }
      if (t.empty()) {
        file.setNumber(field.name, 0);
        return std::nullopt;
      }
      auto v = parseInteger(t);
      if (!v) return "not a number: " + std::string(t);
      const long long lo = field.type == rt::FieldType::Short
                               ? std::numeric_limits<std::int16_t>::min()
                               : std::numeric_limits<std::int32_t>::min();
      const long long hi = field.type == rt::FieldType::Short
                               ? std::numeric_limits<std::int16_t>::max()
                               : std::numeric_limits<std::int32_t>::max();
      // Compared as long long, before any narrowing, so 40000 for a Short is refused and not
      // wrapped round.
      if (*v < lo || *v > hi)
        return "out of range (" + std::to_string(lo) + " to " + std::to_string(hi) +
               "): " + std::string(t);
      file.setNumber(field.name, static_cast<double>(*v));
      return std::nullopt;
    }
    case rt::FieldType::Decimal: {
      auto t = trimBlanks(text);
      if (t.empty()) {
        file.setNumber(field.name, 0);
        return std::nullopt;
      }
      auto d = parseDecimal(t, field.places);
      if (!d) return "not a number: " + std::string(t);
      // Checked after the rounding because a carry can add a digit: 99.5 to no places becomes 100.
      // Leading zeros are already gone and do not count.
      if (d->whole.size() > field.digits)
        return "too wide for " + decimalName(field) + ": " + std::string(t);
      // The rounded digits are put together again as text, so the number stored is the double
      // nearest to the rounded decimal, not to what was typed.
      std::string plain = (d->negative ? "-" : "") + (d->whole.empty() ? "0" : d->whole);
      if (!d->fraction.empty()) plain += "." + d->fraction;
      file.setNumber(field.name, std::strtod(plain.c_str(), nullptr));
      return std::nullopt;
    }
  }
  return "unknown field type";
}

nlohmann::ordered_json recordJson(const rt::RecordFile& file) {
  // An ordered object keeps the columns in the order they are declared; the plain json type would
  // sort them by name.
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  for (const auto* f : columns(file.decl())) {
    const std::string name = columnName(*f);
    switch (f->type) {
      case rt::FieldType::String:
      case rt::FieldType::Group:
        obj[name] = fieldText(file, *f);
        break;
      case rt::FieldType::Short:
      case rt::FieldType::Long:
        if (f->date)
          obj[name] = fieldText(file, *f);
        else
          obj[name] = static_cast<std::int64_t>(file.number(f->name));
        break;
      case rt::FieldType::Decimal:
        // Without places the value is written as a JSON integer. Otherwise it goes through
        // fieldText, so the number carries just the declared places: a stored 12.300000001 with
        // two places is written as 12.3.
        if (f->places == 0)
          obj[name] = static_cast<std::int64_t>(std::llround(file.number(f->name)));
        else
          obj[name] = std::strtod(fieldText(file, *f).c_str(), nullptr);
        break;
    }
  }
  return obj;
}

// Month and day get no leading zeros, a form dateParts reads back.
std::string dateText(std::int32_t dayNumber) {
  if (dayNumber == 0) return {};
  int y = 0, m = 0, d = 0;
  rt::civilDate(dayNumber, y, m, d);
  return std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
}

namespace {

// Splits m/d/yyyy into its numbers; nothing when the text does not have that shape.
std::optional<std::array<int, 3>> dateParts(std::string_view text) {
  text = trimBlanks(text);
  std::array<int, 3> part{};
  std::array<std::size_t, 3> width{};
  std::size_t p = 0;
  for (char c : text) {
    if (c == '/') {
      // A third slash must be refused here, because p would then index past the end of both
      // arrays.
      if (++p > 2) return std::nullopt;
    } else if (isDigit(c)) {
      // The limit of four digits also keeps the int from overflowing on a long run of digits.
      if (++width[p] > 4) return std::nullopt;
      part[p] = part[p] * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  // Month and day take one or two digits and the year exactly four, so "1/5/2024" and "01/05/2024"
  // pass.
  if (p != 2 || width[0] == 0 || width[0] > 2 || width[1] == 0 || width[1] > 2 || width[2] != 4)
    return std::nullopt;
  return part;
}

}  // namespace

bool dateShaped(std::string_view text) { return dateParts(text).has_value(); }

bool dateExists(std::string_view text) {
  auto part = dateParts(text);
  if (!part) return false;
  const int m = (*part)[0], d = (*part)[1], y = (*part)[2];
  // Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be in range before it indexes kDays.
  if (m < 1 || m > 12 || d < 1) return false;
  return d <= kDays[static_cast<std::size_t>(m - 1)] + (m == 2 && leap ? 1 : 0);
}

std::optional<std::int32_t> parseDate(std::string_view text) {
  auto part = dateParts(text);
  if (!part || !dateExists(text) || (*part)[2] < 1800) return std::nullopt;
  const long day = rt::dayNumber((*part)[2], (*part)[0], (*part)[1]);
  // Day 0 means no date in a field, so a real date must have a number above it.
  if (day <= 0) return std::nullopt;
  return static_cast<std::int32_t>(day);
}

// Bytes below 0x80 pass through unchanged, control characters included. The reserve is only a
// lower bound, since a higher byte grows to two or three.
std::string toUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      appendUtf8(out, kHigh[b - 0x80u]);
  }
  return out;
}

// The inverse of toUtf8; a single character outside the code page refuses the whole text, so
// nothing is silently replaced.
std::optional<std::string> fromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(utf8[i++]);
      continue;
    }
    std::size_t n = 0;
    char32_t c = 0;
    // The top bits of the first byte give the length of the sequence, and its remaining bits start
    // the code point.
    if ((b & 0xE0) == 0xC0) {
      n = 2;
      c = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
      c = b & 0x0Fu;
    } else {
      return std::nullopt;  // not UTF-8, or beyond the code page anyway
    }
    // Refuses a sequence cut short by the end of the text before the loop reads past it.
    if (i + n > utf8.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cb = static_cast<unsigned char>(utf8[i + k]);
      if ((cb & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (cb & 0x3Fu);
    }
    i += n;
    // The place in kHigh gives the byte: E2 94 80 decodes to 0x2500, found at index 68, which is
    // byte 0xC4. An ASCII character spelled in two or three bytes is not in the table and is
    // refused.
    std::size_t at = 0;
    while (at < kHigh.size() && kHigh[at] != c) ++at;
    if (at == kHigh.size()) return std::nullopt;
    out.push_back(static_cast<char>(0x80 + at));
  }
  return out;
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back(',');
    const std::string& f = fields[i];
    // Quotes go round a field that holds a comma, a quote or a line break, and round one that
    // begins or ends with a blank or tab, which some readers would trim. An empty field stays
    // empty, without quotes.
    const bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
                       (!f.empty() && (f.front() == ' ' || f.back() == ' ' ||
                                       f.front() == '\t' || f.back() == '\t'));
    if (!quote) {
      out += f;
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      // A quote inside the field is doubled: a"b is written as "a""b".
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  // No line end is added; that is left to the caller.
  return out;
}

}  // namespace vend::tableio
