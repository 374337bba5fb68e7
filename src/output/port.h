// Report output by name: a printer port or a disk file.
//
// PRN, LPT1, LPT2 and LPT3 (any case, an optional trailing colon) are the printer ports;
// the port settings (data/settings.h: PRN, LPT1, LPT2, LPT3) say what stands behind each:
//   lp:QUEUE   a print queue of the system's spooler (lp:, without a name: the default
//              queue), sent raw;
//   pdf:QUEUE  such a queue, sent the run as a PDF (output/pdf.h) that the spooler renders
//              for its printer, with the run's copies as the job's copy count;
//   |COMMAND   a command of the site's own that reads the job on its standard input;
//   a path     a character device (such as /dev/usb/lp0), switched to raw mode while a
//              report is open on it, or else a file, which is appended to.
// Any other name is a DOS file name, resolved like the data files (runtime/base/dospath.h);
// "None", the port of a printer that has none, is the file NONE.
//
// A report run opens its output several times (the title creates it, the body and the
// cancel banner append to it); endReportRun() marks the end of the run's output, when a
// port that hands whole jobs to a spooler sends the run as one job. A queue or a command
// gets the run spooled in a file of the current directory; a port that cannot be reached
// (the spooler refuses, the command fails, the device or the file will not open) keeps the
// job in such a file and says so on the message line, naming the port and the reason. When
// not even that file can be made, the end of the run says that the report was not printed
// and writes a line to ERROR.LOG. While the program waits for a port's command or the
// spooler, the message line says so and Esc offers to stop waiting: the command is ended
// and the job kept. Which disk files may take a report is output/diskname.h's to say; a
// symbolic link in the place of a disk file (or of a file standing for a printer) is not
// followed. A disk file whose name ends in ".PDF" is spooled the same way and made a PDF
// when the run ends (output/document.h). A file standing for a printer is held with an
// exclusive lock from the run's first open to its end: another station's run on it waits
// (saying so on the message line) and comes out whole after it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vend {

// Where a report or a print goes: to a printer's port, to the screen (the viewer), to a
// disk file.
namespace dest {
inline constexpr std::uint8_t Printer = 1, Screen = 2, Disk = 3;
}

bool isPortName(std::string_view name);

// The error code of the record services for a failed system call's errno.
int outputError(int errnoValue);

class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  // False when the bytes could not be written; the current error code says why.
  virtual bool write(std::string_view bytes) = 0;
  // False when the output could not be finished; the current error code says why.
  virtual bool close() = 0;
  // What the report writes where it starts a page that its own bytes do not (a form feed
  // for an output made into pages; nothing for a printer or a text file).
  virtual std::string_view pageMark() const { return {}; }
};

// Opens NAME for a report: append positions at the end (creating what is missing),
// otherwise the output is created or truncated (a port is always added to). nullptr, with
// the error code set, when a disk file cannot be opened (a link is not followed); a port
// always gives an output (its job kept, or lost and said so at the end of the run).
std::unique_ptr<ReportOutput> openReportOutput(std::string_view name, bool append);

// The file that openReportOutput(name, ...) writes: the host path of a disk file, or the
// device or file behind a port; empty for a port that spools to a queue or a command (or
// has nothing set).
std::string reportOutputPath(std::string_view name);

// The run's output is closed for good: spooled ports hand their job over.
void endReportRun();
// The copy count of the next job handed to a pdf: queue (the run prints once; the spooler
// makes the copies). Back to 1 when the run ends.
void setJobCopies(int copies);
int jobCopies();

// Hands the PDF open on `fd` to a queue of the spooler (empty: the default one) as one job
// with a copy count, for the queue's printer to render; while the program waits, the
// message line names the port and Esc offers to stop waiting (the job is kept in `kept`).
// Why it could not be, or empty when it was.
std::string sendPdfToQueue(const std::string& port, const std::string& queue, int fd, int copies,
                           const std::string& kept);

// What stands behind a port, from its setting.
struct PortTarget {
  enum class Kind { Queue, PdfQueue, Command, Path };
  Kind kind = Kind::Path;
  std::string value;  // the queue (empty: the default one), the command, the path
};
// The port's name as the settings know it ("LPT1"), from a port name in any case with an
// optional colon; empty when it is no port.
std::string portOf(std::string_view name);
PortTarget portTarget(std::string_view port);
PortTarget parsePortTarget(std::string_view setting);

}  // namespace vend
