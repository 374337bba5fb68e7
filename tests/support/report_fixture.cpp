/*
 * Builds vendor and terms files for report tests, runs a procedure on scripted keys and reads back
 * what it wrote. The writers use RecordFile objects of their own, apart from the global ones, and
 * close them before returning. When the keys run out, the procedure is left by an exception and
 * global files may stay open; closeFiles then makes the next run start from closed files.
 */
#include "support/report_fixture.h"
#include "doubles/globals_reset.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "data/files.h"
#include "doubles/headless.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "runtime/files/errors.h"
#include "tagging/tagfile.h"

namespace testing_reports {

void ReportTest::SetUp() {
  ProgramDirTest::SetUp();
  vend::resetGlobals();
  vend::PROGRESS_EVERY_MS = 0;
}

void ReportTest::closeFiles() {
  // Each file is paired with its open flag and both are put back together, so the flags cannot
  // claim a file is open after its close.
  for (auto [file, flag] : {std::pair{&vend::VENDORS, &vend::VENDORS_OPEN},
                            std::pair{&vend::NETCODE, &vend::NETCODE_OPEN},
                            std::pair{&vend::TagFile_, &vend::TAGFILE_OPEN},
                            std::pair{&vend::PRNCTL_, &vend::PRNCTL_OPEN}}) {
    if (file->isOpen()) file->close();
    *flag = 0;
  }
  rt::clearError();
}

void ReportTest::TearDown() {
  // Files close first, before the globals are reset and the base fixture takes down the program
  // directory.
  closeFiles();
  vend::PROGRESS_EVERY_MS = 50;
  vend::resetGlobals();
  ProgramDirTest::TearDown();
}

namespace {
// The parent folders are made first, since the declared path may lie in one that does not exist
// yet. A failure throws, which ends the test before it works on a missing file.
void fresh(rt::RecordFile& f) {
  std::filesystem::create_directories(std::filesystem::path(f.hostPath()).parent_path());
  f.create();
  if (rt::errorCode() != 0) throw std::runtime_error("cannot create: " + rt::errorText());
}
}  // namespace

void ReportTest::writeVendors(const std::vector<Vendor>& vendors) {
  rt::RecordFile f(vend::files::vendors());
  fresh(f);
  f.stream();
  for (const Vendor& v : vendors) {
    f.clear();
    f.setText("VEN:CODE", v.code);
    f.setText("VEN:NAME", v.name);
    f.setNumber("VEN:PHONE1", v.phone);
    f.setText("VEN:CONTACT1", v.contact);
    f.setText("VEN:ADDRESS", v.address);
    f.setText("VEN:CITY", v.city);
    f.setText("VEN:STATE", v.state);
    f.setNumber("VEN:ZIP", v.zip);
    f.add();
    if (rt::errorCode() != 0) throw std::runtime_error("cannot add " + v.code);
  }
  f.flush();
  f.close();
  rt::clearError();
}

void ReportTest::writeTerms(
    const std::vector<std::tuple<std::string, std::string, double>>& terms) {
  rt::RecordFile f(vend::files::netcode());
  fresh(f);
  f.stream();
  for (const auto& [code, text, days] : terms) {
    f.clear();
    f.setText("NET:CODE", code);
    f.setText("NET:TERMS", text);
    f.setNumber("NET:DAYS", days);
    f.add();
    if (rt::errorCode() != 0) throw std::runtime_error("cannot add " + code);
  }
  f.flush();
  f.close();
  rt::clearError();
}

std::int32_t ReportTest::pointerOf(const std::string& code) {
  rt::RecordFile f(vend::files::vendors());
  f.share();
  f.clear();
  f.setText("VEN:CODE", code);
  f.key("VEN:VEND_KEY").get();
  if (rt::errorCode() != 0) throw std::runtime_error("no vendor " + code);
  // Taken while the record just fetched by code is still current, before the file closes.
  const std::int32_t p = f.pointer();
  f.close();
  return p;
}

void ReportTest::tag(int table, const std::string& code) {
  vend::SETTAG_(table, pointerOf(code), "1");
}

std::string ReportTest::read(const std::string& name) const {
  std::ifstream in(rt::hostPath(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ReportTest::run(const std::function<void()>& proc, const std::string& script) {
  keys(script);
  try {
    proc();
  } catch (const rt::ScriptEnded&) {
    // The script ended while proc still wanted a key. Screen tests rely on this to look at the
    // display as it stood; any other exception passes through to the test.
    return false;
  }
  return true;
}

}  // namespace testing_reports
