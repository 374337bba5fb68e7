#include "reports/run/run.h"

#include <cstdio>

#include "data/chkerr.h"
#include "data/open/openfile.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "logon/access.h"
#include "printer/port.h"
#include "reports/cancel.h"
#include "reports/destination.h"
#include "runtime/base/dospath.h"
#include "runtime/base/program.h"
#include "runtime/files/errors.h"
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

bool cancelKey(rt::KeyCode k) { return k == rt::key::Esc || k == EXIT_KEY; }

// One copy of a report: steps from the device set-up to the banner.
class Copy {
 public:
  explicit Copy(const ReportRun& r) : r_(r) {}

  // True when the user cancelled it.
  bool produce(std::uint8_t destination) {
    rt::Ui& ui = rt::ui();
    SETDEST_(destination);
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

 private:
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
            SHOWCANCEL_();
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
};

}  // namespace

bool produceReport(const ReportRun& r, std::uint8_t destination) {
  return Copy(r).produce(destination);
}

std::string runCounters(std::int32_t records, std::int32_t processed, std::int32_t printed) {
  return counter(records) + " Records, " + counter(processed) + " Processed, " +
         counter(printed) + " Printed,  <Esc> to Abort";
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
    // The file itself: an appending "+" is no part of its name.
    FIXFILE__(deviceName(MEM_DEVICE).name);
    CHKERR("CLNRPT_/9");
  } else if (destination == dest::Screen) {
    std::string name = MEM_DEVICE;
    const std::string path = rt::hostPath(deviceName(MEM_DEVICE).name);
    rt::keepWorkFile(path);  // gone even when the program is ended while it is viewed
    VIEW_(name);
    std::remove(path.c_str());
    rt::forgetWorkFile(path);
    CHKERR("CLNRPT_/11");
  }
}

}  // namespace vend
