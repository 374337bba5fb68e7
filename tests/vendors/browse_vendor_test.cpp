// The vendor table on small files: its screen, the list with its arrows and blank rows,
// moving, scrolling and paging, the locator, add, copy, multiple add, change, delete,
// select mode, records changed by another station while the table is open, a failing
// file step, and the main menu's "Update Vendors".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/files.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "runtime/base/program.h"
#include "runtime/files/errors.h"
#include "support/browse_fixture.h"
#include "support/golden_screen.h"
#include "vendors/vendor_table.h"

namespace {

using testing_browse::BrowseTest;
using testing_browse::codeOf;
using testing_browse::rowsFrom;
using testing_browse::Vendor;

// These are the values indicators() is compared with: the first two characters are the up pair,
// the last two the down pair. \x18 and \x19 are the arrows of the PC character set, and \xB3 is
// the vertical border line that stands there when no record lies in that direction.
const std::string kUp = "\x18\x18\xB3\xB3";
const std::string kDown = "\xB3\xB3\x19\x19";
const std::string kBoth = "\x18\x18\x19\x19";
const std::string kNone = "\xB3\xB3\xB3\xB3";

// The blank after each key lets two results be joined, as the scrolling test does with Down and
// Up, and still be read as separate keys. With times at 0 the result is empty, so that part of the
// script disappears.
std::string repeat(const std::string& key, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += key + " ";
  return s;
}

// ---------------------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------------------

TEST_F(BrowseTest, TheScreenIsABlueBoxOnBlackWithTheListTheAddressAndTheLegend) {
  testing_browse::writeVendors({{"ACME", "Acme Office Supply", "12 Main Street", "Chicago", "IL",
                                 606011234, 3125550147, 3125550148},
                                {"BETA", "Beta Paper"}});
  run("");
  // Black outside the box; the double-line box with its title, the locator, the list box
  // with the bar on the first code, the billing address and phones of the highlighted
  // vendor, the line across row 19 and the legend, each in its colours.
  testing_golden::expectScreen(shown());
  EXPECT_EQ(vend::vendorTableDef().help, "VENDTBL");
}

TEST_F(BrowseTest, ZeroZipAndPhonesShowBlankAndTheDetailFollowsTheBar) {
  // Acme has a ZIP and a phone but a fax of 0, while Beta gives none of the three. Starting on
  // Acme and moving down therefore shows that digits already drawn are wiped, not merely left
  // undrawn.
  testing_browse::writeVendors(
      {{"ACME", "Acme", "", "", "", 606011234, 3125550147, 0}, {"BETA", "Beta"}});
  run("Down");
  // Beta's name in the detail pane; no ZIP, phone or fax digits left of Acme's.
  testing_golden::expectScreen(shown(), "", rt::Rect{8, 28, 11, 41});
}

// ---------------------------------------------------------------------------------------
// Empty, short and long lists
// ---------------------------------------------------------------------------------------

TEST_F(BrowseTest, AMissingFileIsCreatedAndTheEmptyTableAsksTheFormForAnAddAtOnce) {
  // Only the directory is made, so the table has to create the vendor file itself.
  std::filesystem::create_directories(
      std::filesystem::path(testing_browse::vendorsPath()).parent_path());
  // The caller's value differs from the 1 that the form must be given for an add, so the checks
  // can tell the table's own setting from the restored one.
  vend::ACTION = 2;
  // cancel() and save() line up the form's answers in advance; they are used in the order of the
  // form calls.
  form.cancel();
  // run() gives true when the table returned and false when the keys ran out while it was still
  // waiting. Here it returns with both Downs unread.
  EXPECT_TRUE(run("Down Down"));
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 1);
  EXPECT_EQ(form.calls[0].position, 0);
  EXPECT_EQ(form.calls[0].code, std::string(8, ' '));
  // Left without saving: the table returned at once, as the caller called it.
  EXPECT_EQ(backend.stepsLeft(), 2u);
  EXPECT_EQ(vend::ACTION, 2);
  EXPECT_TRUE(std::filesystem::exists(testing_browse::vendorsPath()));
  // The table opened the file itself, so on return it has closed it and the open count is back at
  // 0. A file the caller opened is left open instead, as a select mode test below checks.
  EXPECT_FALSE(vend::VENDORS.isOpen());
  EXPECT_EQ(vend::VENDORS_OPEN, 0);
}

TEST_F(BrowseTest, AnAddIntoTheEmptyTableShowsTheNewVendor) {
  testing_browse::writeVendors({});
  form.save("ACME", "Acme");
  // Unlike the cancelled add above, a saved one keeps the table on the screen, so the empty script
  // ends with it waiting for a key. code() returns the full eight characters with trailing blanks,
  // whereas codes() has them trimmed off.
  EXPECT_FALSE(run(""));
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(code(1), "ACME    ");
  EXPECT_EQ(code(2), "        ");
  EXPECT_EQ(bar(), 1);
  EXPECT_EQ(shown().text(9, 30, 4), "Acme");
}

TEST_F(BrowseTest, OneVendorShowsOneRowNoArrowsAndTheBarStays) {
  testing_browse::writeNumbered(1);
  EXPECT_FALSE(run("Down Down Up End"));
  EXPECT_EQ(codes(), rowsFrom(0, 1)) << screenDump();
  EXPECT_EQ(indicators(), kNone);
  EXPECT_EQ(bar(), 1);
}

TEST_F(BrowseTest, ThirteenVendorsFillTheListWithoutArrowsAndDownStopsOnTheLast) {
  testing_browse::writeNumbered(13);
  // Twelve Downs reach row 13, so the last two have no vendor to move to and must neither scroll
  // the list nor move the bar.
  run(repeat("Down", 14));
  EXPECT_EQ(codes(), rowsFrom(0)) << screenDump();
  EXPECT_EQ(indicators(), kNone);
  EXPECT_EQ(bar(), 13);
  // Row 21 is the thirteenth list row, one below the indicator row.
  EXPECT_EQ(shown().text(21, 15, 8), codeOf(12));
}

// first is the zero-based number of the vendor on the top row, as rowsFrom() takes it, while bar
// counts the list rows from 1. The highlighted vendor is therefore number first + bar - 1.
struct ScrollCase {
  const char* name;
  int downs, ups;
  int first, bar;
  std::string arrows;
};

class Scrolling : public BrowseTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(Scrolling, FourteenVendors) {
  const ScrollCase& c = GetParam();
  testing_browse::writeNumbered(14);
  run(repeat("Down", c.downs) + repeat("Up", c.ups));
  EXPECT_EQ(codes(), rowsFrom(c.first)) << screenDump();
  EXPECT_EQ(bar(), c.bar);
  EXPECT_EQ(indicators(), c.arrows);
}

// Fourteen vendors are one more than the 13 rows, so the list has just two positions, first 0 or
// 1. Twelve Downs put the bar on row 13, the thirteenth scrolls to first 1, and further ones do
// nothing. Going back, twelve Ups walk the bar to row 1 and the thirteenth scrolls to first 0.
INSTANTIATE_TEST_SUITE_P(
    BrowseTest, Scrolling,
    ::testing::Values(ScrollCase{"Opened", 0, 0, 0, 1, kDown},
                      ScrollCase{"OnTheLastRow", 12, 0, 0, 13, kDown},
                      ScrollCase{"DownOnTheLastRowScrollsOne", 13, 0, 1, 13, kUp},
                      ScrollCase{"NothingFollowsTheLast", 15, 0, 1, 13, kUp},
                      ScrollCase{"BackToTheFirstRow", 13, 12, 1, 1, kUp},
                      ScrollCase{"UpOnTheFirstRowScrollsBack", 13, 13, 0, 1, kDown},
                      ScrollCase{"NothingBeforeTheFirst", 13, 15, 0, 1, kDown}),
    [](const auto& p) { return std::string(p.param.name); });

struct PageCase {
  const char* name;
  const char* keys;
  int first, bar;
  std::string arrows;
};

class Paging : public BrowseTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Paging, FortyVendors) {
  const PageCase& c = GetParam();
  testing_browse::writeNumbered(40);
  run(c.keys);
  EXPECT_EQ(codes(), rowsFrom(c.first)) << screenDump();
  EXPECT_EQ(bar(), c.bar);
  EXPECT_EQ(indicators(), c.arrows);
}

// With 40 vendors the last full page starts at 40 - 13 = 27. Two PgDn reach first 26, which leaves
// only vendor 39 below; the third therefore shows 27 to 39 with the bar on row 13 instead of a
// page with one row. Going back from 27 with the bar on row 11 gives first 14 and keeps row 11.
// When no earlier page exists, PgUp takes the bar to row 1.
INSTANTIATE_TEST_SUITE_P(
    BrowseTest, Paging,
    ::testing::Values(PageCase{"Opened", "", 0, 1, kDown},
                      PageCase{"NextPage", "PgDn", 13, 1, kBoth},
                      PageCase{"NextPageKeepsTheRow", "Down Down PgDn", 13, 3, kBoth},
                      PageCase{"NextPageAtTheEndGoesToTheLastRow", "PgDn PgDn PgDn", 27, 13, kUp},
                      PageCase{"NextPageOnTheLastPage", "PgDn PgDn PgDn PgDn", 27, 13, kUp},
                      PageCase{"LastPage", "Ctrl-PgDn", 27, 13, kUp},
                      PageCase{"PreviousPageKeepsTheRow", "Ctrl-PgDn Up Up PgUp", 14, 11, kBoth},
                      PageCase{"PreviousPageAtTheStartGoesToRowOne", "PgDn PgUp Down Down PgUp", 0,
                               1, kDown},
                      PageCase{"FirstPage", "Ctrl-PgDn Ctrl-PgUp", 0, 1, kDown},
                      PageCase{"EndAndHomeMoveTheBarOnly", "PgDn End", 13, 13, kBoth},
                      PageCase{"Home", "PgDn End Home", 13, 1, kBoth}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// The locator
// ---------------------------------------------------------------------------------------

std::vector<Vendor> lettered() {
  // The codes must be added in key order, because the expected first rows and bar positions are
  // worked out from their places in this list. Each name repeats its code, so the detail pane can
  // be checked against the highlighted row.
  std::vector<Vendor> v;
  for (const char* c : {"A001", "A002", "A003", "A004", "A005", "AB10", "AB20", "AB30", "AC00"})
    v.push_back({c, std::string("Name of ") + c});
  for (char g : {'B', 'C'})
    for (int i = 1; i <= 9; ++i) {
      const std::string c = std::string(1, g) + std::to_string(i) + "00";
      v.push_back({c, "Name of " + c});
    }
  return v;  // 27 codes in key order: A001 .. AC00, B100 .. B900, C100 .. C900
}

// locator, highlighted and firstRow are compared with the full eight characters, so their trailing
// blanks matter. The bar counts from 1.
struct LocateCase {
  const char* name;
  const char* keys;
  const char* locator;  // as shown, 8 characters
  const char* highlighted;
  int bar;
  const char* firstRow;
};

class Locating : public BrowseTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(Locating, TwentySevenCodes) {
  const LocateCase& c = GetParam();
  testing_browse::writeVendors(lettered());
  run(c.keys);
  SCOPED_TRACE(screenDump());
  EXPECT_EQ(locatorText(), c.locator);
  EXPECT_EQ(bar(), c.bar);
  // Without a highlighted row there is no valid row number to give code(), so the test stops here.
  // The name check further down compares 12 characters: the eight of "Name of " and the four that
  // make up a code.
  ASSERT_GE(bar(), 1);
  EXPECT_EQ(code(bar()), c.highlighted);
  EXPECT_EQ(code(1), c.firstRow);
  // The detail pane is the highlighted vendor's.
  EXPECT_EQ(shown().text(9, 30, 12), ("Name of " + std::string(c.highlighted)).substr(0, 12));
}

// A located code goes to row 4 with three codes before it, if the list allows. 'AB' finds AB10,
// the sixth code, so the page starts at the third, A003. Near the start there are fewer to show:
// A002 lands on row 2. Near the end the page stays full: C100 is the nineteenth of 27, and
// starting three before it would fill only 12 rows, so the page starts at B600 and the bar is on
// row 5.
INSTANTIATE_TEST_SUITE_P(
    BrowseTest, Locating,
    ::testing::Values(
        LocateCase{"FirstCodeAtOrAfter", "'AB'", "AB      ", "AB10    ", 4, "A003    "},
        LocateCase{"SmallLetters", "'ab'", "ab      ", "AB10    ", 4, "A003    "},
        LocateCase{"Exact", "'AB2'", "AB2     ", "AB20    ", 4, "A004    "},
        LocateCase{"NoExactMatchTakesTheNextGreater", "'AB25'", "AB25    ", "AB30    ", 4,
                   "A005    "},
        LocateCase{"ANinthCharacterIsIgnored", "'ABCDEFGHI'", "ABCDEFGH", "AC00    ", 4,
                   "AB10    "},
        LocateCase{"PastTheLastKeyShowsTheLast", "'ZZ'", "ZZ      ", "C900    ", 13, "B600    "},
        LocateCase{"BeforeTheFirstKeyShowsTheFirst", "'0'", "0       ", "A001    ", 1, "A001    "},
        LocateCase{"FewerThanThreeBefore", "'A002'", "A002    ", "A002    ", 2, "A001    "},
        LocateCase{"BackspaceLocatesTheShorterText", "'B5' Backspace", "B       ", "B100    ", 4,
                   "AB20    "},
        LocateCase{"BackspaceOnAnEmptyLocatorGoesToTheFirst", "Ctrl-PgDn Backspace", "        ",
                   "A001    ", 1, "A001    "},
        LocateCase{"AnotherKeyEmptiesTheLocator", "'B5' Down", "        ", "B600    ", 5,
                   "B200    "},
        LocateCase{"ShiftTabClearsTheLocator", "'B5' Shift-Tab", "        ", "B500    ", 4,
                   "B200    "},
        LocateCase{"TabClearsTheLocator", "'B5' Tab", "        ", "B500    ", 4, "B200    "},
        LocateCase{"TypingAfterTabStartsAgain", "'B5' Tab 'C'", "C       ", "C100    ", 5,
                   "B600    "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BrowseTest, TheCursorStandsAfterTheLocatorTextAndOnItsStartWhenCleared) {
  testing_browse::writeVendors(lettered());
  run("'AB'");
  EXPECT_EQ(shown().cursorRow(), 5);
  EXPECT_EQ(shown().cursorCol(), 31);
  // The first run ended with the table still waiting for a key, so its files are closed before the
  // table is opened a second time.
  closeFiles();
  run("'AB' Shift-Tab");
  EXPECT_EQ(shown().cursorRow(), 5);
  EXPECT_EQ(shown().cursorCol(), 29);
}

TEST_F(BrowseTest, AKeyTypedAheadOfCharactersIsActedOnNotLost) {
  testing_browse::writeNumbered(20);
  form.save();
  // The characters are already waiting when Del opens the form. They must reach the locator after
  // the delete, and must not push Del aside: the form has to be called for vendor 1 first.
  run("Down Del 'V0000015'");
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 3);
  EXPECT_EQ(form.calls[0].code, codeOf(1));
  EXPECT_EQ(locatorText(), "V0000015");
  EXPECT_EQ(code(bar()), codeOf(15));
}

// ---------------------------------------------------------------------------------------
// Change, delete, copy, add
// ---------------------------------------------------------------------------------------

TEST_F(BrowseTest, AChangeThatMovesTheKeyRebuildsAroundTheRecordAtItsNewPlace) {
  testing_browse::writeNumbered(40);
  // V000002Z sorts after V0000029, since Z follows 9, and before V0000030. The changed vendor thus
  // leaves the first page, and the new page has 27, 28 and 29 above it and 30 to 38 below, 13 rows
  // in all.
  form.save("V000002Z");
  run("Down Down Enter");
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 2);
  EXPECT_EQ(form.calls[0].code, codeOf(2));
  EXPECT_EQ(form.calls[0].position, 3);  // the third record written
  std::vector<std::string> want = {codeOf(27), codeOf(28), codeOf(29), "V000002Z"};
  for (int i = 30; i <= 38; ++i) want.push_back(codeOf(i));
  EXPECT_EQ(codes(), want) << screenDump();
  EXPECT_EQ(bar(), 4);
  EXPECT_EQ(indicators(), kBoth);
}

TEST_F(BrowseTest, SaveKeyChangesLikeEnterAndALeftFormChangesNothing) {
  testing_browse::writeNumbered(40);
  form.cancel();
  // PgDn starts the page at vendor 13 and Down moves to row 2, which is vendor 14. Leaving the
  // form must bring back this same page and row.
  run("PgDn Down F10");
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 2);
  EXPECT_EQ(form.calls[0].code, codeOf(14));
  EXPECT_EQ(codes(), rowsFrom(13));
  EXPECT_EQ(bar(), 2);
  EXPECT_EQ(vend::ACTION, 0);  // the caller's value, back at the next cycle
}

TEST_F(BrowseTest, ADeleteRebuildsFromTheFirstRowAndKeepsTheBarsRow) {
  testing_browse::writeNumbered(20);
  form.save();
  // The bar is on row 3, vendor 2. After the delete the rows below close up, so the same row now
  // holds vendor 3.
  run("Down Down Del");
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 3);
  EXPECT_EQ(form.calls[0].code, codeOf(2));
  std::vector<std::string> want = {codeOf(0), codeOf(1)};
  for (int i = 3; i <= 13; ++i) want.push_back(codeOf(i));
  EXPECT_EQ(codes(), want);
  EXPECT_EQ(bar(), 3);
}

TEST_F(BrowseTest, DeletingTheLastVendorOfTheLastPageShowsTheLastPageAgain) {
  testing_browse::writeNumbered(14);
  form.save();
  // Ctrl-PgDn shows vendors 1 to 13 with the bar on the last. Once that one is gone, a page from
  // vendor 1 would have only 12 rows, so the list moves back to vendor 0 and is full again.
  run("Ctrl-PgDn Del");
  EXPECT_EQ(codes(), rowsFrom(0));
  EXPECT_EQ(bar(), 13);
  EXPECT_EQ(indicators(), kNone);
}

TEST_F(BrowseTest, AfterDeletingTheLastRowOfAShortListTheBarIsOnARecordAgain) {
  testing_browse::writeNumbered(5);
  form.save();    // the delete
  form.cancel();  // the change that follows
  // End puts the bar on row 5. After the delete that row is blank, so the bar has to move up to
  // row 4, vendor 3, before Enter is acted on.
  run("End Del Enter");
  EXPECT_EQ(codes(), rowsFrom(0, 4));
  EXPECT_EQ(bar(), 4);
  ASSERT_EQ(form.calls.size(), 2u);
  // Enter works on the vendor under the bar, never on a blank record.
  EXPECT_EQ(form.calls[1].action, 2);
  EXPECT_EQ(form.calls[1].code, codeOf(3));
  EXPECT_EQ(shown().text(9, 30, 8), "Vendor 3");
}

TEST_F(BrowseTest, CopyAddsANewVendorFilledFromTheHighlightedOne) {
  testing_browse::writeNumbered(3);
  // Only a new code is given, so the name that is stored must come from the highlighted vendor.
  form.save("V0000005");
  run("Down Ctrl-C");
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 1);
  EXPECT_EQ(form.calls[0].code, codeOf(1));
  EXPECT_EQ(form.calls[0].name.substr(0, 8), "Vendor 1");
  EXPECT_EQ(form.calls[0].position, 0);  // no current record: the form adds
  EXPECT_EQ(codes(), (std::vector<std::string>{codeOf(0), codeOf(1), codeOf(2), codeOf(5), "", "",
                                               "", "", "", "", "", "", ""}));
  EXPECT_EQ(bar(), 4);
  // Reading the record by its key through a second station shows that the copy is in the file and
  // not just on the screen.
  auto other = testing_browse::station();
  other->setText(vend::ven::CODE, "V0000005");
  other->key("VEN:VEND_KEY").get();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(other->text(vend::ven::NAME).substr(0, 8), "Vendor 1");
}

TEST_F(BrowseTest, InsAddsOneVendorAndShowsItHighlighted) {
  testing_browse::writeNumbered(14);
  // V000005A sorts after V0000013, so it becomes the last of 15 vendors. The page then starts at
  // vendor 2, with 12 old rows and the new one on row 13.
  form.save("V000005A", "New");
  run("Ins");
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 1);
  EXPECT_EQ(form.calls[0].code, std::string(8, ' '));
  std::vector<std::string> want = rowsFrom(2, 12);
  // rowsFrom() fills up to 13 rows with blanks, so the thirteenth entry exists and can be
  // overwritten.
  want[12] = "V000005A";
  EXPECT_EQ(codes(), want);
  EXPECT_EQ(bar(), 13);
  EXPECT_EQ(shown().text(9, 30, 3), "New");
}

TEST_F(BrowseTest, AMultipleAddLeavesTheOldPageUntilTheUserPagesOrLocates) {
  testing_browse::writeNumbered(14);
  form.save("A0000001", "First");
  form.save("A0000002", "Second");
  form.cancel();
  // One key press keeps asking for new vendors until the form is left without saving, so two saves
  // and a cancel make three calls. Each one must start with a blank code and no current record.
  run("Ctrl-M");
  ASSERT_EQ(form.calls.size(), 3u);
  for (const auto& call : form.calls) {
    EXPECT_EQ(call.action, 1);
    EXPECT_EQ(call.code, std::string(8, ' '));
    EXPECT_EQ(call.position, 0);
  }
  EXPECT_EQ(codes(), rowsFrom(0));
  EXPECT_EQ(bar(), 1);
  EXPECT_EQ(indicators(), kBoth);  // records now come before the page
}

TEST_F(BrowseTest, TheMultiplyAddedRecordsShowOnTheFirstPageAndWhenLocated) {
  // Both ways of building a new page are tried. Each pass writes a fresh file, so the two vendors
  // added in the first pass are not there in the second.
  for (const char* keysAfter : {"Ctrl-PgUp", "'A'"}) {
    SCOPED_TRACE(keysAfter);
    testing_browse::writeNumbered(14);
    form.calls.clear();
    form.save("A0000001");
    form.save("A0000002");
    form.cancel();
    run(std::string("Ctrl-M ") + keysAfter);
    std::vector<std::string> want = {"A0000001", "A0000002"};
    for (int i = 0; i <= 10; ++i) want.push_back(codeOf(i));
    EXPECT_EQ(codes(), want);
    EXPECT_EQ(bar(), 1);
    // The table is still waiting when the keys run out, so the files are closed before the next
    // pass writes them again.
    closeFiles();
  }
}

// ---------------------------------------------------------------------------------------
// Select mode
// ---------------------------------------------------------------------------------------

TEST_F(BrowseTest, InSelectModeEnterPicksTheHighlightedVendor) {
  testing_browse::writeNumbered(20);
  // An ACTION of 4 on entry is select mode. The caller learns the outcome from ACTION: 0 after a
  // pick, with the chosen vendor left in the VENDORS record, and still 4 when the table is left
  // with Esc.
  vend::ACTION = 4;
  EXPECT_TRUE(run("Down Down Enter"));
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(vend::VENDORS.text(vend::ven::CODE), codeOf(2));
  EXPECT_TRUE(form.calls.empty());
}

TEST_F(BrowseTest, InSelectModeTheSaveKeyOpensTheChangeFormAndEscLeavesWithActionFour) {
  testing_browse::writeNumbered(20);
  vend::ACTION = 4;
  // The cancelled change must not count as a choice: the table stays open afterwards and needs Esc
  // to end.
  form.cancel();
  EXPECT_TRUE(run("Down F10 Esc"));
  ASSERT_EQ(form.calls.size(), 1u);
  EXPECT_EQ(form.calls[0].action, 2);
  EXPECT_EQ(form.calls[0].code, codeOf(1));
  EXPECT_EQ(vend::ACTION, 4);
}

TEST_F(BrowseTest, InSelectModeTheTableOpensAroundTheCallersRecord) {
  testing_browse::writeNumbered(40);
  // The caller's own mark, which OPEN_ sets to 1 here. The same variable goes to CLOSE_ at the
  // end, so the caller's open and close are paired.
  std::int32_t here = 0;
  vend::OPEN_(vend::VENDORS, &vend::VENDORS_OPEN, &here, "VENDORS");
  ASSERT_EQ(here, 1);
  // Select mode needs both the current record and ACTION, and the table is run twice, so this sets
  // up both before each run.
  auto callersRecord = [] {
    vend::VENDORS.setText(vend::ven::CODE, codeOf(20));
    vend::VENDORS.key("VEN:VEND_KEY").get();
    vend::ACTION = 4;
  };
  callersRecord();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_FALSE(run(""));
  // The caller's vendor 20 is placed like a located one, on row 4 with three before it, so the
  // page starts at 17.
  EXPECT_EQ(codes(), rowsFrom(17));
  EXPECT_EQ(bar(), 4);
  callersRecord();
  EXPECT_TRUE(run("Enter"));
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(vend::VENDORS.text(vend::ven::CODE), codeOf(20));
  // The caller opened the file: the table leaves it open.
  EXPECT_TRUE(vend::VENDORS.isOpen());
  vend::CLOSE_(vend::VENDORS, &vend::VENDORS_OPEN, &here);
}

// ---------------------------------------------------------------------------------------
// Other stations
// ---------------------------------------------------------------------------------------

TEST_F(BrowseTest, AHighlightedVendorDeletedElsewhereMakesThePageRebuildQuietly) {
  testing_browse::writeNumbered(20);
  // The step runs during the script's wait, when the page is already drawn. An ASSERT that fails
  // inside it leaves only this function, not the whole test.
  whileWaiting([] {
    auto other = testing_browse::station();
    other->setText(vend::ven::CODE, codeOf(2));
    other->key("VEN:VEND_KEY").get();
    other->remove();
    ASSERT_EQ(rt::errorCode(), 0);
  });
  run("Down Down wait:1100 Right");
  std::vector<std::string> want = {codeOf(0), codeOf(1)};
  for (int i = 3; i <= 13; ++i) want.push_back(codeOf(i));
  EXPECT_EQ(codes(), want) << screenDump();
  EXPECT_EQ(bar(), 3);
  EXPECT_EQ(shown().text(9, 30, 8), "Vendor 3");
  // The loss of the record is handled without a beep, and row 25 must stay blank.
  EXPECT_EQ(backend.beeps(), 0);
  EXPECT_EQ(shown().text(25, 1, 80), std::string(80, ' '));
}

TEST_F(BrowseTest, AHighlightedVendorWhoseSlotAnotherVendorTookIsTakenAsGone) {
  testing_browse::writeNumbered(20);
  // Set only when the new vendor really gets the record number of the deleted one. If it stays 0
  // the situation under test did not arise, and the test stops instead of passing for nothing.
  std::int32_t reused = 0;
  whileWaiting([&] {
    auto other = testing_browse::station();
    other->setText(vend::ven::CODE, codeOf(2));
    other->key("VEN:VEND_KEY").get();
    const std::int32_t was = other->pointer();
    other->remove();
    other->clear();
    // Z0000000 sorts after all the numbered codes, so the new vendor stays off this page and the
    // expected rows are the same as after a plain delete.
    other->setText(vend::ven::CODE, "Z0000000");
    other->setText(vend::ven::NAME, "Somebody else");
    other->add();
    ASSERT_EQ(rt::errorCode(), 0);
    if (other->pointer() == was) reused = was;
  });
  // An answer is ready in case the form is called after all; the check that no call was made is
  // what counts.
  form.cancel();
  run("Down Down wait:1100 Enter");
  ASSERT_NE(reused, 0) << "the new vendor did not take the deleted one's slot";
  EXPECT_TRUE(form.calls.empty());  // Enter did not reach the form with the other vendor
  std::vector<std::string> want = {codeOf(0), codeOf(1)};
  for (int i = 3; i <= 13; ++i) want.push_back(codeOf(i));
  EXPECT_EQ(codes(), want);
  EXPECT_EQ(bar(), 3);
  EXPECT_EQ(shown().text(9, 30, 8), "Vendor 3");
}

TEST_F(BrowseTest, AVendorAddedElsewhereBringsTheDownArrow) {
  testing_browse::writeNumbered(13);
  whileWaiting([] {
    auto other = testing_browse::station();
    other->clear();
    // Thirteen vendors fill the list, numbers 0 to 12, so number 13 falls just below the last row
    // and changes nothing but the arrow.
    other->setText(vend::ven::CODE, codeOf(13));
    other->add();
    ASSERT_EQ(rt::errorCode(), 0);
  });
  run("wait:1100 Right");
  EXPECT_EQ(indicators(), kDown);
  EXPECT_EQ(codes(), rowsFrom(0));  // the rows are not read again
}

// ---------------------------------------------------------------------------------------
// A failing file step
// ---------------------------------------------------------------------------------------

// A key file found damaged while the page fills is repaired there and then (the record
// services rebuild it in place), and the page shows every vendor: no error, no short table.
TEST_F(BrowseTest, ADamagedKeyFileFoundWhileFillingThePageIsRepairedAndThePageShown) {
  testing_browse::writeNumbered(3);
  // The key file has the data file's path with the last three characters changed to K01.
  std::string keyFile = testing_browse::vendorsPath();
  keyFile.replace(keyFile.size() - 3, 3, "K01");
  {
    // Node 1, the root of this small key: an entry count no node can hold.
    std::fstream f(keyFile, std::ios::in | std::ios::out | std::ios::binary);
    // Opened for reading and writing, the file keeps its other contents and just this one byte
    // changes. The stream closes at the end of the block, so the damage is on disk before the
    // table opens the file.
    f.seekp(512);
    f.put(static_cast<char>(0xFF));
  }
  keys("");
  // The table is called directly: ScriptEnded means it was waiting for a key, so the damage
  // neither ended it nor raised another error.
  EXPECT_THROW(vend::VENDOR(), rt::ScriptEnded);
  EXPECT_EQ(codes(), rowsFrom(0, 3));
  EXPECT_FALSE(std::filesystem::exists(dir / "ERROR.LOG")) << bytesOf(dir / "ERROR.LOG");
}

}  // namespace
