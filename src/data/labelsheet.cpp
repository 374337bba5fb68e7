/*
 * Turns label sheet settings typed as text into measurements in points. parseLabelSheet() accepts
 * a named sheet or ten numbers, reads those through length() and decimal(), and lets misfit()
 * check that the labels stay on the page. When it refuses, it returns nothing and leaves in `why`
 * a phrase saying what is accepted or what does not fit. Two smaller readers handle a plain
 * millimetre value and a paper name.
 */
#include "data/labelsheet.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runtime/base/text.h"

namespace vend {
namespace {

constexpr double kInch = 72.0;

std::optional<double> decimal(std::string_view t) {
  t = rt::text::trim(t, " \t");
  if (t.empty()) return std::nullopt;
  double v = 0;
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, v);
  // The whole text must be used up, so "12x" is refused; the finite test is needed because
  // from_chars also reads "inf" and "nan".
  if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A length in points from "66.7", "66.7mm", "2.625in" or "12pt".
std::optional<double> length(std::string_view t) {
  t = rt::text::trim(t, " \t");
  // A bare number is in millimetres. "2.625in" loses its suffix and gives 2.625 * 72 = 189 points;
  // in "66.7 mm" the blank left behind is trimmed by decimal().
  double unit = kPointsPerMm;
  const std::string up = rt::text::upper(t);
  if (up.ends_with("MM")) {
    t.remove_suffix(2);
  } else if (up.ends_with("IN")) {
    unit = kInch;
    t.remove_suffix(2);
  } else if (up.ends_with("PT")) {
    unit = 1;
    t.remove_suffix(2);
  }
  const auto v = decimal(t);
  // Zero is allowed, since margins and gaps may be none; misfit() refuses it for label sizes.
  if (!v || *v < 0) return std::nullopt;
  return *v * unit;
}

std::string mm(double points) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f mm", points / kPointsPerMm);
  return buf;
}

constexpr const char* kTakes =
    "continuous, letter-30, a4-21, or ten numbers separated by commas (page width, page "
    "height, columns, rows, label width, label height, left margin, top margin, column gap, "
    "row gap; lengths in mm, or with in or pt)";

// A sheet by its numbers, the lengths in `unit` points.
LabelSheet sheetOf(double unit, std::array<double, 10> n) {
  LabelSheet s;
  s.continuous = false;
  s.pageWidth = n[0] * unit;
  s.pageHeight = n[1] * unit;
  s.columns = static_cast<int>(n[2]);
  s.rows = static_cast<int>(n[3]);
  s.labelWidth = n[4] * unit;
  s.labelHeight = n[5] * unit;
  s.left = n[6] * unit;
  s.top = n[7] * unit;
  s.columnGap = n[8] * unit;
  s.rowGap = n[9] * unit;
  return s;
}

// What does not fit, or empty.
std::string misfit(const LabelSheet& s) {
  // There is one gap fewer than there are columns. For letter-30 that is 0.1875 + 3 * 2.625 + 2 *
  // 0.125 = 8.3125 inches on a page of 8.5.
  const double across = s.left + s.columns * s.labelWidth + (s.columns - 1) * s.columnGap;
  const double down = s.top + s.rows * s.labelHeight + (s.rows - 1) * s.rowGap;
  // A hundredth of a millimetre is rounding, not a misfit.
  const double slack = 0.01 * kPointsPerMm;
  if (s.labelWidth <= 0 || s.labelHeight <= 0) return "labels of no size";
  if (across > s.pageWidth + slack)
    return "a sheet whose labels fit its page: the left margin, " + std::to_string(s.columns) +
           " columns of " + mm(s.labelWidth) + " and their gaps take " + mm(across) +
           ", the page is " + mm(s.pageWidth) + " wide";
  if (down > s.pageHeight + slack)
    return "a sheet whose labels fit its page: the top margin, " + std::to_string(s.rows) +
           " rows of " + mm(s.labelHeight) + " and their gaps take " + mm(down) + ", the page is " +
           mm(s.pageHeight) + " high";
  return "";
}

}  // namespace

std::optional<LabelSheet> parseLabelSheet(std::string_view text, std::string& why) {
  const std::string name = rt::text::upper(rt::text::trim(text, " \t"));
  if (name == "CONTINUOUS") return LabelSheet{};
  // Named sheets return without a call to misfit() and leave `why` untouched, so a changed number
  // here must be checked by hand.
  if (name == "LETTER-30") return sheetOf(kInch, {8.5, 11, 3, 10, 2.625, 1, 0.1875, 0.5, 0.125, 0});
  if (name == "A4-21")
    return sheetOf(kPointsPerMm, {210, 297, 3, 7, 63.5, 38.1, 7.25, 15.15, 2.5, 0});
  // The parts are views into `name`, which has to outlive them. An empty part is kept and later
  // refused, and a trailing comma adds one to the count.
  std::vector<std::string_view> parts;
  std::string_view rest = name;
  for (;;) {
    const auto comma = rest.find(',');
    parts.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (parts.size() != 10) {
    why = kTakes;
    return std::nullopt;
  }
  LabelSheet s;
  s.continuous = false;
  // Follows the order of the ten numbers; the two null entries, at 2 and 3, are the column and row
  // counts.
  double* lengths[] = {&s.pageWidth,   &s.pageHeight, nullptr, nullptr,      &s.labelWidth,
                       &s.labelHeight, &s.left,       &s.top,  &s.columnGap, &s.rowGap};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (lengths[i]) {
      const auto v = length(parts[i]);
      if (!v) {
        why = kTakes;
        return std::nullopt;
      }
      *lengths[i] = *v;
    } else {
      const auto v = decimal(parts[i]);
      // The range is tested before the cast to int below, and 2.5 fails the comparison with its
      // floor.
      if (!v || *v < 1 || *v > 50 || *v != std::floor(*v)) {
        why = "from 1 to 50 columns and rows (" + std::string(kTakes) + ")";
        return std::nullopt;
      }
      (i == 2 ? s.columns : s.rows) = static_cast<int>(*v);
    }
  }
  // A sheet that fits leaves `why` empty.
  why = misfit(s);
  if (!why.empty()) return std::nullopt;
  return s;
}

// Takes no unit and returns millimetres, not points. The limit holds both ways: with 5, "-5"
// passes and "5.1" does not.
std::optional<double> parseMillimetres(std::string_view text, double limit) {
  const auto v = decimal(text);
  if (!v || std::fabs(*v) > limit) return std::nullopt;
  return *v;
}

PaperSize paperSize(std::string_view name) {
  if (rt::text::sameNoCase(rt::text::trim(name, " \t"), "a4"))
    return {210 * kPointsPerMm, 297 * kPointsPerMm};
  // Any name other than A4, an empty one included, gets the default PaperSize.
  return {};
}

}  // namespace vend
