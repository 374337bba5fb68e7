// Report output by name: a printer port or a disk file.
//
// PRN, LPT1, LPT2 and LPT3 (any case, an optional trailing colon) are the printer ports;
// the port settings say what stands behind each. Any other name is a DOS file name,
// resolved like the data files (runtime/base/dospath.h).
//
// A report run opens its output several times (the title creates it, the body and the
// cancel banner append to it); endReportRun() marks the end of the run's output, when a
// port that hands whole jobs to a spooler sends the run as one job.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace vend {

bool isPortName(std::string_view name);

class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  // False when the bytes could not be written; the current error code says why.
  virtual bool write(std::string_view bytes) = 0;
  // False when the output could not be finished; the current error code says why.
  virtual bool close() = 0;
};

// Opens NAME for a report: append positions at the end (creating what is missing),
// otherwise the output is created or truncated. nullptr, with the error code set, when it
// cannot be opened.
std::unique_ptr<ReportOutput> openReportOutput(std::string_view name, bool append);

// The run's output is closed for good: spooled ports hand their job over.
void endReportRun();

}  // namespace vend
