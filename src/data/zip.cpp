/*
 * Converts ZIP codes between text and one number, the five digits times 10000 plus the extension,
 * so zipText and parseZip must agree on that factor.
 */
#include "data/zip.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "runtime/base/text.h"

namespace vend {

std::string zipText(double zip) {
  // Written as a negated test so that NaN is refused along with 0 and negatives.
  if (!(zip >= 1) || zip > 999999999) return "";
  const long z = std::lround(zip);
  char buf[32];
  // 21340000 gives 2134, padded to "02134"; 627011234 leaves 1234 and gives "62701-1234".
  if (z % 10000 == 0) std::snprintf(buf, sizeof buf, "%05ld", z / 10000);
  else std::snprintf(buf, sizeof buf, "%05ld-%04ld", z / 10000, z % 10000);
  return buf;
}

std::optional<double> parseZip(std::string_view text) {
  text = rt::text::trim(text);
  if (text.empty() || text.find_first_not_of('0') == std::string_view::npos) return 0.0;
  auto digits = [](std::string_view s) {
    for (char c : s)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  auto number = [](std::string_view s) {
    double v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
  };
  if (text.size() == 5 && digits(text)) return number(text) * 10000;
  if (text.size() == 9 && digits(text)) return number(text);
  if (text.size() == 10 && text[5] == '-' && digits(text.substr(0, 5)) && digits(text.substr(6)))
    return number(text.substr(0, 5)) * 10000 + number(text.substr(6));
  return std::nullopt;
}

}  // namespace vend
