// The report run: one cycle behind every report of the program, driven by a descriptor.
//
// A report (ReportRun) names its data file and the key that orders it, the tag table whose
// tags it prints when TAGGED_ONLY is not "N" (0: every record), the error location of its
// reads, its two layouts (the title report, printed once at the start of the output, and
// the body report with its detail and end sections) and the work it does on each record
// before the tag check (the labels build their city line).
//
// A run, as every report procedure does it:
// - the data file, the tag file and the printer file opened; the access check; the
//   destination dialog (once);
// - for each copy: the device set up (SETDEST_), the message line with the counters
//   ("1,250 Records, 10 Processed, 9 Printed,  <Esc> to Abort"), the title (which creates
//   the output), the body appended after it, the end section, the cancel banner when the
//   user stopped the run with Esc, Esc, and the clean-up (CLEANRPT_: the viewer for the
//   screen, the line ends mended for a disk file);
// - the files closed again, ACTION 0.
//
// To a disk file whose name ends in ".CSV" a report writes its records instead (`csv`): a
// header row, then one row for each record it prints, in the same order and by the same
// tags, as comma-separated values in UTF-8 (RFC 4180: CR LF line ends, a cell quoted where
// it must be), no page furniture, and no cell that a spreadsheet would run as a formula.
// The labels laid out on sheets (LABEL_SHEET, in a PDF) are each record's lines
// (`labelLines`). Either document is put in place whole when the run ends (a cancelled run
// leaves none); one that cannot be written says so and leaves nothing under its name.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reports/output.h"
#include "runtime/files/records.h"

namespace vend {

struct ReportRun {
  rt::RecordFile* file = nullptr;
  std::uint8_t* openFlag = nullptr;
  std::string fileName;  // display name for OPEN_
  std::string key;       // the order of the records
  int tagTable = 0;      // 0: no tag check
  std::string location;  // CHKERR after every read
  ReportDef title;
  Section titleSection;
  ReportDef body;
  Section detail;
  Section end;
  std::function<void()> perRecord{};
  // The header row and the cells of the record in the buffer (code page 437).
  std::vector<std::string> csvHeader{};
  std::function<std::vector<std::string>()> csvRow{};
  // A label's lines, for the labels on sheets.
  std::function<std::vector<std::string>()> labelLines{};
};

// Where the mailing labels on sheets begin (the label of the first sheet, from 1), and
// whether the run prints the sheet's alignment page ("Y") instead of the labels.
inline std::int16_t LABEL_START = 1;
inline std::string LABEL_ALIGNMENT = "N";

// Runs the report: the dialog, then every copy.
void runReport(const ReportRun& report);

// One copy, with the files open and the destination chosen: the device set up, the title,
// the body, the banner when the user cancels (Esc, Esc). True when cancelled. The clean-up
// is the caller's (CLEANRPT_).
bool produceReport(const ReportRun& report, std::uint8_t destination);

// The counters of a run on the message line.
std::string runCounters(std::int32_t records, std::int32_t processed, std::int32_t printed);

// After a run: a screen report shown in the viewer and deleted, a disk file's line ends
// mended; nothing for a printer.
void CLEANRPT_(std::uint8_t destination);

// Makes the viewer's print command ask with the report destination dialog, offering "Printer" and
// "Disk" (GETDEVICE_ with `third`). The program does so before it shows the viewer.
void connectViewerToReports();

}  // namespace vend
