/*
 * Writes vendor files for a test, runs the vendor table on scripted keys and reads the outcome
 * back from fixed screen cells. SetUp puts the test's own form into the table's form hook, so an
 * update asked for by the table reaches TestForm, which applies the next planned step to the
 * shared VENDORS record. A run cut short by the end of its keys can leave that file open, so
 * TearDown closes it after putting the former form back.
 */
#include "support/browse_fixture.h"
#include "doubles/globals_reset.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "data/files.h"
#include "doubles/headless.h"
#include "frame/globals.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"
#include "vendors/vendor_table.h"

namespace testing_browse {

std::string codeOf(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "V%07d", i);
  return buf;
}

// Has the same shape as codes(), so the two compare directly: rowsFrom(5, 2) gives V0000005,
// V0000006 and eleven empty strings. A count above 13 still gives 13 rows.
std::vector<std::string> rowsFrom(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < 13; ++i) out.push_back(i < count ? codeOf(first + i) : "");
  return out;
}

std::vector<Vendor> numbered(int count) {
  std::vector<Vendor> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(Vendor{codeOf(i), "Vendor " + std::to_string(i)});
  return out;
}

std::string vendorsPath() {
  rt::RecordFile f(vend::files::vendors());
  return f.hostPath();
}

void writeVendors(const std::vector<Vendor>& vendors) {
  std::filesystem::create_directories(std::filesystem::path(vendorsPath()).parent_path());
  rt::RecordFile f(vend::files::vendors());
  f.create();
  if (rt::errorCode() != 0) throw std::runtime_error("cannot create VENDORS: " + rt::errorText());
  f.stream();
  for (const Vendor& v : vendors) {
    f.clear();
    f.setText(vend::ven::CODE, v.code);
    f.setText(vend::ven::NAME, v.name);
    f.setText(vend::ven::ADDRESS, v.address);
    f.setText(vend::ven::CITY, v.city);
    f.setText(vend::ven::STATE, v.state);
    f.setNumber(vend::ven::ZIP, v.zip);
    f.setNumber(vend::ven::PHONE1, v.phone);
    f.setNumber(vend::ven::FAX, v.fax);
    f.add();
    if (rt::errorCode() != 0)
      throw std::runtime_error("cannot add " + v.code + ": " + rt::errorText());
  }
  f.flush();
  f.close();
  rt::clearError();
}

void writeNumbered(int count) { writeVendors(numbered(count)); }

std::unique_ptr<rt::RecordFile> station() {
  auto f = std::make_unique<rt::RecordFile>(vend::files::vendors());
  f->share();
  if (rt::errorCode() != 0) throw std::runtime_error("second station: " + rt::errorText());
  return f;
}

void TestForm::operator()() {
  rt::RecordFile& f = vend::VENDORS;
  // Recorded before the buffer is edited, so a test sees what the table handed over even when the
  // step cancels.
  calls.push_back(
      Call{vend::ACTION, f.text(vend::ven::CODE), f.text(vend::ven::NAME), f.pointer()});
  std::optional<Edit> step;
  if (!plan.empty()) {
    step = plan.front();
    plan.pop_front();
  }
  // An exhausted plan and a planned cancel both arrive here as an empty step.
  if (!step) return;  // left without saving
  if (!step->code.empty()) f.setText(vend::ven::CODE, step->code);
  if (!step->name.empty()) f.setText(vend::ven::NAME, step->name);
  switch (vend::ACTION) {
    case 1: f.add(); break;
    case 2: f.put(); break;
    case 3: f.remove(); break;
    default: return;
  }
  if (rt::errorCode() != 0) throw std::runtime_error("test form: " + rt::errorText());
  // Reached only after a successful write; a cancelled step leaves ACTION as the table set it.
  vend::ACTION = 0;
}

void BrowseTest::SetUp() {
  ProgramDirTest::SetUp();
  vend::resetGlobals();
  // Must be read before the next line replaces it, since TearDown restores from this copy.
  shippedForm_ = vend::vendorForm();
  vend::vendorForm() = [this] { form(); };
}

void BrowseTest::closeFiles() {
  if (vend::VENDORS.isOpen()) vend::VENDORS.close();
  vend::VENDORS_OPEN = 0;
  rt::clearError();
}

void BrowseTest::TearDown() {
  vend::vendorForm() = shippedForm_;
  closeFiles();
  vend::VENDORS.clear();
  vend::resetGlobals();
  ProgramDirTest::TearDown();
}

bool BrowseTest::run(const std::string& script) {
  keys(script);
  try {
    vend::VENDOR();
  } catch (const rt::ScriptEnded&) {
    return false;
  }
  return true;
}

// List row 1 is screen row 9, hence 8 + r; the code takes columns 15 to 22.
std::string BrowseTest::code(int r) const { return shown().text(8 + r, 15, 8); }

std::vector<std::string> BrowseTest::codes() const {
  std::vector<std::string> out;
  for (int r = 1; r <= 13; ++r) {
    out.emplace_back(rt::text::trimRight(code(r)));
  }
  return out;
}

// The bar is known by its colour in the cells on either side of the code, columns 14 and 23; both
// must match.
int BrowseTest::bar() const {
  for (int r = 1; r <= 13; ++r)
    if (attr(8 + r, 14) == 0x1F && attr(8 + r, 23) == 0x1F) return r;
  return 0;
}

std::string BrowseTest::locatorText() const { return shown().text(5, 29, 8); }

std::string BrowseTest::indicators() const {
  return std::string{static_cast<char>(ch(9, 12)), static_cast<char>(ch(9, 25)),
                     static_cast<char>(ch(20, 12)), static_cast<char>(ch(20, 25))};
}

void BrowseTest::whileWaiting(std::function<void()> f) {
  auto once = std::make_shared<std::function<void()>>(std::move(f));
  ui().setIdle(
      [once] {
        if (*once) {
          // Taken out and emptied before the call, so an idle call made while g runs finds nothing
          // and f cannot run twice. The shared pointer lets copies of the callback see the same
          // emptied slot.
          auto g = std::move(*once);
          *once = nullptr;
          g();
        }
      },
      std::chrono::milliseconds(1000));
}

std::string BrowseTest::screenDump() const { return testing_ui::dump(shown()); }

}  // namespace testing_browse
