// A ZIP code as text: the way the vendor form shows it, the labels print it and the data
// utility writes and reads it. VEN:ZIP holds the five digits and the four of the extension
// as one nine-digit number (02134-0000 is 21340000).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vend {

// Five digits with their leading zeros, then "-" and the four of the extension when it is
// not zero; a ZIP of 0 is empty.
std::string zipText(double zip);

// A ZIP typed as five digits ("02134"), five and four with a hyphen ("62701-1234") or nine
// digits ("627011234"), blanks around it allowed; blank (or zeros alone) is 0. Nothing for anything
// else.
std::optional<double> parseZip(std::string_view text);

}  // namespace vend
