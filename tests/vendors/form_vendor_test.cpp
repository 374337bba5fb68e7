// The vendor form on one station: its screen, the field order and the navigation rules,
// the blank-code and blank-Phone1 stops, the duplicate code, Esc with "Save Changes?", the
// delete's confirmation, the terms lookup through the terms table, F5 to the products, bad
// input refused, and the vendor table's keys reaching the form.
#include <gtest/gtest.h>

#include "data/files.h"
#include "doubles/globals_reset.h"
#include "frame/globals.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"
#include "tagging/tagfile.h"
#include "vendors/vendor_form.h"
#include "vendors/vendor_table.h"

namespace {

using rt::text::trimRight;
using testing_form::FormTest;
using testing_form::today;
using vend::VENDORS;

class VendorForm : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writeTerms({{"N3", "NET 30 DAYS", 30}, {"N6", "NET 60 DAYS", 60}});
    testing_form::writeVendors({
        {"ACME", "Acme Supply", "N3", 5551234567, today() - 1, "1 Main St"},
        {"BETA", "Beta Paper", "N6", 5559876543, today()},
        {"ZULU", "Zulu Trading", "ZZ", 5550001111, today()},
    });
    openVendors();
  }

  // The stored vendor, read by another station.
  std::unique_ptr<rt::RecordFile> stored(const std::string& code) {
    auto f = testing_form::vendorStation();
    EXPECT_TRUE(testing_form::storedVendor(code, *f)) << "no stored vendor " << code;
    return f;
  }
  std::vector<std::uint8_t> bytesOf(const std::string& code) {
    auto f = stored(code);
    return {f->record().begin(), f->record().end()};
  }
};

// ---------------------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------------------

TEST_F(VendorForm, TheScreenCellForCell) {
  loadVendor("ACME");
  VENDORS.setNumber(vend::ven::LIMIT, 12345.5);
  VENDORS.setNumber(vend::ven::ZIP, 606011234);
  EXPECT_FALSE(runForm(2));
  // The border, cyan on black on the top row and the left column, the grey face elsewhere;
  // the title, the message line and the date; the account status with the stored item
  // highlighted; the boxes (double verticals, single horizontals); the labels with the zip
  // code's colon in the window colour; the fields in the window colour (a vendor without
  // Phone3 and fax shows them blank, Phone2 its zeros, the credit limit and the zip their
  // patterns); the legend and the prompt.
  testing_golden::expectScreen(shown());
  // Input waits on the vendor code, edited in yellow on black.
  EXPECT_EQ(cursor(), std::make_pair(3, 16));
  EXPECT_EQ(attr(3, 16), 0x0E);
}

TEST_F(VendorForm, AZeroCreditLimitShowsAnEmptyField) {
  loadVendor("BETA");
  EXPECT_FALSE(runForm(2));
  EXPECT_EQ(text(13, 66, 11), std::string(11, ' '));
  EXPECT_EQ(text(3, 16, 8), "BETA    ");
}

// ---------------------------------------------------------------------------------------
// Field order and navigation
// ---------------------------------------------------------------------------------------

// Every field typed in the form's order and saved with Enter on the prompt: a value typed
// where the order did not expect it would land in the wrong field.
TEST_F(VendorForm, AnAddWalksTheFieldsInTheFormsOrder) {
  VENDORS.clear();
  VENDORS.get(0);
  const std::string script =
      "'acme2' Enter "  // code, turned to capitals
      "Right Enter "    // account status: Non-Active
      "'Acme Two' Enter 'Addr' Enter 'City' Enter 'IL' Enter '60601' Enter "
      "'3125550001' Enter "           // phone 1
      "Ctrl-End '3125550002' Enter "  // phone 2: its zeros cleared first (insert mode is on)
      "'3125550003' Enter "           // phone 3
      "'3125550004' Enter "           // fax
      "'First' Enter 'Second' Enter 'Dock 4' Enter 'Buyer' Enter "
      "'3/1/2025' Enter '12/25/1970' Enter "
      "'1500' Enter "  // credit limit
      "'n6' Enter "    // terms, found whatever its case
      "Enter";         // Enter To Continue
  ASSERT_TRUE(runForm(1, script)) << screenDump();
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(vend::MESSAGE, "");
  // The file's current record is the new vendor.
  EXPECT_NE(VENDORS.pointer(), 0);
  EXPECT_EQ(trimRight(VENDORS.text(vend::ven::CODE)), "ACME2");
  auto v = stored("ACME2");
  EXPECT_EQ(v->pointer(), VENDORS.pointer());
  EXPECT_EQ(trimRight(v->text(vend::ven::TYPEMUS)), "Non-Active");
  EXPECT_EQ(trimRight(v->text(vend::ven::NAME)), "Acme Two");
  EXPECT_EQ(trimRight(v->text(vend::ven::ADDRESS)), "Addr");
  EXPECT_EQ(trimRight(v->text(vend::ven::CITY)), "City");
  EXPECT_EQ(trimRight(v->text(vend::ven::STATE)), "IL");
  EXPECT_EQ(v->number(vend::ven::ZIP), 606010000);
  EXPECT_EQ(v->number(vend::ven::PHONE1), 3125550001);
  EXPECT_EQ(v->number(vend::ven::PHONE2), 3125550002);
  EXPECT_EQ(v->number(vend::ven::PHONE3), 3125550003);
  EXPECT_EQ(v->number(vend::ven::FAX), 3125550004);
  EXPECT_EQ(trimRight(v->text(vend::ven::CONTACT1)), "First");
  EXPECT_EQ(trimRight(v->text(vend::ven::CONTACT2)), "Second");
  EXPECT_EQ(trimRight(v->text(vend::ven::LOCATION)), "Dock 4");
  EXPECT_EQ(trimRight(v->text(vend::ven::TYPECONT)), "Buyer");
  EXPECT_EQ(v->number(vend::ven::STARTDATE), rt::dayNumber(2025, 3, 1));
  EXPECT_EQ(v->number(vend::ven::BIRTHDATE), rt::dayNumber(1970, 12, 25));
  EXPECT_EQ(v->number(vend::ven::LIMIT), 1500);
  EXPECT_EQ(v->text(vend::ven::TERMS), "N6");
  // The date of the last save.
  EXPECT_EQ(v->number(vend::ven::DATE), today());
}

// Up goes back to the stop before by number: from Phone2 that is the credit limit, whose
// rule then goes on to the terms.
TEST_F(VendorForm, UpGoesBackOneStopByNumber) {
  loadVendor("ACME");
  const std::string script =
      "Enter Enter Enter Enter Enter Enter Enter "  // code .. zip
      "Enter "                                      // phone 1 -> phone 2
      "Up '750' Enter "                             // phone 2 -> credit limit
      "Enter "                                      // terms (N3 exists) -> prompt
      "Enter";
  ASSERT_TRUE(runForm(2, script)) << screenDump();
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(stored("ACME")->number(vend::ven::LIMIT), 750);
  // Phone 3, the fax and the contacts were never reached and are as they were.
  EXPECT_EQ(stored("ACME")->number(vend::ven::PHONE1), 5551234567);
}

TEST_F(VendorForm, UpOnEnterToContinueGoesBackToTheFields) {
  loadVendor("ACME");
  // As in the walk above, the terms field (N3 exists) sends input to "Enter To Continue";
  // Up there goes back past the marker to the birth date, the last field.
  keys("Enter Enter Enter Enter Enter Enter Enter Enter Up '750' Enter Enter Up");
  snap();
  const bool done = runForm(2, "F10");
  ASSERT_EQ(snaps.size(), 1u);
  ASSERT_TRUE(done);
  EXPECT_EQ(snaps[0].cursorRow(), 22) << dump(snaps[0]);
  EXPECT_EQ(snaps[0].cursorCol(), 21) << dump(snaps[0]);
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(stored("ACME")->number(vend::ven::LIMIT), 750);
}

TEST_F(VendorForm, TheCodeAndPhone1CannotBeLeftBlank) {
  VENDORS.clear();
  VENDORS.get(0);
  // Enter on the empty code: a beep, the cursor stays.
  EXPECT_FALSE(runForm(1, "Enter"));
  EXPECT_EQ(cursor(), std::make_pair(3, 16));
  EXPECT_GE(input.beeps(), 1);
  // F10 from the company name completes the form up to the first empty field: Phone1.
  keys("'NEWCO' Enter Enter 'New Company'");
  const int beeps = input.beeps();
  EXPECT_FALSE(runForm(1, "F10"));
  EXPECT_EQ(cursor(), std::make_pair(13, 13)) << screenDump();  // Phone1's first digit
  EXPECT_GT(input.beeps(), beeps);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
}

// Up and Shift-Tab go back from a field that may not stay blank: the clerk mends the ZIP
// before typing a phone number; the blank Phone1 is refused only when it is completed.
TEST_F(VendorForm, UpGoesBackFromAnEmptyPhone1) {
  for (const char* back : {"Up", "Shift-Tab"}) {
    SCOPED_TRACE(back);
    VENDORS.clear();
    VENDORS.get(0);
    const int beeps = input.beeps();
    const std::string toPhone1 =
        "'NEWCO' Enter Enter 'New Co' Enter Enter Enter 'IL' Enter '60601' Enter ";
    keys(toPhone1 + back);
    snap();
    // The ZIP mended, Enter on the blank Phone1 is refused there.
    EXPECT_FALSE(runForm(1, "'60602' Enter Enter"));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].cursorRow(), 10) << dump(snaps[0]);  // the ZIP
    EXPECT_EQ(snaps[0].cursorCol(), 27) << dump(snaps[0]);
    EXPECT_EQ(cursor(), std::make_pair(13, 13)) << screenDump();
    EXPECT_EQ(input.beeps(), beeps + 1);
    EXPECT_EQ(text(10, 27, 10), "60602-0000");
    snaps.clear();
    vend::resetGlobals();
  }
  // Back from the empty code goes nowhere before it, and writes nothing.
  VENDORS.clear();
  VENDORS.get(0);
  EXPECT_FALSE(runForm(1, "Up"));
  EXPECT_EQ(cursor(), std::make_pair(3, 16));
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
}

TEST_F(VendorForm, ACodeAnotherVendorHasIsRefused) {
  struct Case {
    std::string name;
    std::int16_t action;
    std::string script;
  };
  for (const Case& c : std::vector<Case>{{"typed in an add", 1, "'beta' Enter"},
                                         {"F10 on the code", 1, "'beta' F10"},
                                         {"changed in a change", 2, "Ctrl-End 'zulu' Enter"}}) {
    SCOPED_TRACE(c.name);
    if (c.action == 1) {
      VENDORS.clear();
      VENDORS.get(0);
    } else {
      loadVendor("ACME");
    }
    const int beeps = input.beeps();
    EXPECT_FALSE(runForm(c.action, c.script));
    EXPECT_EQ(message(), "Creates Duplicate Entry!");
    EXPECT_EQ(cursor(), std::make_pair(3, 16));
    EXPECT_GT(input.beeps(), beeps);
    vend::resetGlobals();
  }
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
}

// A change keeps its own code: F10 on the code saves.
TEST_F(VendorForm, TheVendorsOwnCodeIsNoDuplicate) {
  loadVendor("BETA");
  ASSERT_TRUE(runForm(2, "F10")) << screenDump();
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
}

// ---------------------------------------------------------------------------------------
// Esc and "Save Changes?"
// ---------------------------------------------------------------------------------------

// The date the form sets by itself (today) is no change of the user's: Esc where nothing
// was typed leaves at once, also on a vendor last saved on another day, and writes nothing.
// A name typed is a change: Esc asks.
TEST_F(VendorForm, EscLeavesAtOnceWhenNothingWasTyped) {
  loadVendor("BETA");  // saved today
  const auto before = bytesOf("BETA");
  ASSERT_TRUE(runForm(2, "Esc"));
  EXPECT_EQ(vend::ACTION, 2);
  EXPECT_EQ(vend::MESSAGE, "");

  const auto acme = bytesOf("ACME");
  for (int action : {1, 2}) {
    loadVendor("ACME");  // saved yesterday
    ASSERT_TRUE(runForm(action, "Enter Enter Tab Shift-Tab Esc")) << action << screenDump();
    EXPECT_EQ(vend::ACTION, action);
    vend::resetGlobals();
  }
  EXPECT_EQ(bytesOf("ACME"), acme);

  loadVendor("ACME");
  EXPECT_FALSE(runForm(2, "Enter Enter Ctrl-End 'Renamed' Enter Esc"));
  SCOPED_TRACE(screenDump());
  EXPECT_EQ(text(20, 35, 13), "Save Changes?");
  EXPECT_EQ(text(22, 26, 32), "  Yes         No       Cancel   ");
  EXPECT_EQ(bytesOf("BETA"), before);
  EXPECT_EQ(bytesOf("ACME"), acme);
}

TEST_F(VendorForm, TheAnswersOfSaveChanges) {
  const auto acme = bytesOf("ACME");
  // Cancel (and Esc in the box) stays on the form; the name typed is still there.
  loadVendor("ACME");
  EXPECT_FALSE(runForm(2, "Enter Enter Ctrl-End 'Renamed' Enter Esc Right Right Enter"));
  EXPECT_EQ(text(7, 13, 7), "Renamed");
  EXPECT_EQ(cursor(), std::make_pair(8, 13));
  vend::resetGlobals();
  // "No" leaves without writing and puts the stored vendor back in the buffer.
  loadVendor("ACME");
  ASSERT_TRUE(runForm(2, "Enter Enter Ctrl-End 'Renamed' Enter Esc Right Enter"));
  EXPECT_EQ(vend::ACTION, 2);
  EXPECT_EQ(bytesOf("ACME"), acme);
  EXPECT_EQ(trimRight(VENDORS.text(vend::ven::NAME)), "Acme Supply");
  // "Yes" saves as F10 does, with today's date.
  loadVendor("ACME");
  ASSERT_TRUE(runForm(2, "Enter Enter Ctrl-End 'Renamed' Enter Esc Enter"));
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(trimRight(stored("ACME")->text(vend::ven::NAME)), "Renamed");
  EXPECT_EQ(stored("ACME")->number(vend::ven::DATE), today());
}

// ---------------------------------------------------------------------------------------
// Delete
// ---------------------------------------------------------------------------------------

TEST_F(VendorForm, ADeleteShowsTheVendorAndDeletesOnlyOnEnter) {
  loadVendor("BETA");
  EXPECT_FALSE(runForm(3, "'x' Up Down Tab Ctrl-End"));
  SCOPED_TRACE(screenDump());
  EXPECT_EQ(message(), "Press Enter to Delete");
  EXPECT_EQ(text(7, 13, 10), "Beta Paper");
  EXPECT_EQ(input.beeps(), 5);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
  vend::resetGlobals();

  loadVendor("BETA");
  ASSERT_TRUE(runForm(3, "'x' Enter"));
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "ZULU"}));
}

// Mary tags a vendor in both lists; John deletes it and adds another, which takes the
// deleted vendor's record: Mary's lists do not show the new vendor as tagged.
TEST_F(VendorForm, ADeletedVendorsTagsGoForEveryUser) {
  loadVendor("BETA");
  const std::int32_t beta = VENDORS.pointer();
  loadVendor("ACME");
  const std::int32_t acme = VENDORS.pointer();
  for (int user : {1, 2}) {
    vend::USER_NO = user;
    for (int table : {1, 2}) {
      vend::SETTAG_(table, beta, "1");
      vend::SETTAG_(table, acme, "2");
    }
  }
  vend::USER_NO = 2;
  loadVendor("BETA");
  ASSERT_TRUE(runForm(3, "'x' Enter")) << screenDump();
  auto john = testing_form::vendorStation();
  john->clear();
  john->setText(vend::ven::CODE, "GAMMA");
  john->setText(vend::ven::NAME, "Gamma Goods");
  john->add();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  ASSERT_EQ(john->pointer(), beta) << "the new vendor should reuse the deleted one's record";
  john->close();
  for (int user : {1, 2}) {
    vend::USER_NO = user;
    for (int table : {1, 2}) {
      EXPECT_EQ(vend::GETTAG_(table, beta), "") << user << "/" << table;
      EXPECT_EQ(vend::GETTAG_(table, acme), vend::TAG_MARK) << user << "/" << table;
    }
  }
}

// No vendor is lost to a reflex key: Esc in a delete leaves without a question (the date is
// no change), so Del, Esc, Enter on the table keeps the vendor.
TEST_F(VendorForm, EscInADeleteDeletesNothing) {
  loadVendor("ACME");  // saved yesterday
  ASSERT_TRUE(runForm(3, "Esc"));
  EXPECT_EQ(vend::ACTION, 3);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
  vend::resetGlobals();
  ASSERT_TRUE(runProc(vend::VENDOR, "Del Esc Enter Esc Esc")) << screenDump();
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
}

// Called to view only (ACTION 4), the form ends at the save stop without writing.
TEST_F(VendorForm, AViewWritesNothing) {
  loadVendor("ACME");
  const auto before = bytesOf("ACME");
  ASSERT_TRUE(runForm(4, "F10")) << screenDump();
  EXPECT_EQ(vend::ACTION, 4);
  EXPECT_EQ(bytesOf("ACME"), before);
}

// ---------------------------------------------------------------------------------------
// Terms lookup and products
// ---------------------------------------------------------------------------------------

TEST_F(VendorForm, F10WithAMissingTermsCodeOpensTheTermsTable) {
  loadVendor("ZULU");  // terms "ZZ" is not in the terms file
  const auto before = bytesOf("ZULU");
  keys("F10");
  snap();
  // Leaving the table without a choice stops on the terms field; nothing is written.
  EXPECT_FALSE(runForm(2, "Esc"));
  ASSERT_EQ(snaps.size(), 1u);
  {
    SCOPED_TRACE(dump(snaps[0]));
    EXPECT_EQ(snaps[0].text(6, 32, 16), "[  Terms Table ]");
    // The list opens around the code typed: past the last code, so on the last page.
    EXPECT_EQ(snaps[0].text(12, 21, 2), "N3");
    EXPECT_EQ(snaps[0].text(13, 21, 2), "N6");
  }
  EXPECT_EQ(cursor(), std::make_pair(14, 66)) << screenDump();
  EXPECT_EQ(text(6, 32, 16), "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
  EXPECT_EQ(bytesOf("ZULU"), before);
  vend::resetGlobals();
  // Picking a code with the locator and Enter makes it the vendor's and completes the save.
  loadVendor("ZULU");
  ASSERT_TRUE(runForm(2, "F10 'N' Enter")) << screenDump();
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(stored("ZULU")->text(vend::ven::TERMS), "N3");
}

TEST_F(VendorForm, AnEmptyTermsCodeIsNeverAccepted) {
  loadVendor("ACME");
  // To the terms field (code .. birth date, then the credit limit), blanked, then Enter.
  EXPECT_FALSE(runForm(2,
                       "Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter "
                       "Enter Enter Enter Enter Enter Enter Enter Ctrl-End Enter"));
  EXPECT_EQ(text(6, 32, 16), "[  Terms Table ]") << screenDump();
}

TEST_F(VendorForm, F5ShowsTheProductsAndComesBackToTheSameStop) {
  testing_form::writeProducts(
      {{"P1", "Paper", 12.5, "Acme Supply"}, {"P2", "Pens", 3, "Beta Paper"}});
  loadVendor("ACME");
  keys("Enter Enter F5");
  snap();
  EXPECT_FALSE(runForm(2, "Esc"));
  ASSERT_EQ(snaps.size(), 1u);
  {
    SCOPED_TRACE(dump(snaps[0]));
    EXPECT_EQ(snaps[0].text(7, 12, 11), "Acme Supply");
    EXPECT_EQ(snaps[0].text(10, 13, 2), "P1");
    EXPECT_EQ(snaps[0].text(11, 13, 2), "  ");
  }
  EXPECT_EQ(message(), "Record will be Changed");
  EXPECT_EQ(cursor(), std::make_pair(7, 13)) << screenDump();
  EXPECT_EQ(vend::PRODUCTS_OPEN, 0);
  // The products window has gone.
  EXPECT_EQ(snaps[0].text(21, 27, 4), "ESC ");
  EXPECT_EQ(text(21, 27, 4), std::string(4, ' '));
}

// ---------------------------------------------------------------------------------------
// Bad input
// ---------------------------------------------------------------------------------------

// Each refused value: a beep, the cursor stays on the field, F10 stops there too, and
// nothing reaches the file when the user then leaves.
TEST_F(VendorForm, ValuesTheFieldsCannotHoldAreRefused) {
  struct Case {
    std::string name;
    std::string toField;  // keys from the code to the field
    std::string typed;
    int row;
    std::string why;
  };
  const std::string toPhone1 = "Enter Enter Enter Enter Enter Enter Enter ";
  const std::string toStart = toPhone1 + "Enter Enter Enter Enter Enter Enter Enter Enter ";
  for (const Case& c : std::vector<Case>{
           {"a date that does not exist", toStart, "'02/30/2025'", 21, "Invalid Date"},
           {"a month that does not exist", toStart, "'13/01/2025'", 21, "Invalid Date"},
           {"a phone group typed in part", toPhone1, "Ctrl-End '5551'", 13, "Invalid Number"},
           {"a credit limit too wide", toPhone1 + "Enter Up ", "'12345678'", 13, "Invalid Number"},
           {"a zip group typed in part", "Enter Enter Enter Enter Enter Enter ", "'606011'", 10,
            "Invalid Number"},
       }) {
    SCOPED_TRACE(c.name);
    snaps.clear();
    const auto before = bytesOf("ACME");
    loadVendor("ACME");
    const int beeps = input.beeps();
    keys(c.toField + c.typed + " Enter");
    snap();
    keys("F10");
    snap();
    // Esc restores the field's text, Esc again leaves (the date is no change).
    ASSERT_TRUE(runForm(2, "Esc Esc"));
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].cursorRow(), c.row) << dump(snaps[0]);
    // The message line says why.
    EXPECT_NE(snaps[0].text(2, 1, 80).find(c.why), std::string::npos) << dump(snaps[0]);
    EXPECT_EQ(snaps[1].cursorRow(), c.row) << dump(snaps[1]);
    EXPECT_GE(input.beeps(), beeps + 2);
    EXPECT_EQ(vend::ACTION, 2);
    EXPECT_EQ(bytesOf("ACME"), before);
    vend::resetGlobals();
  }
}

TEST_F(VendorForm, LettersInANumberFieldAreRefusedAsTyped) {
  loadVendor("ACME");
  const int beeps = input.beeps();
  EXPECT_FALSE(runForm(2, "Enter Enter Enter Enter Enter Enter Enter 'abc'"));
  EXPECT_EQ(input.beeps(), beeps + 3);
  EXPECT_EQ(text(13, 12, 14), "(555) 123-4567");
}

// ---------------------------------------------------------------------------------------
// From the vendor table
// ---------------------------------------------------------------------------------------

// The table's keys reach the form: Ins adds (the terms picked from the terms table on the
// way), Enter changes, Del deletes, and the table shows each result.
TEST_F(VendorForm, TheVendorTableCallsTheForm) {
  std::vector<std::string> afterAdd, afterChange;
  std::string listed;
  keys(
      "Ins 'CARL' Enter Enter 'Carl Co' Enter Enter Enter Enter Enter '3125550100' F10 "
      "'N' Enter");  // F10 stops at the missing terms code: N3 picked in the terms table
  then([&] {
    afterAdd = testing_form::vendorCodes();
    // Rebuilt around the new vendor, with the vendors before it above.
    listed = trimRight(rt::ui().screen().text(11, 15, 8));
  });
  keys("Enter Enter Enter Enter Enter Enter Enter Enter Ctrl-End '3125550199' F10");
  double phone = 0;
  then([&] {
    afterChange = testing_form::vendorCodes();
    auto f = testing_form::vendorStation();
    if (testing_form::storedVendor("CARL", *f)) phone = f->number(vend::ven::PHONE1);
  });
  keys("Del Enter Esc");
  const bool returned = runProc(vend::VENDOR, "");
  ASSERT_TRUE(returned) << screenDump();
  EXPECT_EQ(afterAdd, (std::vector<std::string>{"ACME", "BETA", "CARL", "ZULU"}));
  EXPECT_EQ(listed, "CARL");
  EXPECT_EQ(afterChange, afterAdd);
  EXPECT_EQ(phone, 3125550199);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
}

// Each of the table's keys opens the form with its request, on the highlighted vendor (or a
// copy of it, or a new one).
TEST_F(VendorForm, EveryTableKeyReachesTheForm) {
  struct Case {
    std::string key;
    std::string message;
    std::string code;  // on the form
    std::string name;
    std::string leave;  // the keys that leave the form without writing
  };
  const std::string no = "Esc";  // nothing typed: no question
  for (const Case& c : std::vector<Case>{
           {"Ins", "Record will be Added", "", "", no},
           {"Ctrl-M", "Record will be Added", "", "", no},
           {"Ctrl-C", "Record will be Added", "BETA", "Beta Paper", "Esc"},
           {"Enter", "Record will be Changed", "BETA", "Beta Paper", "Esc"},
           {"F10", "Record will be Changed", "BETA", "Beta Paper", "Esc"},
           {"Del", "Press Enter to Delete", "BETA", "Beta Paper", "Esc"},
       }) {
    SCOPED_TRACE(c.key);
    snaps.clear();
    keys("Down " + c.key);
    snap();
    const bool returned = runProc(vend::VENDOR, c.leave + " Esc");
    ASSERT_TRUE(returned) << screenDump();
    ASSERT_EQ(snaps.size(), 1u);
    const rt::Screen& form = snaps[0];
    EXPECT_EQ(form.text(1, 27, 24), "[ V E N D O R  F I L E ]") << dump(form);
    EXPECT_EQ(rt::text::trim(form.text(2, 24, 30)), c.message);
    EXPECT_EQ(trimRight(form.text(3, 16, 8)), c.code);
    EXPECT_EQ(trimRight(form.text(7, 13, 35)), c.name);
    EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "BETA", "ZULU"}));
    vend::resetGlobals();
  }
}

}  // namespace
