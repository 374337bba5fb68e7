// A warning before a duplicate vendor (DUPLICATE_CHECK): the vendor form, saving an add, a
// copy or a change of the name, the address or a phone, asks "Looks like CODE Name (same
// ...). Save anyway?" with No first when another vendor has one of its phone numbers, the
// same name once normalised, or the same address and ZIP; No writes nothing and goes back
// to the field found alike, Yes writes. A change of other fields asks nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "data/files.h"
#include "frame/globals.h"
#include "runtime/base/text.h"
#include "support/form_fixture.h"
#include "vendors/vendor_dupes.h"

namespace {

using testing_form::FormTest;
using testing_form::today;
using vend::VENDORS;

TEST(NormalName, CaseBlanksPunctuationAndAndCompanyEndingsDoNotCount) {
  struct Case {
    const char* name;
    const char* normal;
  } cases[] = {
      {"Acme Office Supply Co.", "acme office supply"},
      {"ACME OFFICE SUPPLY, INC.", "acme office supply"},
      {"  Acme   Office-Supply LLC ", "acme office supply"},
      {"Smith & Sons Ltd", "smith and sons"},
      {"Smith and Sons Corporation", "smith and sons"},
      {"Co-Op Company Corp", "co op"},
      {"The Company", "the"},
      {"Inc", "inc"},  // a name of nothing but an ending keeps it
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vend::normalName(c.name), c.normal) << c.name;
  EXPECT_EQ(vend::normalAddress("12 Main St."), vend::normalAddress("12  MAIN st"));
}

class DuplicateVendor : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writeTerms({{"N3", "NET 30 DAYS", 30}});
    testing_form::writeVendors(
        {{"ACME", "Acme Office Supply Co.", "N3", 3125550147, today() - 1, "12 Main Street", 0, 0},
         {"SMITH", "Smith and Sons LLC", "N3", 2125550100, today() - 1}});
    // ACME's fax and ZIP.
    {
      auto f = testing_form::vendorStation();
      ASSERT_TRUE(testing_form::storedVendor("ACME", *f));
      f->setNumber(vend::ven::FAX, 3125550148);
      f->setNumber(vend::ven::ZIP, 606011234);
      f->put();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    openVendors();
  }
  // A new vendor in the buffer, as the table leaves it for the form.
  void newVendor(const std::string& name, double phone1, const std::string& address = "",
                 double zip = 0) {
    VENDORS.clear();
    VENDORS.get(0);
    VENDORS.setText(vend::ven::CODE, "NEWCO");
    VENDORS.setText(vend::ven::NAME, name);
    VENDORS.setText(vend::ven::ADDRESS, address);
    VENDORS.setNumber(vend::ven::ZIP, zip);
    VENDORS.setNumber(vend::ven::PHONE1, phone1);
    VENDORS.setText(vend::ven::TERMS, "N3");
  }
  // The question of the box on screen; empty when none.
  static std::string box(const rt::Screen& s) {
    for (int r = 1; r <= 25; ++r) {
      const std::string t = s.text(r, 1, 80);
      const auto from = t.find("Looks like"), to = t.find("Save anyway?");
      if (from != std::string::npos && to != std::string::npos)
        return t.substr(from, to + 12 - from);
    }
    return "";
  }
};

TEST_F(DuplicateVendor, EachRuleFindsItsVendorAndNoWritesNothing) {
  struct Case {
    const char* name;
    double phone1;
    double fax;
    const char* address;
    double zip;
    const char* question;
    std::pair<int, int> cursor;  // where input goes back to
  } cases[] = {
      {"Other Corp",
       3125550147,
       0,
       "",
       0,
       "Looks like ACME Acme Office Supply Co. (same phone). Save anyway?",
       {13, 13}},
      {"Other Corp",
       9995550000,
       3125550147,
       "",
       0,
       "Looks like ACME Acme Office Supply Co. (same fax). Save anyway?",
       {14, 35}},
      {"Other Corp",
       9995550000,
       2125550100,
       "",
       0,
       "Looks like SMITH Smith and Sons LLC (same fax). Save anyway?",
       {14, 35}},
      {"ACME OFFICE SUPPLY, INC.",
       9995550000,
       0,
       "",
       0,
       "Looks like ACME Acme Office Supply Co. (same name). Save anyway?",
       {7, 13}},
      {"Smith & Sons",
       9995550000,
       0,
       "",
       0,
       "Looks like SMITH Smith and Sons LLC (same name). Save anyway?",
       {7, 13}},
      {"Other Corp",
       9995550000,
       0,
       "12 main street.",
       606010000,
       "Looks like ACME Acme Office Supply Co. (same address). Save anyway?",
       {8, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    newVendor(c.name, c.phone1, c.address, c.zip);
    VENDORS.setNumber(vend::ven::FAX, c.fax);
    keys("F10");
    snap();
    keys("Enter");  // No, the answer lit first
    EXPECT_FALSE(runForm(1));
    ASSERT_FALSE(snaps.empty());
    EXPECT_EQ(box(snaps.back()), c.question) << dump(snaps.back());
    EXPECT_EQ(cursor(), c.cursor) << screenDump();
    EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "SMITH"}));
    snaps.clear();
  }
}

TEST_F(DuplicateVendor, YesWritesTheVendor) {
  newVendor("Other Corp", 3125550147);
  keys("F10 Left Enter");
  EXPECT_TRUE(runForm(1)) << screenDump();
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "NEWCO", "SMITH"}));
}

TEST_F(DuplicateVendor, NothingAlikeAsksNothing) {
  // The same address in another ZIP, a name that only starts alike.
  newVendor("Acme Office", 9995550000, "12 Main Street", 100010000);
  keys("F10");
  EXPECT_TRUE(runForm(1)) << screenDump();
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "NEWCO", "SMITH"}));
}

TEST_F(DuplicateVendor, AChangeAsksOnlyWhenItChangesWhatARuleLooksAt) {
  // SMITH given ACME's phone as Phone3: asked.
  loadVendor("SMITH");
  keys("Enter Enter Enter Enter Enter Enter Enter Enter Enter '3125550147' F10");
  snap();
  keys("Enter");
  EXPECT_FALSE(runForm(2));
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(box(snaps[0]), "Looks like ACME Acme Office Supply Co. (same phone). Save anyway?")
      << dump(snaps[0]);
  // Written anyway (Yes); a later change of its contact alone asks nothing.
  loadVendor("SMITH");
  keys("Enter Enter Enter Enter Enter Enter Enter Enter Enter '3125550147' F10 Left Enter");
  ASSERT_TRUE(runForm(2)) << screenDump();
  loadVendor("SMITH");
  snaps.clear();
  keys("Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter 'Pat' F10");
  EXPECT_TRUE(runForm(2)) << screenDump();
  auto f = testing_form::vendorStation();
  ASSERT_TRUE(testing_form::storedVendor("SMITH", *f));
  EXPECT_EQ(rt::text::trimRight(f->text(vend::ven::CONTACT1)), "Pat");
}

TEST_F(DuplicateVendor, WithTheSettingOffNothingIsAsked) {
  setenv("VEND_DUPLICATE_CHECK", "0", 1);
  newVendor("Acme Office Supply", 3125550147);
  keys("F10");
  const bool ended = runForm(1);
  unsetenv("VEND_DUPLICATE_CHECK");
  EXPECT_TRUE(ended) << screenDump();
  EXPECT_EQ(testing_form::vendorCodes(), (std::vector<std::string>{"ACME", "NEWCO", "SMITH"}));
}

}  // namespace
