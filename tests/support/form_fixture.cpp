/*
 * Writes the data files a form test needs, runs a form on scripted keys and reads stored records
 * back through record files of their own. The writers share created, added and done, so a failed
 * create or add throws with the name of the file or record. During a run the program draws and
 * waits through ScriptBackend, which logs the bottom screen row and runs hooks between keys. SetUp
 * installs that backend with a fixed clock and fresh globals, and TearDown hands the screen back
 * to the base fixture's backend.
 */
#include "support/form_fixture.h"
#include "doubles/globals_reset.h"

#include <filesystem>
#include <stdexcept>

#include "data/files.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"
#include "support/headless_ui.h"
#include "vendors/vendor_form.h"
#include "vendors/vendor_table.h"

namespace testing_form {

using rt::text::trimRight;

// A constant day, also given to the clock in SetUp, so results that depend on the date do not
// change from run to run.
long today() { return rt::dayNumber(2025, 3, 7); }

std::string dataPath(const char* file) {
  return rt::hostPath(std::string("\\MENU\\DATA\\") + file);
}

namespace {

rt::RecordFile& created(rt::RecordFile& f) {
  const std::filesystem::path folder = std::filesystem::path(f.hostPath()).parent_path();
  // A bare file name has an empty parent path, which create_directories must not be given.
  if (!folder.empty()) std::filesystem::create_directories(folder);
  f.create();
  if (rt::errorCode() != 0)
    throw std::runtime_error("cannot create " + f.decl().label + ": " + rt::errorText());
  f.stream();
  return f;
}

void added(rt::RecordFile& f, const std::string& what) {
  f.add();
  if (rt::errorCode() != 0) throw std::runtime_error("cannot add " + what + ": " + rt::errorText());
}

void done(rt::RecordFile& f) {
  f.flush();
  f.close();
  // The error code is shared by all record files, so it is cleared before the test goes on.
  rt::clearError();
}

}  // namespace

void writeVendors(const std::vector<Vendor>& vendors) {
  rt::RecordFile f(vend::files::vendors());
  created(f);
  for (const Vendor& v : vendors) {
    // Keeps fields that are not set below from carrying over from the vendor before.
    f.clear();
    f.setText(vend::ven::CODE, v.code);
    f.setText(vend::ven::NAME, v.name);
    f.setText(vend::ven::TERMS, v.terms);
    f.setText(vend::ven::ADDRESS, v.address);
    f.setText(vend::ven::TYPEMUS, "Active");
    f.setNumber(vend::ven::PHONE1, v.phone1);
    f.setNumber(vend::ven::PHONE2, v.phone2);
    f.setNumber(vend::ven::LIMIT, v.limit);
    f.setNumber(vend::ven::DATE, static_cast<double>(v.date));
    added(f, v.code);
  }
  done(f);
}

void writeTerms(const std::vector<Terms>& terms) {
  rt::RecordFile f(vend::files::netcode());
  created(f);
  for (const Terms& t : terms) {
    f.clear();
    f.setText(vend::net::CODE, t.code);
    f.setText(vend::net::TERMS, t.terms);
    f.setNumber(vend::net::DAYS, t.days);
    added(f, t.code);
  }
  done(f);
}

void writeProducts(const std::vector<Product>& products) {
  rt::RecordFile f(vend::files::products());
  created(f);
  for (const Product& p : products) {
    f.clear();
    f.setText(vend::pro::ITEM, p.item);
    f.setText(vend::pro::DESC, p.desc);
    f.setNumber(vend::pro::PURCHASE, p.purchase);
    f.setText(vend::pro::DISTRIBUTOR, p.distributor);
    added(f, p.item);
  }
  done(f);
}

void writePrinters(const std::vector<Printer>& printers) {
  rt::RecordFile f(vend::files::prnctl());
  created(f);
  for (const Printer& p : printers) {
    f.clear();
    f.setText(vend::pc::NAME, p.name);
    f.setText(vend::pc::PORT, p.port);
    // Each code comes with the field it belongs to, so a test lists just the ones it needs.
    for (const auto& [field, code] : p.codes) f.setText(field, code);
    added(f, p.name);
  }
  done(f);
}

std::unique_ptr<rt::RecordFile> station(const rt::FileDecl& decl) {
  auto f = std::make_unique<rt::RecordFile>(decl);
  f->share();
  if (rt::errorCode() != 0)
    throw std::runtime_error("another station cannot open " + decl.label + ": " + rt::errorText());
  return f;
}

std::unique_ptr<rt::RecordFile> vendorStation() { return station(vend::files::vendors()); }

std::vector<std::string> vendorCodes() {
  auto f = vendorStation();
  std::vector<std::string> out;
  f->key("VEN:VEND_KEY").set();
  for (;;) {
    // The end of the file is reported as an error code too; that ends the loop, and the code is
    // cleared afterwards.
    f->next();
    if (rt::errorCode() != 0) break;
    out.emplace_back(trimRight(f->text(vend::ven::CODE)));
  }
  rt::clearError();
  return out;
}

std::vector<std::string> storedPrinters(bool withPorts) {
  auto f = station(vend::files::prnctl());
  std::vector<std::string> out;
  f->key("PC_:NAMEKEY").set();
  for (;;) {
    f->next();
    if (rt::errorCode() != 0) break;
    // With ports an entry reads like "LASER|LPT1", without them just "LASER".
    out.push_back(
        std::string(trimRight(f->text(vend::pc::NAME))) +
        (withPorts ? "|" + std::string(trimRight(f->text(vend::pc::PORT))) : std::string()));
  }
  rt::clearError();
  return out;
}

// Looks the name up by key. When found, the returned file holds that record in its buffer;
// otherwise the result is null.
std::unique_ptr<rt::RecordFile> storedPrinter(const std::string& name) {
  auto f = station(vend::files::prnctl());
  f->setText(vend::pc::NAME, name);
  f->key("PC_:NAMEKEY").get();
  const bool found = rt::errorCode() == 0;
  rt::clearError();
  return found ? std::move(f) : nullptr;
}

// Uses the caller's record file, which must already be open, and overwrites its buffer.
bool storedVendor(const std::string& code, rt::RecordFile& into) {
  into.clear();
  into.setText(vend::ven::CODE, code);
  into.key("VEN:VEND_KEY").get();
  const bool found = rt::errorCode() == 0;
  rt::clearError();
  return found;
}

// ---------------------------------------------------------------------------------------

void ScriptBackend::then(std::function<void()> f) {
  // The hook is filed under the number of keys taken once the steps now queued are used up: with 3
  // taken and 4 left it is filed under 7.
  hooks_.emplace(static_cast<std::size_t>(keysTaken()) + stepsLeft(), std::move(f));
}

void ScriptBackend::present(const rt::Screen& screen) {
  const std::string row{trimRight(screen.text(25, 1, 80))};
  // Only changes are logged: rows A, A, B, A in turn leave A, B, A. A blank row is logged as an
  // empty string.
  if (messageLines.empty() || messageLines.back() != row) messageLines.push_back(row);
  rt::HeadlessBackend::present(screen);
}

std::optional<rt::KeyCode> ScriptBackend::waitKey(std::chrono::milliseconds timeout) {
  // Looks again after each hook, because a hook may add another for the same key count.
  for (;;) {
    auto it = hooks_.find(static_cast<std::size_t>(keysTaken()));
    if (it == hooks_.end()) break;
    auto f = std::move(it->second);
    // Erased before it runs, so the hook is free to change hooks_ and cannot run a second time.
    hooks_.erase(it);
    f();
  }
  return HeadlessBackend::waitKey(timeout);
}

// ---------------------------------------------------------------------------------------

void FormTest::SetUp() {
  ProgramDirTest::SetUp();
  // Comes after the base SetUp so that this backend is the one left in place.
  rt::ui().setBackend(&input);
  rt::ui().reset();
  vend::resetGlobals();
  rt::setWait(-1);
  rt::fixClock(today(), 1);
  vend::vendorForm() = vend::VENDOR_UPD;  // the table's own form, whatever a test before left
}

void FormTest::TearDown() {
  for (rt::RecordFile* f : {&vend::VENDORS, &vend::NETCODE, &vend::PRODUCTS, &vend::PRNCTL_}) {
    if (f->isOpen()) f->close();
    f->clear();
  }
  // These flags must agree with the files just closed, or the next test would take them for open.
  vend::VENDORS_OPEN = vend::NETCODE_OPEN = vend::PRODUCTS_OPEN = vend::PRNCTL_OPEN = 0;
  vend::resetGlobals();
  rt::setWait(-1);
  rt::ui().reset();
  // The screen must not keep pointing at this fixture's input once the test is over.
  rt::ui().setBackend(&backend);
  ProgramDirTest::TearDown();
}

// A failed ASSERT leaves only this helper, not the calling test; the same holds for loadVendor.
void FormTest::openVendors() {
  vend::OPEN_(vend::VENDORS, &vend::VENDORS_OPEN, &vendorsHere_, "VENDORS");
  ASSERT_EQ(rt::errorCode(), 0);
  ASSERT_EQ(vend::VENDORS_OPEN, 1);
}

void FormTest::loadVendor(const std::string& code) {
  vend::VENDORS.clear();
  vend::VENDORS.setText(vend::ven::CODE, code);
  vend::VENDORS.key("VEN:VEND_KEY").get();
  ASSERT_EQ(rt::errorCode(), 0) << "no vendor " << code;
}

bool FormTest::runForm(std::int16_t action, const std::string& script) {
  return runProc(
      [action] {
        vend::ACTION = action;
        vend::VENDOR_UPD();
      },
      script);
}

// Keys are queued before the procedure starts. False means they ran out while it was still
// waiting; other exceptions pass on to the test.
bool FormTest::runProc(const std::function<void()>& proc, const std::string& script) {
  keys(script);
  try {
    proc();
  } catch (const rt::ScriptEnded&) {
    return false;
  }
  return true;
}

std::string FormTest::trimmed(int row, int col, int count) const {
  return std::string(trimRight(text(row, col, count)));
}

std::string FormTest::message() const { return std::string(rt::text::trim(text(2, 24, 30))); }

std::string FormTest::screenDump() const { return testing_ui::dump(shown()); }

std::string FormTest::dump(const rt::Screen& s) { return testing_ui::dump(s); }

// The screen is taken when the keys queued so far are used up, not at the time of this call.
void FormTest::snap() {
  then([this] { snaps.push_back(rt::ui().screen()); });
}

}  // namespace testing_form
