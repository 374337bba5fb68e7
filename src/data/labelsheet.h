// The sheets the mailing labels are laid out on when they are made as a PDF (the setting
// LABEL_SHEET), and the page size of the reports made as a PDF (the setting PAPER).
//
// LABEL_SHEET takes:
//   continuous    one label across, as the text report (the shipped value);
//   letter-30     US Letter, 3 across and 10 down, labels 2-5/8 x 1 inch;
//   a4-21         A4, 3 across and 7 down, labels 63.5 x 38.1 mm;
//   ten numbers   page width, page height, columns, rows, label width, label height, left
//                 margin, top margin, gap between columns, gap between rows, separated by
//                 commas; the lengths in millimetres, or in inches or points with "in" or
//                 "pt" after the number ("8.5in,11in,3,10,2.625in,1in,0.1875in,0.5in,
//                 0.125in,0").
// A layout whose labels do not fit its page is refused, saying what does not fit.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vend {

struct LabelSheet {
  bool continuous = true;
  // Lengths in points (1/72 inch).
  double pageWidth = 0, pageHeight = 0;
  int columns = 1, rows = 1;
  double labelWidth = 0, labelHeight = 0;
  double left = 0, top = 0, columnGap = 0, rowGap = 0;
  int perSheet() const { return columns * rows; }
};

// The layout a LABEL_SHEET value names; nothing, with why in `why`, when it names none or
// does not fit its page.
std::optional<LabelSheet> parseLabelSheet(std::string_view text, std::string& why);

// A length setting in millimetres (a label offset: "-1.5", "0.8"); nothing when it is none
// or lies beyond `limit` millimetres either way.
std::optional<double> parseMillimetres(std::string_view text, double limit);

inline constexpr double kPointsPerMm = 72.0 / 25.4;

// The page of a report made as a PDF, in points, by the PAPER setting ("letter", "a4").
struct PaperSize {
  double width = 612, height = 792;
};
PaperSize paperSize(std::string_view name);

}  // namespace vend
