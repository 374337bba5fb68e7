#include "reports/run.h"

#include <cstdio>

#include "data/chkerr.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "internal/cancel.h"
#include "logon/access.h"
#include "open/openfile.h"
#include "output/document.h"
#include "output/pdf.h"
#include "output/port.h"
#include "reports/destination.h"
#include "runtime/base/dospath.h"
#include "runtime/base/program.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/cp437.h"
#include "runtime/screen/ui.h"
#include "tagging/tagfile.h"
#include "viewer/textfile.h"
#include "viewer/viewer.h"

namespace vend {
namespace {

std::string counter(std::int32_t n) {
  static const rt::Picture p = *rt::Picture::parse("@n,11");
  std::string s = p.show(static_cast<double>(n));
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The share of the ordering key's nodes kept in memory while a report reads it.
constexpr double REPORT_KEY_CACHE = 0.01;

// What a document's text is gathered into before it is written.
constexpr std::size_t kDocumentBlock = 64 * 1024;

bool cancelKey(rt::KeyCode k) { return k == rt::key::Esc || k == EXIT_KEY; }

// One copy of a report: steps from the device set-up to the banner.
class Copy {
 public:
  explicit Copy(const ReportRun& r) : r_(r) {}

  // True when the user cancelled it.
  bool produce(std::uint8_t destination) {
    SETDEST_(destination);
    // A screen report is held from before its first line to its removal, so that another
    // station's start tells it from one a killed program left.
    if (destination == dest::Screen) holdWorkFile(rt::hostPath(deviceName(MEM_DEVICE).name));
    const OutputForm form = outputForm(MEM_DEVICE);
    if (destination == dest::Disk && form == OutputForm::Csv && r_.csvRow) return produceCsv();
    if (form == OutputForm::Pdf && r_.labelLines && !LABEL_SHEET().continuous)
      return produceSheets();
    return produceText();
  }

 private:
  bool produceText() {
    rt::Ui& ui = rt::ui();
    MessageLine line;
    SETMESSAGE_("");
    records_ = r_.file->records();
    processed_ = printed_ = 0;
    r_.file->clear(-1);
    SETMESSAGE_("Building Index");
    SETMESSAGE_("");
    {
      Report title(r_.title);
      title.print(r_.titleSection);
      title.close();
    }
    r_.file->key(r_.key).cache(REPORT_KEY_CACHE);
    r_.file->key(r_.key).set();
    bool have = fetch();
    bool added = false;
    if (MEM_DEVICE.empty() || MEM_DEVICE.front() != '+') {
      MEM_DEVICE.insert(0, "+");
      added = true;
    }
    Report body(r_.body);
    body.open();
    body_ = &body;
    while (have) {
      body.print(r_.detail);
      have = fetch();
    }
    body.print(r_.end);
    r_.file->key(r_.key).free();
    if (added) MEM_DEVICE.erase(0, 1);
    body.close();
    body_ = nullptr;
    const bool cancelled = cancelled_ || cancelKey(ui.keyCode());
    if (cancelKey(ui.keyCode())) SHOWCANCEL_();
    endReportRun();
    return cancelled;
  }

  // The records one by one into a document of their own: the counters and the cancel keys
  // as for the text, no title, no pages, no banner. True when cancelled.
  bool eachRecord(const std::function<void()>& each) {
    MessageLine line;
    SETMESSAGE_("");
    records_ = r_.file->records();
    processed_ = printed_ = 0;
    r_.file->clear(-1);
    document_ = true;
    r_.file->key(r_.key).cache(REPORT_KEY_CACHE);
    r_.file->key(r_.key).set();
    for (bool have = fetch(); have; have = fetch()) each();
    r_.file->key(r_.key).free();
    return cancelled_ || cancelKey(rt::ui().keyCode());
  }

  bool produceCsv() {
    bool cancelled = false;
    if (auto job = DocumentJob::open(MEM_DEVICE)) {
      // A byte-order mark, so that a spreadsheet reads the text as UTF-8.
      std::string text = "\xEF\xBB\xBF" + rt::text::csvLine(r_.csvHeader) + "\r\n";
      std::vector<std::string> cells;
      cancelled = eachRecord([&] {
        cells.clear();
        for (const std::string& c : r_.csvRow())
          cells.push_back(rt::text::formulaSafe(rt::cp437::toUtf8(rt::text::trimRight(c))));
        text += rt::text::csvLine(cells);
        text += "\r\n";
        if (text.size() >= kDocumentBlock) {
          job->write(text);
          text.clear();
        }
      });
      job->write(text);
      if (!cancelled) job->commit();
    }
    endReportRun();
    return cancelled;
  }

  bool produceSheets() {
    bool cancelled = false;
    if (auto job = DocumentJob::open(MEM_DEVICE)) {
      LabelPdf pdf(LABEL_SHEET(), LABEL_START, LABEL_OFFSET_X(), LABEL_OFFSET_Y(),
                   [&](std::string_view bytes) { return job->write(bytes); });
      if (LABEL_ALIGNMENT == "Y") pdf.alignmentPage();
      else cancelled = eachRecord([&] { pdf.label(r_.labelLines()); });
      if (!pdf.finish()) job->fail();
      if (!cancelled) job->commit(jobCopies());
    }
    endReportRun();
    return cancelled;
  }

  bool fetch() {
    rt::Ui& ui = rt::ui();
    rt::RecordFile& f = *r_.file;
    for (;;) {
      if (cancelled_ || f.eof()) return false;
      f.next();
      if (rt::errorCode() == rt::err::RecordNotAvailable) {
        CLRERR();
        return false;
      }
      CHKERR(r_.location);
      ++processed_;
      if (progressDue()) {
        showProgress(runCounters(records_, processed_, printed_));
        if (ui.keyboard() != 0 && cancelKey(ui.ask())) {
          SETMESSAGE_("<Esc> to abort.  Any other key to continue.");
          if (ui.ask() == rt::key::Esc) {
            if (body_) body_->flush();  // the banner follows what was printed
            if (!document_) SHOWCANCEL_();
            cancelled_ = true;
            return false;
          }
        }
      }
      if (r_.perRecord) r_.perRecord();
      if (r_.tagTable != 0 && TAGGED_ONLY != "N" && GETTAG_(r_.tagTable, f.pointer()).empty())
        continue;
      ++printed_;
      return true;
    }
  }

  const ReportRun& r_;
  Report* body_ = nullptr;  // the body report while it is open
  std::int32_t records_ = 0, processed_ = 0, printed_ = 0;
  bool cancelled_ = false;
  bool document_ = false;  // the records go into a document of their own
};

}  // namespace

bool produceReport(const ReportRun& r, std::uint8_t destination) {
  return Copy(r).produce(destination);
}

std::string runCounters(std::int32_t records, std::int32_t processed, std::int32_t printed) {
  return counter(records) + " Records, " + counter(processed) + " Processed, " + counter(printed) +
         " Printed,  <Esc> to Abort";
}

void runReport(const ReportRun& r) {
  std::int32_t fileHere = 0, tagHere = 0, printerHere = 0;
  OPEN_(*r.file, r.openFlag, &fileHere, r.fileName);
  OPENTF_(tagHere);
  openPrinterFile(printerHere);
  const std::int32_t current = r.file->pointer();
  std::int16_t copies = 1;
  std::uint8_t destination = dest::Printer;
  MEM_DEVICE.clear();
  if (CHKPASS_(0) && GETDEVICE_(destination, copies) == 1) {
    // A printer that is sent a PDF gets one job, the copies its copy count.
    if (destination == dest::Printer && outputForm(MEM_DEVICE) == OutputForm::Pdf) {
      setJobCopies(copies);
      copies = 1;
    }
    for (;;) {
      CLRKCD();
      const bool cancelled = produceReport(r, destination);
      CLEANRPT_(destination);
      r.file->get(current);
      CLRERR();
      // A count of 0 (the dialog takes it) is one copy, like 1: the count goes down after
      // each run and the runs end when it reaches 0 or passes it. A cancelled copy ends
      // the run: the copies after it are not printed.
      --copies;
      if (copies <= 0 || cancelled) break;
    }
  }
  CLOSE_(*r.file, r.openFlag, &fileHere);
  ACTION = action::Done;
  closePrinterFile(printerHere);
  CLOSETF_(tagHere);
}

void CLEANRPT_(std::uint8_t destination) {
  if (destination == dest::Disk) {
    // A PDF or CSV file was made whole; a text file's line ends are mended. The file
    // itself: an appending "+" is no part of its name.
    if (outputForm(MEM_DEVICE) != OutputForm::Text) return;
    FIXFILE__(deviceName(MEM_DEVICE).name);
    CHKERR("CLNRPT_/9");
  } else if (destination == dest::Screen) {
    std::string name = MEM_DEVICE;
    const std::string path = rt::hostPath(deviceName(MEM_DEVICE).name);
    rt::keepWorkFile(path);  // gone even when the program is ended while it is viewed
    VIEW_(name);
    std::remove(path.c_str());
    releaseWorkFile(path);
    rt::forgetWorkFile(path);
    CHKERR("CLNRPT_/11");
  }
}

void connectViewerToReports() {
  viewerPrintDestination() = [](std::uint8_t& destination, std::int16_t& copies) {
    return GETDEVICE_(destination, copies, true);
  };
}

}  // namespace vend
