/*
 * Rounds on the digit characters themselves, never through floating point, so the length of the
 * number does not matter and ties are exact.
 */
#include "runtime/base/decimal.h"

#include "runtime/base/text.h"

namespace rt {

std::optional<Decimal> roundDecimal(std::string_view text, int places) {
  Decimal d;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    d.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string whole, frac;
  bool point = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (text::isDigit(c)) {
      (point ? frac : whole).push_back(c);
    } else {
      return std::nullopt;
    }
  }
  if (whole.empty() && frac.empty()) return std::nullopt;
  // `places` must not be negative, since it becomes an unsigned length.
  const auto p = static_cast<std::size_t>(places);
  bool roundUp = frac.size() > p && frac[p] >= '5';
  frac.resize(p, '0');
  std::string digits = whole + frac;
  // Carries leftward through nines: "9.995" to 2 places has digits "999", which turn to "000" and
  // gain a leading 1, giving "1000".
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        roundUp = false;
        break;
      }
    }
    if (roundUp) digits.insert(digits.begin(), '1');
  }
  const std::size_t first = digits.find_first_not_of('0');
  d.units = first == std::string::npos ? "0" : digits.substr(first);
  // "-0.004" to 2 places ends as plain "0".
  if (d.units == "0") d.negative = false;
  return d;
}

}  // namespace rt
