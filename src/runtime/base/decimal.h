// Decimal texts rounded exactly, digit by digit, for the pictures and the table import.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// A decimal value: the sign and the digits of value x 10^places (no leading zeros, "0" for
// 0, which is never negative).
struct Decimal {
  bool negative = false;
  std::string units;
};

// Rounds a decimal text ("-1234.505", "+7", ".5", "3.") to `places`, halves away from
// zero. Nothing when the text is not a sign, digits and at most one point, with a digit.
std::optional<Decimal> roundDecimal(std::string_view text, int places);

}  // namespace rt
