// A save refused because another station changed the vendor meanwhile, with the clerk's
// edits kept (KEEP_EDITS_ON_CONFLICT): the fields only one station changed keep that
// station's value, the fields both changed show the other's value in the clash colour with
// F2 swapping the two, the next F10 checks against the other's version again, and the
// setting off gives the edits up as before. The other station is a record file of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "browse/form.h"
#include "data/files.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"
#include "terms/terms.h"
#include "vendors/vendor_form.h"

namespace {

using rt::text::trimRight;
using testing_form::FormTest;
using testing_form::today;

class KeepEdits : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writeTerms({{"N3", "NET 30 DAYS", 30}});
    testing_form::writeVendors(
        {{"ACME", "Acme Supply", "N3", 5551234567, today() - 1, "1 Main St"}});
    openVendors();
    loadVendor("ACME");
  }
  // Another station changes the stored vendor.
  static void elsewhere(const std::function<void(rt::RecordFile&)>& change) {
    auto f = testing_form::vendorStation();
    ASSERT_TRUE(testing_form::storedVendor("ACME", *f));
    change(*f);
    f->put();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }
  static std::string storedText(const rt::FieldRef& field) {
    auto f = testing_form::vendorStation();
    EXPECT_TRUE(testing_form::storedVendor("ACME", *f));
    return std::string(trimRight(f->text(field)));
  }
};

// The message line, blanks around it off.
std::string msg(const rt::Screen& s) { return std::string(rt::text::trim(s.text(2, 24, 30))); }

// Keys from the code to the company name, and on to the address.
const char* kToName = "Enter Enter ";
const char* kNameToAddress = "Enter ";

TEST_F(KeepEdits, FieldsOnlyOneStationChangedKeepThatStationsValue) {
  keys(std::string(kToName) + kNameToAddress + "Ctrl-End 'My Address' Enter");
  then([] { elsewhere([](rt::RecordFile& f) { f.setText(vend::ven::NAME, "Other Name"); }); });
  keys("F10");
  snap();
  keys("F10");
  ASSERT_TRUE(runForm(2)) << screenDump();
  ASSERT_EQ(snaps.size(), 1u);
  const rt::Screen& s = snaps[0];
  SCOPED_TRACE(dump(s));
  EXPECT_EQ(msg(s), "Changed Elsewhere! Edits Kept");
  EXPECT_EQ(trimRight(s.text(7, 13, 35)), "Other Name");
  EXPECT_EQ(trimRight(s.text(8, 13, 30)), "My Address");
  EXPECT_EQ(s.at(7, 13).attr, 0x03);  // nothing to look at: no field marked
  EXPECT_EQ(s.cursorRow(), 3);        // back on the code
  // The second F10 wrote both.
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(storedText(vend::ven::NAME), "Other Name");
  EXPECT_EQ(storedText(vend::ven::ADDRESS), "My Address");
}

TEST_F(KeepEdits, AFieldBothChangedShowsTheOthersValueMarkedAndF2SwapsIt) {
  keys(std::string(kToName) + "Ctrl-End 'My Name' Enter Ctrl-End 'My Address' Enter");
  then([] {
    elsewhere([](rt::RecordFile& f) {
      f.setText(vend::ven::NAME, "Other Name");
      f.setText(vend::ven::CITY, "Other City");
    });
  });
  keys("F10");
  snap();
  keys(kToName);
  keys("F2");
  snap();
  keys("F2");
  snap();
  keys("F2 F10");
  ASSERT_TRUE(runForm(2)) << screenDump();
  ASSERT_EQ(snaps.size(), 3u);
  // The message; the name both changed shows theirs, marked in yellow on red; the address
  // only the clerk changed stays theirs; the city only the other changed shows theirs.
  testing_golden::expectScreen(snaps[0], "conflict");
  {
    const rt::Screen& s = snaps[1];
    SCOPED_TRACE(dump(s));
    EXPECT_EQ(msg(s), "Showing Your Value");
    EXPECT_EQ(trimRight(s.text(7, 13, 35)), "My Name");
  }
  EXPECT_EQ(msg(snaps[2]), "Showing Other Station's Value");
  EXPECT_EQ(trimRight(snaps[2].text(7, 13, 35)), "Other Name");
  // The third F2 put the clerk's name back, and F10 wrote it with the rest.
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(storedText(vend::ven::NAME), "My Name");
  EXPECT_EQ(storedText(vend::ven::ADDRESS), "My Address");
  EXPECT_EQ(storedText(vend::ven::CITY), "Other City");
}

TEST_F(KeepEdits, TheSecondF10ChecksAgainstTheOtherStationsVersion) {
  keys(std::string(kToName) + kNameToAddress + "Ctrl-End 'My Address' Enter");
  then([] { elsewhere([](rt::RecordFile& f) { f.setText(vend::ven::NAME, "Other Name"); }); });
  keys("F10");
  then([] {
    elsewhere([](rt::RecordFile& f) {
      f.setText(vend::ven::NAME, "Third Name");
      f.setText(vend::ven::ADDRESS, "Their Address");
    });
  });
  keys("F10");
  snap();
  keys("F10");
  ASSERT_TRUE(runForm(2)) << screenDump();
  ASSERT_EQ(snaps.size(), 1u);
  const rt::Screen& s = snaps[0];
  SCOPED_TRACE(dump(s));
  // Against the first conflict's version: the name only they changed again, the address
  // both.
  EXPECT_EQ(msg(s), "Changed Elsewhere! 1 to Check");
  EXPECT_EQ(trimRight(s.text(7, 13, 35)), "Third Name");
  EXPECT_EQ(s.at(7, 13).attr, 0x03);
  EXPECT_EQ(trimRight(s.text(8, 13, 30)), "Their Address");
  EXPECT_EQ(s.at(8, 13).attr, 0x4E);
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(storedText(vend::ven::NAME), "Third Name");
  EXPECT_EQ(storedText(vend::ven::ADDRESS), "Their Address");
}

TEST_F(KeepEdits, F2ElsewhereOnTheFormIsStillEsc) {
  keys(std::string(kToName) + "Ctrl-End 'My Name' Enter");
  then([] { elsewhere([](rt::RecordFile& f) { f.setText(vend::ven::NAME, "Other Name"); }); });
  keys("F10");
  // On the code (no clash there), F2 as the program maps it: Esc, which asks "Save Changes?".
  vend::ACTION = 2;
  rt::ui().alias(rt::key::F2, rt::key::Esc);
  keys("F2");
  runForm(2);
  rt::ui().alias(rt::key::F2, rt::key::F2);
  EXPECT_NE(screenDump().find("Save Changes?"), std::string::npos) << screenDump();
}

TEST_F(KeepEdits, WithTheSettingOffTheEditsAreGivenUp) {
  setenv("VEND_KEEP_EDITS_ON_CONFLICT", "0", 1);
  keys(std::string(kToName) + "Ctrl-End 'My Name' Enter Ctrl-End 'My Address' Enter");
  then([] { elsewhere([](rt::RecordFile& f) { f.setText(vend::ven::NAME, "Other Name"); }); });
  keys("F10");
  snap();
  const bool ended = runForm(2);
  unsetenv("VEND_KEEP_EDITS_ON_CONFLICT");
  EXPECT_FALSE(ended);
  ASSERT_EQ(snaps.size(), 1u);
  const rt::Screen& s = snaps[0];
  SCOPED_TRACE(dump(s));
  EXPECT_EQ(s.text(2, 24, 30), " Changed By Another Station!  ");
  EXPECT_EQ(trimRight(s.text(7, 13, 35)), "Other Name");
  EXPECT_EQ(trimRight(s.text(8, 13, 30)), "1 Main St");
  EXPECT_EQ(s.at(7, 13).attr, 0x03);
}

// The terms form keeps the clerk's edits the same way (its message line: screen row 9).
TEST_F(KeepEdits, TheTermsFormKeepsTheEditsToo) {
  std::int32_t here = 0;
  vend::OPEN_(vend::NETCODE, &vend::NETCODE_OPEN, &here, "NETCODE");
  vend::NETCODE.setText(vend::net::CODE, "N3");
  vend::NETCODE.key("NET:TERMCODE").get();
  ASSERT_EQ(rt::errorCode(), 0);
  keys("Enter Enter Ctrl-End '45' Enter");
  then([] {
    auto f = testing_form::station(vend::files::netcode());
    f->setText(vend::net::CODE, "N3");
    f->key("NET:TERMCODE").get();
    f->setText(vend::net::TERMS, "NET 30 NEW");
    f->put();
    ASSERT_EQ(rt::errorCode(), 0);
  });
  keys("F10");
  snap();
  keys("F10");
  ASSERT_TRUE(runProc(
      [] {
        vend::ACTION = 2;
        vend::NETUP();
      },
      ""))
      << screenDump();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(std::string(rt::text::trim(snaps[0].text(9, 28, 30))), "Changed Elsewhere! Edits Kept")
      << dump(snaps[0]);
  auto f = testing_form::station(vend::files::netcode());
  f->setText(vend::net::CODE, "N3");
  f->key("NET:TERMCODE").get();
  EXPECT_EQ(trimRight(f->text(vend::net::TERMS)), "NET 30 NEW");
  EXPECT_EQ(f->number(vend::net::DAYS), 45);
  vend::CLOSE_(vend::NETCODE, &vend::NETCODE_OPEN, &here);
}

}  // namespace
