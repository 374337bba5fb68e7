/*
 * Trims, pads and compares text, and prepares it for messages and CSV files. Messages go through
 * shown, which walks the text with readUtf8 and escapes what that cannot decode. For spreadsheets,
 * formulaSafe and formulaTakenBack share one test of how a cell begins, so that each undoes or
 * leaves alone exactly what the other does.
 */
#include "runtime/base/text.h"

#include <cstdio>
#include <optional>

namespace rt::text {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string_view trim(std::string_view s, std::string_view blanks) {
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return trimRight(s.substr(b), blanks);
}

std::string_view trimRight(std::string_view s, std::string_view blanks) {
  const auto e = s.find_last_not_of(blanks);
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

std::string padded(std::string_view s, std::size_t width) {
  // substr cuts a longer text and resize fills a shorter one, so the result is exactly `width`
  // bytes long.
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::optional<char32_t> readUtf8(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = 0;
  // `least` is the smallest value that needs a sequence of this length; it stays 0 for a single
  // byte.
  char32_t c = 0, least = 0;
  if (lead < 0x80) {
    n = 1, c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07u, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < n) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3Fu);
  }
  // Refuses overlong forms, values past the Unicode range and surrogates: the bytes C0 AF decode
  // to 2F, below the 80 a two-byte form must reach.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  // Moved only after every check has passed, which keeps `at` unchanged on failure.
  at += n;
  return c;
}

std::string shown(std::string_view text, std::size_t most) {
  std::string out;
  std::size_t at = 0, characters = 0;
  auto code = [&](unsigned value) {  // a byte or a C1 control: two hex digits
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", value & 0xFFu);
    out += hex;
  };
  while (at < text.size() && characters < most) {
    const std::size_t start = at;
    const auto c = readUtf8(text, at);
    ++characters;
    if (!c) {  // not UTF-8: the byte by its code
      code(static_cast<unsigned char>(text[start]));
      // readUtf8 did not move, so one byte is stepped over here; without this the loop would not
      // end.
      at = start + 1;
    } else if (*c == '\n') {
      out += "\\n";
    } else if (*c == '\t') {
      out += "\\t";
    } else if (*c == '\r') {
      out += "\\r";
    } else if (*c == 0) {
      out += "\\0";
    } else if (*c < 0x20 || (*c >= 0x7F && *c < 0xA0)) {
      code(static_cast<unsigned>(*c));
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  // An escape counts as one character towards `most` however long it is written, and the dots come
  // on top of the limit.
  if (at < text.size()) out += "...";
  return out;
}

namespace {

// The apostrophes a text begins with, when a formula sign follows them; nothing otherwise.
std::optional<std::size_t> quotesBeforeFormula(std::string_view cell) {
  const std::size_t quotes = cell.find_first_not_of('\'');
  if (quotes == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kFormulaSigns = "=+-@\t\r";
  if (kFormulaSigns.find(cell[quotes]) == std::string_view::npos) return std::nullopt;
  return quotes;
}

}  // namespace

// "=1" becomes "'=1", and a text that already reads "'=1" becomes "''=1"; adding one even then is
// what lets formulaTakenBack restore both.
std::string formulaSafe(std::string_view cell) {
  if (!quotesBeforeFormula(cell)) return std::string(cell);
  return "'" + std::string(cell);
}

std::string formulaTakenBack(std::string_view cell) {
  const auto quotes = quotesBeforeFormula(cell);
  // With no apostrophe in front there is nothing to take off, so a bare "=1" comes back unchanged.
  if (!quotes || *quotes == 0) return std::string(cell);
  return std::string(cell.substr(1));
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out.push_back(',');
    const std::string& f = fields[i];
    // The test for empty comes before front and back, which need at least one character; an empty
    // field is written as nothing between its commas.
    const bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
                       (!f.empty() && (f.front() == ' ' || f.back() == ' ' || f.front() == '\t' ||
                                       f.back() == '\t'));
    if (!quote) {
      out += f;
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      // Doubles a quote inside a quoted field, so that a"b is written "a""b".
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

}  // namespace rt::text
