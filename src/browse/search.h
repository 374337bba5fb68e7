// Find in any field: whether a record holds a text in any of a table's searchable fields,
// as its form shows them. Letters are compared without regard to case; a text of digits
// and punctuation alone ("555-1234", "(212) 555-1234", "62701-1234") also matches a number
// field whose shown digits hold its digits, whatever punctuation either has.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/records.h"
#include "runtime/screen/picture.h"

namespace vend {

// A field the find looks through: a text as stored, or a number as `picture` shows it.
struct SearchField {
  rt::FieldRef field;
  std::string picture{};  // numbers: the picture the form shows them with
};

// The digits of a text, in order.
std::string digitsOf(std::string_view text);

class FieldSearch {
 public:
  FieldSearch(std::string_view text, std::span<const SearchField> fields);
  // Nothing to look for (a blank text).
  bool empty() const { return folded_.empty(); }
  // Whether the record now in the file's buffer holds the text.
  bool matches(const rt::RecordFile& file) const;

 private:
  struct Number {
    rt::FieldRef field;
    int digits = 0;  // a pattern of '#' alone: the value in this many digits
    bool blankZero = false;
    std::optional<rt::Picture> picture{};  // any other picture: its shown text's digits
  };
  bool numberHolds(const rt::RecordFile& file, const Number& n) const;

  std::string folded_;  // the text, trimmed, in small letters
  std::string digits_;  // its digits when it is a number (no letters), else empty
  std::vector<rt::FieldRef> texts_;
  std::vector<Number> numbers_;
};

// The vendor fields a find looks through, as the vendor form shows them (every field but
// the account status, the credit limit and the dates): the vendor table's and the tag
// lists'.
std::vector<SearchField> vendorSearchFields();

}  // namespace vend
