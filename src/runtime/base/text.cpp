/*
 * Upper-cases, trims and compares text one byte at a time. trim cuts the front and leaves the back
 * to trimRight; both return views into the caller's text, which must outlive them.
 */
#include "runtime/base/text.h"

namespace rt::text {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string_view trim(std::string_view s, std::string_view blanks) {
  const auto b = s.find_first_not_of(blanks);
  // Text made of nothing but blanks gives an empty view.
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

}  // namespace rt::text
