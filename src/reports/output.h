// Report output: a report is data, written by one engine.
//
// A report (ReportDef) names its line and page variables and its device variable
// (REPORT_LINE, REPORT_PAGE, MEM_DEVICE), the body lines per page (0: no paging) and an
// optional page header and page footer. A section is text bytes written exactly as stored
// (the line ends are part of the text: LF CR inside a section, CR LF CR at its end), the
// number of line feeds it holds, and its fields: each copies a variable into a fixed place
// of the text through a picture before the section is written ("@s35" cuts or pads a
// text, "@p(###) ###-####pb" shows a phone, "@n3b" a number blank when zero).
//
// A Report writes one run of a report:
// - open(): the device variable less trailing blanks names the output; a leading "+" (and
//   the blanks after it) appends to it, otherwise the output is created or truncated. A
//   port that cannot be opened sends the output to the PRN port, a disk file that cannot
//   be sends it nowhere (the dialog refuses such a name); the error code stays set. The page number
//   starts at 0 and a first page is started;
// - a new page: the page number up by one, the page header written, the line number just
//   below it, the body-line count 0;
// - print(section): opens the report first when needed. The header starts a new page and
//   the footer ends one; a body section that would pass the body lines per page ends the
//   page first (unless the count is past it already) and starts a new one;
// - the end of a page (only for a report with a footer): CR, the LFs that fill the page to
//   its body lines, the footer;
// - close(): ends the page, closes the output. Nothing is written for a report never
//   opened. There is no form feed but those a footer holds.
//
// A failed write sets the error code of the record services and is not reported
// otherwise; the output is written in large blocks, so a run's memory stays the same
// whatever the size of the report.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/port.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/window.h"

namespace vend {

struct ReportField {
  std::size_t offset = 0;  // where in the section's text the value goes
  std::string picture;     // a picture token (runtime/screen/picture.h)
  rt::Var var{};
};

struct Section {
  std::string text;  // the bytes as written, line ends included
  int lines = 0;     // the line feeds the text holds
  std::vector<ReportField> fields{};
};

struct ReportDef {
  int bodyLines = 0;  // page length less header and footer lines; 0: no paging
  std::optional<Section> header{};
  std::optional<Section> footer{};
  std::int16_t* line = nullptr;   // default REPORT_LINE
  std::int16_t* page = nullptr;   // default REPORT_PAGE
  std::string* device = nullptr;  // default MEM_DEVICE
};

// Fixed text for a section: the bytes with blanks where the fields go.
std::string sectionText(std::initializer_list<std::string_view> parts);

class Report {
 public:
  explicit Report(const ReportDef& def);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void open();
  void print(const Section& section);
  void close();
  bool isOpen() const { return out_ != nullptr; }
  // Writes out what is kept for the next block (before another writer appends to the
  // same output, such as the cancel banner).
  void flush();

 private:
  struct Compiled {
    const Section* section;
    std::vector<rt::Picture> pictures;
  };
  void newPage();
  void endPage();
  void write(const Section& s);
  void put(std::string_view bytes);

  const ReportDef& def_;
  std::int16_t& line_;
  std::int16_t& page_;
  std::string& device_;
  std::unique_ptr<ReportOutput> out_;
  std::string buffer_;
  std::string work_;
  int count_ = 0;  // body lines on this page
  std::vector<Compiled> compiled_;
};

// The output name a device variable stands for: trailing blanks off; a leading "+" (and
// the blanks after it) asks for appending.
struct DeviceName {
  std::string name;
  bool append = false;
};
DeviceName deviceName(std::string_view device);

// Opens an output for a device name; a port that cannot be opened (or no name) is replaced
// by the PRN port, a disk file that cannot be is nullptr (the error code stays set).
std::unique_ptr<ReportOutput> openDevice(std::string_view device);

// A text file line by line: each line less its trailing blanks, then CR LF.
std::string textLine(std::string_view text);

}  // namespace vend
