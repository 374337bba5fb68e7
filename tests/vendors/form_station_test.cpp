// The vendor form with another station on the same files, each station a process of its
// own: a vendor changed elsewhere while the form was open, a vendor deleted elsewhere, a
// record held elsewhere during the save (waited for, and held past the wait), and a code
// added elsewhere before the write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "data/files.h"
#include "doubles/globals_reset.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"
#include "support/form_fixture.h"
#include "support/records_child.h"
#include "vendors/vendor_form.h"

namespace {

using recordstest::Child;
using rt::text::trimRight;
using testing_form::FormTest;
using testing_form::today;
using vend::VENDORS;

// The other station's side: its own screen, its vendor file opened as the table opens it,
// and the vendor form run on a key script. Tells "form ACTION" when the form returned.
int otherStationForm(Child& me, const std::string& code, std::int16_t action,
                     const std::string& script) {
  rt::HeadlessBackend keys(script);
  rt::ui().setBackend(&keys);
  rt::ui().reset();
  vend::resetGlobals();
  std::int32_t here = 0;
  vend::OPEN_(VENDORS, &vend::VENDORS_OPEN, &here, "VENDORS");
  VENDORS.setText(vend::ven::CODE, code);
  VENDORS.key("VEN:VEND_KEY").get();
  if (rt::errorCode() != 0) return 2;
  vend::ACTION = action;
  try {
    vend::VENDOR_UPD();
  } catch (const rt::ScriptEnded&) {
    me.tell("form waits");
    return 3;
  }
  me.tell("form " + std::to_string(vend::ACTION));
  return 0;
}

class VendorStations : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writeTerms({{"N3", "NET 30 DAYS", 30}});
    testing_form::writeVendors({
        {"ACME", "Acme Supply", "N3", 5551234567, today() - 1, "1 Main St"},
        {"BETA", "Beta Paper", "N3", 5559876543, today() - 1},
    });
    // The other stations are forked before this one opens anything.
  }
  std::unique_ptr<rt::RecordFile> stored(const std::string& code) {
    auto f = testing_form::vendorStation();
    EXPECT_TRUE(testing_form::storedVendor(code, *f)) << "no stored vendor " << code;
    return f;
  }
};

// Both stations open ACME; the other saves first; this one's save is refused with the other
// one's values on screen, which a second save then keeps (the clerk's edits given up, as
// without KEEP_EDITS_ON_CONFLICT; form_conflict_test has them kept).
TEST_F(VendorStations, TheSecondToSaveSeesTheFirstOnesValues) {
  setenv("VEND_KEEP_EDITS_ON_CONFLICT", "0", 1);
  struct Unset {
    ~Unset() { unsetenv("VEND_KEEP_EDITS_ON_CONFLICT"); }
  } unset;
  Child other([](Child& me) {
    if (me.hear() != "go") return 1;
    return otherStationForm(me, "ACME", 2, "Enter Enter Ctrl-End 'Other Name' F10");
  });
  openVendors();
  loadVendor("ACME");
  keys("Enter Enter Ctrl-End 'My Name' Enter Ctrl-End 'My Address' Enter");
  std::optional<std::string> otherSaved;
  then([&] {
    other.send("go");
    otherSaved = other.receive();
  });
  keys("F10");
  snap();
  keys("F10");
  ASSERT_TRUE(runForm(2)) << screenDump();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(otherSaved, "form 0");
  ASSERT_EQ(snaps.size(), 1u);
  const rt::Screen& s = snaps[0];
  SCOPED_TRACE(dump(s));
  EXPECT_EQ(s.text(2, 24, 30), " Changed By Another Station!  ");
  EXPECT_EQ(trimRight(s.text(7, 13, 35)), "Other Name");
  EXPECT_EQ(trimRight(s.text(8, 13, 30)), "1 Main St");
  EXPECT_EQ(s.cursorRow(), 3);
  EXPECT_EQ(s.cursorCol(), 16);
  // The second save starts from the other station's version.
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(trimRight(stored("ACME")->text(vend::ven::NAME)), "Other Name");
  EXPECT_EQ(trimRight(stored("ACME")->text(vend::ven::ADDRESS)), "1 Main St");
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA"}));
}

// The other station deletes ACME while this one changes it: the change is written as a new
// vendor with this station's values.
TEST_F(VendorStations, AChangeOfAVendorDeletedElsewhereIsWrittenAsAnAdd) {
  Child other([](Child& me) {
    if (me.hear() != "go") return 1;
    return otherStationForm(me, "ACME", 3, "Enter");
  });
  openVendors();
  loadVendor("ACME");
  keys("Enter Enter Enter Ctrl-End 'My Address' Enter");
  std::optional<std::string> otherDeleted;
  then([&] {
    other.send("go");
    otherDeleted = other.receive();
  });
  keys("F10");
  ASSERT_TRUE(runForm(2)) << screenDump();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(otherDeleted, "form 0");
  EXPECT_EQ(vend::ACTION, 0);
  auto v = stored("ACME");
  EXPECT_EQ(trimRight(v->text(vend::ven::ADDRESS)), "My Address");
  EXPECT_EQ(trimRight(v->text(vend::ven::NAME)), "Acme Supply");
  EXPECT_EQ(v->number(vend::ven::DATE), today());
  // The file's current record is the vendor written.
  EXPECT_EQ(VENDORS.pointer(), v->pointer());
  EXPECT_EQ(v->records(), 2);
}

// Both delete ACME: the second delete counts as done.
TEST_F(VendorStations, ADeleteOfAVendorDeletedElsewhereCountsAsDone) {
  Child other([](Child& me) {
    if (me.hear() != "go") return 1;
    return otherStationForm(me, "ACME", 3, "Enter");
  });
  openVendors();
  loadVendor("ACME");
  then([&] {
    other.send("go");
    other.receive();
  });
  ASSERT_TRUE(runForm(3, "Enter")) << screenDump();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"BETA"}));
}

// The other station holds ACME when this one saves: the save waits for the hold and writes
// once the other station lets go.
TEST_F(VendorStations, ASaveWaitsForARecordHeldElsewhere) {
  Child other([](Child& me) {
    auto f = testing_form::vendorStation();
    if (!testing_form::storedVendor("ACME", *f)) return 2;
    f->hold();
    if (rt::errorCode() != 0) return 3;
    me.tell("held");
    if (me.hear() != "saving") return 4;
    // This station's save is under way; let go of the record a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    f->release();
    me.tell("released");
    return 0;
  });
  ASSERT_EQ(other.receive(), "held");
  openVendors();
  loadVendor("ACME");
  keys("Enter Enter Enter Ctrl-End 'My Address' Enter");
  then([&] { other.send("saving"); });
  keys("F10");
  ASSERT_TRUE(runForm(2)) << screenDump();
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(other.receive(), "released");
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(trimRight(stored("ACME")->text(vend::ven::ADDRESS)), "My Address");
  EXPECT_EQ(rt::waitSeconds(), 0);  // the normal wait again
}

// Held past the wait (shortened here to one second): nothing is written, the user's typing
// stays on screen with the error on the message line, and Enter on the prompt tries again.
TEST_F(VendorStations, ARecordHeldPastTheWaitWritesNothing) {
  Child other([](Child& me) {
    auto f = testing_form::vendorStation();
    if (!testing_form::storedVendor("ACME", *f)) return 2;
    f->hold();
    if (rt::errorCode() != 0) return 3;
    me.tell("held");
    if (me.hear() != "release") return 4;
    f->release();
    me.tell("released");
    return 0;
  });
  ASSERT_EQ(other.receive(), "held");
  openVendors();
  loadVendor("ACME");
  const auto before = [&] {
    auto f = stored("ACME");
    return std::vector<std::uint8_t>(f->record().begin(), f->record().end());
  }();
  keys("Enter Enter Enter Ctrl-End 'My Address' Enter F10");
  snap();
  std::vector<std::uint8_t> during;
  then([&] {
    auto f = stored("ACME");
    during.assign(f->record().begin(), f->record().end());
    other.send("release");
    other.receive();
  });
  keys("Enter");
  vend::FormDef def = vend::vendorFormDef();
  def.holdWait = 1;
  ASSERT_TRUE(runProc(
      [&] {
        vend::ACTION = 2;
        vend::UpdateForm form(std::move(def));
        form.run();
      },
      ""))
      << screenDump();
  EXPECT_EQ(other.wait(), 0);
  ASSERT_EQ(snaps.size(), 1u);
  SCOPED_TRACE(dump(snaps[0]));
  EXPECT_EQ(snaps[0].text(2, 24, 30), "    RECORD IS ALREADY HELD    ");
  EXPECT_EQ(trimRight(snaps[0].text(8, 13, 30)), "My Address");
  EXPECT_EQ(during, before);
  // Enter on "Enter To Continue" saved once the record was free.
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(trimRight(stored("ACME")->text(vend::ven::ADDRESS)), "My Address");
}

// Another station adds the same code after the form checked it: the write is refused with
// the runtime's text, input goes back to the code with the user's typing kept, and nothing
// of this station's is written.
TEST_F(VendorStations, ACodeAddedElsewhereBeforeTheWriteIsRefused) {
  openVendors();
  VENDORS.clear();
  VENDORS.get(0);
  keys(
      "'NEWCO' Enter Enter 'My Company' Enter Enter Enter Enter Enter '3125550100' Enter "
      "Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter 'N3' Enter");
  then([&] {
    auto f = testing_form::vendorStation();
    f->clear();
    f->setText(vend::ven::CODE, "NEWCO");
    f->setText(vend::ven::NAME, "Their Company");
    f->add();
  });
  keys("Enter");
  snap();
  keys("Ctrl-End 'NEWCO2' F10");
  ASSERT_TRUE(runForm(1)) << screenDump();
  ASSERT_EQ(snaps.size(), 1u);
  SCOPED_TRACE(dump(snaps[0]));
  EXPECT_EQ(snaps[0].text(2, 24, 30), "    CREATES DUPLICATE KEY     ");
  EXPECT_EQ(snaps[0].cursorRow(), 3);
  EXPECT_EQ(snaps[0].cursorCol(), 16);
  EXPECT_EQ(trimRight(snaps[0].text(7, 13, 35)), "My Company");
  EXPECT_EQ(trimRight(stored("NEWCO")->text(vend::ven::NAME)), "Their Company");
  EXPECT_EQ(trimRight(stored("NEWCO2")->text(vend::ven::NAME)), "My Company");
  EXPECT_EQ(vend::ACTION, 0);
}

}  // namespace
