// Find in any field (Alt-S, Alt-A): in the vendor table by a name's middle word, by a phone
// or a ZIP with and without punctuation, going on from the top, nothing found, Esc during a
// long search, the text offered again, the setting that turns it off; and the same through
// the engine in the terms table and a tag list.
#include <gtest/gtest.h>

#include <cstdlib>

#include "browse/search.h"
#include "data/files.h"
#include "frame/globals.h"
#include "reports/reportmenu.h"
#include "runtime/base/text.h"
#include "support/browse_fixture.h"
#include "support/form_fixture.h"
#include "tagging/tagfile.h"
#include "tagging/taglists.h"
#include "terms/terms.h"

namespace {

using testing_browse::BrowseTest;
using testing_browse::Vendor;

std::vector<Vendor> office() {
  return {
      {"ACME", "Acme Office Supply", "12 Main Street", "Chicago", "IL", 606011234, 3125550147},
      {"BETA", "Beta Paper Goods", "9 Lake Road", "Springfield", "IL", 627011234, 2125551234},
      {"DELTA", "Delta Office Things", "1 Elm Street", "Boston", "MA", 21340000, 6175550100,
       2125551234},
      {"GAMMA", "Gamma Works", "77 Pine Avenue", "Denver", "CO", 802020000, 3035550199},
  };
}

// The message line (row 25, columns 2 to 66), trailing blanks off.
std::string notice(const rt::Screen& s) {
  return std::string(rt::text::trimRight(s.text(25, 2, 65)));
}

TEST_F(BrowseTest, AltSFindsTheNextVendorAfterTheBarByAMiddleWordOfItsName) {
  testing_browse::writeVendors(office());
  run("Alt-S");
  SCOPED_TRACE(screenDump());
  EXPECT_EQ(shown().text(25, 2, 5), "Find:");
  closeFiles();
  // From ACME (highlighted, so not found itself): DELTA, then ACME again from the top.
  run("Alt-S 'office' Enter");
  EXPECT_EQ(code(bar()), "DELTA   ");
  EXPECT_EQ(notice(shown()), "");
  closeFiles();
  run("Alt-S 'office' Enter Alt-A");
  EXPECT_EQ(code(bar()), "ACME    ");
  EXPECT_EQ(notice(shown()), "Passed the end: found from the top");
  closeFiles();
  // The notice goes with the next key.
  run("Alt-S 'office' Enter Alt-A Down");
  EXPECT_EQ(code(bar()), "BETA    ");
  EXPECT_EQ(notice(shown()), "");
}

TEST_F(BrowseTest, APhoneOrAZipIsFoundWithOrWithoutItsPunctuation) {
  testing_browse::writeVendors(office());
  struct Case {
    const char* text;
    const char* found;
  } cases[] = {
      {"5551234", "BETA    "},      {"555-1234", "BETA    "}, {"(212) 555-1234", "BETA    "},
      {"212.555.1234", "BETA    "}, {"555-0199", "GAMMA   "}, {"62701-1234", "BETA    "},
      {"627011234", "BETA    "},    {"02134", "DELTA   "},    {"lake road", "BETA    "},
      {"SPRINGFIELD", "BETA    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    run(std::string("Alt-S '") + c.text + "' Enter");
    EXPECT_EQ(code(bar()), c.found);
    closeFiles();
  }
  // The fax counts too: from BETA the next one with 555-1234 is DELTA (its fax).
  run("Alt-S '5551234' Enter Alt-A");
  EXPECT_EQ(code(bar()), "DELTA   ");
  EXPECT_EQ(notice(shown()), "");
}

TEST_F(BrowseTest, NothingFoundSaysSoAndKeepsTheTableAsItWas) {
  testing_browse::writeNumbered(30);
  run("Down Down Alt-S 'Nobody' Enter");
  EXPECT_EQ(notice(shown()), "Not found: Nobody");
  EXPECT_EQ(codes()[0], testing_browse::codeOf(0));
  EXPECT_EQ(bar(), 3);
  closeFiles();
  // Esc in the prompt looks for nothing; an empty text neither.
  run("Down Alt-S 'Vendor 29' Esc");
  EXPECT_EQ(bar(), 2);
  EXPECT_EQ(notice(shown()), "");
  closeFiles();
  run("Down Alt-S Ctrl-End Enter");
  EXPECT_EQ(bar(), 2);
  EXPECT_EQ(notice(shown()), "");
}

TEST_F(BrowseTest, EscStopsALongSearchAndLeavesTheTable) {
  testing_browse::writeNumbered(5000);
  // Esc already waiting when the search starts: it stops at its first look at the keys.
  run("Alt-S 'Vendor 4999' Enter Esc");
  EXPECT_EQ(notice(shown()), "Search stopped");
  EXPECT_EQ(code(bar()), testing_browse::codeOf(0));
  closeFiles();
  // Without it the same search finds the last vendor.
  run("Alt-S 'Vendor 4999' Enter");
  EXPECT_EQ(code(bar()), testing_browse::codeOf(4999));
}

TEST_F(BrowseTest, TheLastTextIsOfferedAgainAndAltAGoesOnWithIt) {
  testing_browse::writeVendors(office());
  run("Alt-S 'street' Enter Alt-S");
  EXPECT_EQ(shown().text(25, 8, 6), "street");
  closeFiles();
  // ACME has "12 Main Street": from it, DELTA, then ACME from the top.
  run("Alt-S Enter Alt-A");
  EXPECT_EQ(code(bar()), "ACME    ");
}

TEST_F(BrowseTest, WithFindAnyFieldOffAltSIsAnyOtherKey) {
  testing_browse::writeVendors(office());
  setenv("VEND_FIND_ANY_FIELD", "0", 1);
  run("'B' Alt-S 'office' Enter");
  unsetenv("VEND_FIND_ANY_FIELD");
  // No prompt: Alt-S emptied the locator, and 'office' located from the first letter on.
  EXPECT_NE(shown().text(25, 2, 5), "Find:");
  EXPECT_EQ(code(bar()), "GAMMA   ");
}

TEST(FieldSearch, MatchesTextWithoutCaseAndNumbersByTheirDigits) {
  rt::RecordFile f(vend::files::vendors());
  f.clear();
  f.setText(vend::ven::NAME, "Acme Office Supply");
  f.setNumber(vend::ven::PHONE1, 2125551234);
  f.setNumber(vend::ven::ZIP, 21340000);
  const auto fields = vend::vendorSearchFields();
  auto holds = [&](const char* t) { return vend::FieldSearch(t, fields).matches(f); };
  EXPECT_TRUE(holds("OFFICE sup"));
  EXPECT_TRUE(holds("(212) 555-1234"));
  EXPECT_TRUE(holds("02134"));
  EXPECT_FALSE(holds("555-1234 x"));  // letters: text fields only
  EXPECT_FALSE(holds("Offices"));
  EXPECT_TRUE(vend::FieldSearch("   ", fields).empty());
}

// ---------------------------------------------------------------------------------------
// Through the engine: the terms table and a tag list
// ---------------------------------------------------------------------------------------

class FindElsewhere : public testing_form::FormTest {};

TEST_F(FindElsewhere, TheTermsTableFindsByADescriptionWordOrTheDays) {
  testing_form::writeTerms({{"01", "NET 10 DAYS", 10}, {"02", "COD", 1}, {"03", "NET 45", 45}});
  // The list's rows are screen rows 12 to 17, the codes at column 21 under the bar.
  auto highlighted = [&] {
    for (int r = 12; r <= 17; ++r)
      if (attr(r, 21) != 0x70) return text(r, 21, 2);
    return std::string();
  };
  vend::ACTION = 0;
  runProc(vend::TERMS, "Alt-S 'cod' Enter");
  EXPECT_EQ(highlighted(), "02") << screenDump();
  vend::ACTION = 0;
  runProc(vend::TERMS, "Alt-S '45' Enter");
  EXPECT_EQ(highlighted(), "03") << screenDump();
}

TEST_F(FindElsewhere, ATagListFindsAVendorByItsPhone) {
  testing_form::writeVendors({{"ACME", "Acme Office Supply", "", 3125550147},
                              {"BETA", "Beta Paper Goods", "", 2125551234},
                              {"GAMMA", "Gamma Works", "", 3035550199}});
  runProc(vend::POINTER1, "Alt-S '555-0199' Enter");
  // The list rows are screen rows 8 to 19; the name at column 16.
  int found = 0;
  for (int r = 8; r <= 19; ++r)
    if (attr(r, 16) != 0x70) found = r;
  // The list waits for keys still: the tag file it opened is closed here.
  if (vend::TagFile_.isOpen()) vend::TagFile_.close();
  vend::TAGFILE_OPEN = 0;
  ASSERT_NE(found, 0) << screenDump();
  EXPECT_EQ(trimmed(found, 16, 35), "Gamma Works");
}

}  // namespace
