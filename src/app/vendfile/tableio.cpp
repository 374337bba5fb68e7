/*
 * Converts the fields of a record to and from text, for CSV cells and JSON. Outward, fieldText
 * gives the plain UTF-8 form that cellText and recordJson build on; inward, setFieldFromCell leads
 * to setFieldText, which checks the text by field type and stores it. Text is kept in code page
 * 437 and dates as day numbers, so both directions pass through the converters at the end.
 * Problems come back as message text, and an empty optional from the setters means the value was
 * stored.
 */
#include "app/vendfile/tableio.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <utf8proc.h>

#include "data/files.h"
#include "data/zip.h"
#include "runtime/base/decimal.h"
#include "runtime/base/text.h"
#include "runtime/screen/cp437.h"
#include "runtime/screen/picture.h"

namespace vend::tableio {
namespace {

std::string_view trimBlanks(std::string_view s) { return rt::text::trim(s, " \t"); }
using rt::text::isDigit;

// A whole number from the text, or nothing.
std::optional<long long> parseInteger(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // from_chars reads a minus sign but refuses a plus, so a leading plus is taken off first.
  if (s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12x" gives nothing, and so does a number too large for long
  // long.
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

std::optional<Decimal> parseDecimal(std::string_view s, int places) {
  const auto r = rt::roundDecimal(s, places);
  if (!r) return std::nullopt;
  const auto keep = static_cast<std::size_t>(places);
  std::string digits = r->units;
  // Padding to at least one digit more than the places keeps both cuts below in range. With two
  // places, units "5" become "005": fraction "05" and whole "0", which the erase then empties.
  if (digits.size() < keep + 1) digits.insert(0, keep + 1 - digits.size(), '0');
  Decimal d;
  d.negative = r->negative;
  d.fraction = digits.substr(digits.size() - keep);
  d.whole = digits.substr(0, digits.size() - keep);
  d.whole.erase(0, d.whole.find_first_not_of('0'));
  return d;
}

}  // namespace

// Groups are left out. The pointers lead into decl.fields, so the declaration must outlive them.
std::vector<const rt::FieldDecl*> columns(const rt::FileDecl& decl) {
  std::vector<const rt::FieldDecl*> out;
  for (const auto& f : decl.fields)
    if (f.type != rt::FieldType::Group) out.push_back(&f);
  return out;
}

// The part after the first colon: "ABC:DEF" gives "DEF", and a name without a colon stays whole.
std::string columnName(const rt::FieldDecl& field) {
  auto colon = field.name.find(':');
  return colon == std::string::npos ? field.name : field.name.substr(colon + 1);
}

// A heading matches with or without the prefix, in capitals or not, and blanks around it do not
// count. The first declared match is taken; nullptr means there is none.
const rt::FieldDecl* findColumn(const rt::FileDecl& decl, std::string_view name) {
  name = trimBlanks(name);
  const auto same = rt::text::sameNoCase;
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
      // Text of blanks alone has no last character to keep, so it is erased from 0 and becomes
      // empty.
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
      if (field.name == ven::ZIP.name) return zipText(file.number(field.name));
      // Adding 0.0 turns a negative zero into a plain one.
      double v = file.number(field.name) + 0.0;
      std::array<char, 64> buf{};
      std::snprintf(buf.data(), buf.size(), "%.*f", static_cast<int>(field.places), v);
      std::string t = buf.data();
      // A small negative value can still round to zero: -0.004 with two places prints as "-0.00",
      // and the sign is dropped here.
      if (t.find_first_not_of("-0.") == std::string::npos && t.front() == '-') t.erase(0, 1);
      return t;
    }
  }
  return {};
}

namespace {

// A text field may hold no line break, tab or other control character, but for the
// printer's control-code strings, which are made of them.
std::optional<std::string> controlCharacter(const rt::FieldDecl& field, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // char may be signed; without the cast, code page bytes from 0x80 up could compare as below
    // 0x20 and be refused.
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b != 0x7F) continue;
    // The exception is looked up only once a control character is met, and it then lets the whole
    // text of that field through.
    for (const rt::FieldRef& code : pc::codes)
      if (field.name == code.name) return std::nullopt;
    const char* name = b == '\n'   ? "LF"
                       : b == '\t' ? "TAB"
                       : b == '\r' ? "CR"
                       : b == 0    ? "NUL"
                                   : nullptr;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", b);
    // The position counts bytes of the converted text, one to a character, starting from 1.
    return std::string("a control character (") + (name ? name : code) + ") at character " +
           std::to_string(i + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string shownValue(std::string_view text) { return rt::text::shown(text, 40); }

// The record is changed only in the step just before a successful return, so a refused text leaves
// the field as it was.
std::optional<std::string> setFieldText(rt::RecordFile& file, const rt::FieldDecl& field,
                                        std::string_view text) {
  // The values are matched by position, so their order must follow the members of FieldRef.
  const rt::FieldRef handle{field.name.c_str(), field.type,   field.offset, field.length,
                            field.digits,       field.places, field.date,   field.member};
  switch (field.type) {
    case rt::FieldType::String:
    case rt::FieldType::Group: {
      // Converting comes before measuring because the field's length counts code page bytes: an
      // accented letter may take two bytes in UTF-8 but one in the record.
      CodePageText converted = toCodePage(text);
      auto& bytes = converted.bytes;
      if (!bytes) return converted.problem + ": " + shownValue(text);
      if (auto control = controlCharacter(field, *bytes)) return *control + ": " + shownValue(text);
      // Trailing blanks go before the length is checked, so "ABCDE" followed by two blanks still
      // fits a field of five.
      auto end = bytes->find_last_not_of(' ');
      bytes->erase(end == std::string::npos ? 0 : end + 1);
      if (bytes->size() > field.length)
        return "too long (" + std::to_string(bytes->size()) + " characters, at most " +
               std::to_string(field.length) + "): " + shownValue(text);
      // The logon compares the password typed in capitals.
      if (field.name == usr::PASSWORD.name) *bytes = rt::text::upper(*bytes);
      file.setText(handle, *bytes);
      return std::nullopt;
    }
    case rt::FieldType::Short:
    case rt::FieldType::Long: {
      auto t = trimBlanks(text);
      if (field.date) {
        // Day number 0 stands for no date; dateText turns it back into empty text.
        if (t.empty() || t == "0") {
          file.setNumber(handle, 0);
          return std::nullopt;
        }
        auto day = parseDate(t);
        if (!day) {
          // The questions run from shape to calendar to range, so the message names the first
          // thing wrong: "2/30/2020" has the shape but is no such date, while "1/1/1799" is a real
          // day out of range.
          if (!dateShaped(t)) return "not a date (month/day/four-digit year): " + shownValue(t);
          if (!dateExists(t)) return "no such date: " + shownValue(t);
          return "out of range (12/29/1800 to 12/31/9999): " + shownValue(t);
        }
        file.setNumber(handle, *day);
        return std::nullopt;
      }
      if (t.empty()) {
        file.setNumber(handle, 0);
        return std::nullopt;
      }
      auto v = parseInteger(t);
      if (!v) return "not a number: " + shownValue(t);
      // The bounds follow the stored size: 40000 is refused for a Short, whose highest value is
      // 32767, but fits a Long.
      const long long lo = field.type == rt::FieldType::Short
                               ? std::numeric_limits<std::int16_t>::min()
                               : std::numeric_limits<std::int32_t>::min();
      const long long hi = field.type == rt::FieldType::Short
                               ? std::numeric_limits<std::int16_t>::max()
                               : std::numeric_limits<std::int32_t>::max();
      if (*v < lo || *v > hi)
        return "out of range (" + std::to_string(lo) + " to " + std::to_string(hi) +
               "): " + shownValue(t);
      file.setNumber(handle, static_cast<double>(*v));
      return std::nullopt;
    }
    case rt::FieldType::Decimal: {
      auto t = trimBlanks(text);
      // The ZIP is handled ahead of the test for empty text, so parseZip decides about blanks too.
      if (field.name == ven::ZIP.name) {
        auto zip = parseZip(t);
        if (!zip)
          return "not a ZIP (five digits, five and four with a hyphen, or nine): " + shownValue(t);
        file.setNumber(handle, *zip);
        return std::nullopt;
      }
      if (t.empty()) {
        file.setNumber(handle, 0);
        return std::nullopt;
      }
      auto d = parseDecimal(t, field.places);
      if (!d) return "not a number: " + shownValue(t);
      // The width is checked after rounding, which can add a digit: with two digits and two
      // places, 99.995 becomes 100.00, has three whole digits and is refused.
      if (d->whole.size() > field.digits)
        return "too wide for " + decimalName(field) + ": " + shownValue(t);
      // strtod gets the digits already rounded as decimal text. "1.005" with two places is thus
      // stored as 1.01, where rounding the double, which lies just below 1.005, would give 1.00.
      std::string plain = (d->negative ? "-" : "") + (d->whole.empty() ? "0" : d->whole);
      if (!d->fraction.empty()) plain += "." + d->fraction;
      file.setNumber(handle, std::strtod(plain.c_str(), nullptr));
      return std::nullopt;
    }
  }
  return "unknown field type";
}

namespace {

bool isText(const rt::FieldDecl& field) {
  return field.type == rt::FieldType::String || field.type == rt::FieldType::Group;
}

}  // namespace

// Text fields go out through formulaSafe and come back through formulaTakenBack in
// setFieldFromCell, so the two functions must be changed together. Numbers and dates go out just
// as fieldText gives them.
std::string cellText(const rt::RecordFile& file, const rt::FieldDecl& field) {
  std::string t = fieldText(file, field);
  return isText(field) ? rt::text::formulaSafe(t) : t;
}

std::optional<std::string> setFieldFromCell(rt::RecordFile& file, const rt::FieldDecl& field,
                                            std::string_view cell) {
  if (!isText(field)) return setFieldText(file, field, cell);
  // This comes before setFieldText so that the length and character checks see the text to be
  // stored, not its form in the cell.
  return setFieldText(file, field, rt::text::formulaTakenBack(cell));
}

nlohmann::ordered_json recordJson(const rt::RecordFile& file) {
  // The ordered kind of object keeps the members in the order the columns are declared.
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  for (const auto* f : columns(file.decl())) {
    const std::string name = columnName(*f);
    switch (f->type) {
      case rt::FieldType::String:
      case rt::FieldType::Group: obj[name] = fieldText(file, *f); break;
      case rt::FieldType::Short:
      case rt::FieldType::Long:
        // A date is written as month/day/year text, and as an empty string when there is none;
        // other whole numbers stay JSON numbers.
        if (f->date) obj[name] = fieldText(file, *f);
        else obj[name] = static_cast<std::int64_t>(file.number(f->name));
        break;
      case rt::FieldType::Decimal:
        // Without places the value is rounded to a JSON integer. With places it goes through
        // fieldText first, so that a stored 0.30000000000000004 with two places comes out as 0.3.
        if (f->places == 0)
          obj[name] = static_cast<std::int64_t>(std::llround(file.number(f->name)));
        else obj[name] = std::strtod(fieldText(file, *f).c_str(), nullptr);
        break;
    }
  }
  return obj;
}

// Month and day get no leading zeros, as in 3/7/2024; parseDate reads this form back.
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
      // p is the index into part and width, so a third slash must be refused before the next digit
      // is stored.
      if (++p > 2) return std::nullopt;
    } else if (isDigit(c)) {
      // Stopping at four digits also keeps the number built below far from overflowing an int.
      if (++width[p] > 4) return std::nullopt;
      part[p] = part[p] * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  // "3/7/2024" and "03/07/2024" both pass and "3/7/24" does not. Whether the numbers make a real
  // day is left to dateExists.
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
  // By the Gregorian rule 2000 is a leap year and 1900 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be tested before it serves as an index into kDays.
  if (m < 1 || m > 12 || d < 1) return false;
  return d <= kDays[static_cast<std::size_t>(m - 1)] + (m == 2 && leap ? 1 : 0);
}

std::optional<std::int32_t> parseDate(std::string_view text) {
  auto part = dateParts(text);
  if (!part || !dateExists(text) || (*part)[2] < 1800) return std::nullopt;
  // The parts are held as month, day, year, but dayNumber takes the year first.
  const long day = rt::dayNumber((*part)[2], (*part)[0], (*part)[1]);
  // The year test still lets in days of 1800 that lie before the first day number. They are
  // refused here, which also keeps 0 free to mean no date.
  if (day <= 0) return std::nullopt;
  return static_cast<std::int32_t>(day);
}

namespace {

// The text composed (NFC); nothing when it is not UTF-8.
std::optional<std::string> composed(std::string_view utf8) {
  utf8proc_uint8_t* out = nullptr;
  // Composing joins a letter and a separate accent: "e" followed by U+0301 becomes U+00E9, which
  // has a code page byte where the accent alone has none. The length is passed along, so the text
  // needs no closing NUL.
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                              static_cast<utf8proc_ssize_t>(utf8.size()), &out,
                              static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  // utf8proc allocates the result with malloc and leaves it to the caller to free.
  std::free(out);
  return text;
}

std::string codePoint(char32_t c) {
  char name[16];
  // At least four hex digits are shown, as in U+20AC; larger code points take more.
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

}  // namespace

// The text is checked as UTF-8, then composed, then mapped character by character. The result
// holds either the bytes or a problem, not both.
CodePageText toCodePage(std::string_view utf8) {
  CodePageText out;
  // Where the text is not UTF-8: the first byte that breaks it, by its character.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++characters) {
    const std::size_t start = i;
    // readUtf8 moves i past the character it reads, so start is kept to find the failing byte.
    // This pass exists for the message: composed() tells only that it failed, not where.
    if (!rt::cp437::readUtf8(utf8, i)) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(utf8[start]));
      out.problem = "not UTF-8 (the byte " + std::string(byte) + " at character " +
                    std::to_string(characters + 1) + ")";
      return out;
    }
  }
  const std::optional<std::string> text = composed(utf8);
  if (!text) {
    out.problem = "not UTF-8";
    return out;
  }
  constexpr int kNamedAtMost = 5;
  int lacking = 0;
  std::string bytes, named;
  // Each character gives at most one byte, so the result is no longer than the UTF-8 text.
  bytes.reserve(text->size());
  characters = 0;
  for (std::size_t i = 0; i < text->size();) {
    const std::size_t start = i;
    const char32_t c = rt::cp437::readUtf8(*text, i).value_or(0xFFFD);
    // Positions now count characters of the composed text, where a letter and its accent may have
    // become one.
    ++characters;
    // Control characters below 0x80 pass unchanged here; setFieldText judges them by field
    // afterwards.
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    // The glyphs the code page shows for its control bytes are no text.
    const auto byte = rt::cp437::fromUnicode(c);
    // U+263A, the face shown for byte 0x01, therefore counts as lacking and does not become a
    // control byte.
    if (byte && *byte >= 0x80) {
      bytes.push_back(static_cast<char>(*byte));
      continue;
    }
    // All lacking characters are counted but only the first five are named: with seven, the
    // message ends in "and 2 more".
    if (++lacking <= kNamedAtMost)
      named += (named.empty() ? "" : ", ") + text->substr(start, i - start) + " (" + codePoint(c) +
               ") at character " + std::to_string(characters);
  }
  // One lacking character is enough to refuse the whole text; no substitute is put in its place.
  if (lacking == 0) {
    out.bytes = std::move(bytes);
    return out;
  }
  if (lacking > kNamedAtMost) named += " and " + std::to_string(lacking - kNamedAtMost) + " more";
  out.problem = "no code page 437 form for " + named;
  return out;
}

// The same conversion for callers that need no reason: a refusal is just an empty optional.
std::optional<std::string> fromUtf8(std::string_view utf8) { return toCodePage(utf8).bytes; }

}  // namespace vend::tableio
