#include "runtime/base/text.h"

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

bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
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

std::string formulaSafe(std::string_view cell) {
  if (!quotesBeforeFormula(cell)) return std::string(cell);
  return "'" + std::string(cell);
}

std::string formulaTakenBack(std::string_view cell) {
  const auto quotes = quotesBeforeFormula(cell);
  if (!quotes || *quotes == 0) return std::string(cell);
  return std::string(cell.substr(1));
}

}  // namespace rt::text
