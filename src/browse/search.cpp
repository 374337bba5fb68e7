/*
 * Looks for a typed text in the fields of one record at a time. The FieldSearch constructor
 * prepares the text once and sorts the fields into texts and numbers. matches() then tests the
 * record in the file's buffer, stored text bytes first and shown digits after.
 */
#include "browse/search.h"

#include <array>
#include <cmath>

#include "data/files.h"
#include "runtime/base/text.h"

namespace vend {

namespace {

// Letters folded to small ones; every other byte stands for itself.
constexpr std::array<std::uint8_t, 256> kFold = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
  return t;
}();

// The needle must come already folded, since only the field's bytes are folded here.
bool holdsFolded(const std::uint8_t* p, std::size_t n, std::string_view needle) {
  const std::size_t m = needle.size();
  // An empty needle is held by any field, one longer than the field by none.
  if (m == 0 || m > n) return m == 0;
  const auto first = static_cast<std::uint8_t>(needle[0]);
  for (std::size_t i = 0; i + m <= n; ++i) {
    if (kFold[p[i]] != first) continue;
    std::size_t j = 1;
    while (j < m && kFold[p[i + j]] == static_cast<std::uint8_t>(needle[j])) ++j;
    if (j == m) return true;
  }
  return false;
}

// A picture that shows a number as a pattern of '#' and literals only ("(###) ###-####",
// "#####-####"): its count of digits.
int patternDigits(const std::string& picture) {
  // "@p#####-####pb" gives 9. A result of 0 sends the field to rt::Picture instead.
  if (picture.size() < 3 || picture.compare(0, 2, "@p") != 0) return 0;
  const std::size_t end = picture.find('p', 2);
  if (end == std::string::npos) return 0;
  int n = 0;
  for (std::size_t i = 2; i < end; ++i)
    if (picture[i] == '#') ++n;
  return n;
}

}  // namespace

std::string digitsOf(std::string_view text) {
  std::string d;
  for (char c : text)
    if (rt::text::isDigit(c)) d.push_back(c);
  return d;
}

FieldSearch::FieldSearch(std::string_view text, std::span<const SearchField> fields) {
  const std::string_view t = rt::text::trim(text);
  bool letters = false;
  for (char c : t) {
    folded_.push_back(static_cast<char>(kFold[static_cast<std::uint8_t>(c)]));
    if (rt::text::isLetter(c)) letters = true;
  }
  // One letter anywhere leaves digits_ empty, which keeps the number fields out of the search;
  // "(212) 555-1234" gives "2125551234".
  if (!letters) digits_ = digitsOf(t);
  for (const SearchField& s : fields) {
    if (s.field.type == rt::FieldType::String || s.field.type == rt::FieldType::Group) {
      texts_.push_back(s.field);
      continue;
    }
    Number n{s.field};
    n.digits = patternDigits(s.picture);
    // A counted digit means the picture is not empty, so back() is valid.
    if (n.digits > 0) n.blankZero = s.picture.back() == 'b';
    else n.picture = rt::Picture::parse(s.picture.empty() ? "@n20" : s.picture);
    numbers_.push_back(std::move(n));
  }
}

bool FieldSearch::numberHolds(const rt::RecordFile& file, const Number& n) const {
  const double v = file.number(n.field);
  if (n.digits > 0) {
    // A zero shown as blank has no digits to find.
    if (v == 0 && n.blankZero) return false;
    // The value in exactly n.digits digits, as the pattern shows it.
    char buf[24];
    // Sign and fraction are dropped before the digits are taken.
    auto x = static_cast<std::uint64_t>(std::llround(std::fabs(v)));
    const int count = std::min(n.digits, 20);
    // Filled from the right with leading zeros: 5551234 in ten digits becomes "0005551234".
    for (int i = count - 1; i >= 0; --i) {
      buf[i] = static_cast<char>('0' + x % 10);
      x /= 10;
    }
    return std::string_view(buf, static_cast<std::size_t>(count)).find(digits_) !=
           std::string_view::npos;
  }
  if (!n.picture) return false;
  return digitsOf(n.picture->show(v)).find(digits_) != std::string::npos;
}

bool FieldSearch::matches(const rt::RecordFile& file) const {
  // Without this, the empty needle would match every record with a text field.
  if (folded_.empty()) return false;
  const auto rec = file.record();
  for (const rt::FieldRef& f : texts_)
    if (f.offset + f.length <= rec.size() && holdsFolded(rec.data() + f.offset, f.length, folded_))
      return true;
  // An empty digits_ would be found in any number.
  if (digits_.empty()) return false;
  for (const Number& n : numbers_)
    if (numberHolds(file, n)) return true;
  return false;
}

std::vector<SearchField> vendorSearchFields() {
  using namespace ven;
  // The closing 'b' sets blankZero, so a search for "0" passes over a phone stored as zero.
  const char* phone = "@p(###) ###-####pb";
  return {{CODE},          {NAME},          {ADDRESS},
          {CITY},          {STATE},         {ZIP, "@p#####-####pb"},
          {PHONE1, phone}, {PHONE2, phone}, {PHONE3, phone},
          {FAX, phone},    {CONTACT1},      {CONTACT2},
          {LOCATION},      {TYPECONT},      {TERMS}};
}

}  // namespace vend
