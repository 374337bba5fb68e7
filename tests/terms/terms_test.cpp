// The terms table and the terms form: the screens, select mode, adding a terms code
// through the form (a duplicate code and zero due days refused), change and delete from
// the table, F5 with and without the terms code report, and the six list rows.
#include <gtest/gtest.h>

#include "data/files.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"
#include "terms/terms.h"

namespace {

using rt::text::trimRight;
using testing_form::FormTest;
using vend::NETCODE;

// The table's window stands at screen row 6, column 14; its list rows are window rows 7 to
// 12 with the code at window column 8. The form's window stands at row 6, column 15.
constexpr int kTop = 5, kLeft = 13;
constexpr int kFormLeft = 14;

class Terms : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writeTerms(
        {{"N3", "NET 30 DAYS", 30}, {"N6", "NET 60 DAYS", 60}, {"CO", "CASH ON DELIVERY", 1}});
  }
  // Runs the terms table with ACTION as given.
  bool runTerms(std::int16_t action, const std::string& script) {
    return runProc(
        [action] {
          vend::ACTION = action;
          vend::TERMS();
        },
        script);
  }
  // The codes on the list rows of a screen, trailing blanks off.
  static std::vector<std::string> listed(const rt::Screen& s) {
    std::vector<std::string> out;
    for (int r = 7; r <= 12; ++r) out.emplace_back(trimRight(s.text(kTop + r, kLeft + 8, 2)));
    return out;
  }
  std::vector<std::string> stored() {
    auto f = testing_form::station(vend::files::netcode());
    std::vector<std::string> out;
    f->key("NET:TERMCODE").set();
    for (;;) {
      f->next();
      if (rt::errorCode() != 0) break;
      out.push_back(std::string(trimRight(f->text(vend::net::CODE))) + "|" +
                    std::string(trimRight(f->text(vend::net::TERMS))) + "|" +
                    std::to_string(static_cast<int>(f->number(vend::net::DAYS))));
    }
    rt::clearError();
    return out;
  }
};

TEST_F(Terms, TheTableScreen) {
  EXPECT_FALSE(runTerms(0, ""));
  // The box and its title, the locator, the black shadow and the cells it leaves alone, the
  // list box with its heading and the codes in key order, no arrows for three codes (the
  // border character in the indicator cells), the detail pane with the highlighted code's
  // description, and the legend.
  testing_golden::expectScreen(shown());
}

// More codes than rows: six on the list, the down arrows on the fifth list row.
TEST_F(Terms, TheListShowsSixCodesAndTheDownArrowsOnItsFifthRow) {
  testing_form::writeTerms({{"A1", "A", 1},
                            {"A2", "B", 2},
                            {"A3", "C", 3},
                            {"A4", "D", 4},
                            {"A5", "E", 5},
                            {"A6", "F", 6},
                            {"A7", "G", 7}});
  EXPECT_FALSE(runTerms(0, ""));
  EXPECT_EQ(listed(shown()), (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5", "A6"}));
  EXPECT_EQ(text(kTop + 11, kLeft + 6, 1), "\x19");
  EXPECT_EQ(text(kTop + 11, kLeft + 11, 1), "\x19");
  EXPECT_EQ(text(kTop + 7, kLeft + 6, 1), "\xB3");
}

TEST_F(Terms, SelectModePicksTheHighlightedCode) {
  // Open already, as the vendor form has it: the table leaves it open with the pick as the
  // file's current record.
  std::int32_t here = 0;
  vend::OPEN_(NETCODE, &vend::NETCODE_OPEN, &here, "NETCODE");
  ASSERT_TRUE(runTerms(4, "'N' Enter"));
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(NETCODE.text(vend::net::CODE), "N3");
  EXPECT_EQ(NETCODE.pointer(), 1);
  // Esc leaves without a choice: the caller's ACTION comes back.
  ASSERT_TRUE(runTerms(4, "Esc"));
  EXPECT_EQ(vend::ACTION, 4);
}

TEST_F(Terms, ATermsCodeAddedThroughTheForm) {
  keys("Ins");
  snap();
  // The code completes by itself when both characters are typed; the description turns
  // to capitals.
  keys("'N9' 'net 90 days' Enter '90' Enter Enter Esc");
  ASSERT_TRUE(runTerms(0, ""));
  ASSERT_EQ(snaps.size(), 1u);
  const rt::Screen& form = snaps[0];
  SCOPED_TRACE(dump(form));
  auto at = [&](int r, int c, int n) { return form.text(kTop + r, kFormLeft + c, n); };
  EXPECT_EQ(at(2, 18, 17), "Update Terms Code");
  EXPECT_EQ(form.at(kTop + 2, kFormLeft + 2).attr, 0x6F);
  EXPECT_EQ(at(3, 1, 2), "\xCC\xCD");
  EXPECT_EQ(at(4, 14, 30), "     Record will be Added     ");
  EXPECT_EQ(at(6, 8, 14), "Terms Code   :");
  EXPECT_EQ(at(8, 8, 14), "Description  :");
  EXPECT_EQ(at(10, 8, 14), "Due Days     :");
  EXPECT_EQ(at(14, 15, 27), "  Press ENTER to Continue  ");
  EXPECT_EQ(form.at(kTop + 14, kFormLeft + 15).attr, 0x8E);
  EXPECT_EQ(form.at(kTop + 6, kFormLeft + 23).attr, 0x0E);  // the code, being edited
  EXPECT_EQ(form.at(kTop + 8, kFormLeft + 23).attr, 0x70);
  EXPECT_EQ(form.at(kTop + 16, kFormLeft + 3).attr, 0x00);
  EXPECT_EQ(stored(), (std::vector<std::string>{"CO|CASH ON DELIVERY|1", "N3|NET 30 DAYS|30",
                                                "N6|NET 60 DAYS|60", "N9|NET 90 DAYS|90"}));
}

TEST_F(Terms, ACodeThatExistsIsRefused) {
  keys("Ins 'N3'");
  snap();
  keys("F10");
  snap();
  EXPECT_TRUE(runTerms(0, "Esc Right Enter Esc"));
  ASSERT_EQ(snaps.size(), 2u);
  for (const rt::Screen& s : snaps) {
    SCOPED_TRACE(dump(s));
    EXPECT_EQ(s.text(kTop + 4, kFormLeft + 14, 30), "   Creates Duplicate Entry!   ");
    EXPECT_EQ(s.cursorRow(), kTop + 6);
    EXPECT_EQ(s.cursorCol(), kFormLeft + 23);
  }
  EXPECT_EQ(stored().size(), 3u);
}

// Zero due days cannot be entered: Enter on the blank field, or a 0 typed, keep the cursor
// there.
TEST_F(Terms, ZeroDueDaysAreRefused) {
  keys("Ins 'N8' 'EIGHT' Enter Enter");
  snap();
  keys("'0' Enter");
  snap();
  keys("F10");
  snap();
  EXPECT_TRUE(runTerms(0, "Esc Right Enter Esc"));
  ASSERT_EQ(snaps.size(), 3u);
  for (const rt::Screen& s : snaps) {
    SCOPED_TRACE(dump(s));
    EXPECT_EQ(s.cursorRow(), kTop + 10);
    EXPECT_EQ(s.cursorCol(), kFormLeft + 23);
  }
  EXPECT_GE(input.beeps(), 3);
  EXPECT_EQ(stored().size(), 3u);
}

// Up leaves the blank due days backwards, to the terms text; zero days are still refused
// when the field is completed.
TEST_F(Terms, UpGoesBackFromBlankDueDays) {
  keys("Ins 'N8' 'EIGHT' Enter Enter");
  snap();
  keys("Up");
  snap();
  keys("Enter Enter");
  snap();
  EXPECT_TRUE(runTerms(0, "Esc Right Enter Esc"));
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0].cursorRow(), kTop + 10) << dump(snaps[0]);
  EXPECT_NE(snaps[1].cursorRow(), kTop + 10) << dump(snaps[1]);
  EXPECT_EQ(snaps[2].cursorRow(), kTop + 10) << dump(snaps[2]);
  EXPECT_EQ(snaps[2].cursorCol(), kFormLeft + 23);
  EXPECT_EQ(stored().size(), 3u);
}

TEST_F(Terms, ChangeWithF10AndDeleteWithDelFromTheSelectList) {
  // In select mode F10 opens the change form like Enter would in maintenance.
  keys("'N6' F10 Enter Ctrl-End 'SIXTY' Enter Enter Enter");
  snap();
  keys("'CO' Del Enter");
  snap();
  ASSERT_TRUE(runTerms(4, "Esc"));
  EXPECT_EQ(vend::ACTION, 4);
  EXPECT_EQ(stored(), (std::vector<std::string>{"N3|NET 30 DAYS|30", "N6|SIXTY|60"}));
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(listed(snaps[0]), (std::vector<std::string>{"CO", "N3", "N6", "", "", ""}));
  EXPECT_EQ(snaps[0].text(kTop + 8, kLeft + 22, 20), "SIXTY               ");
  EXPECT_EQ(listed(snaps[1]), (std::vector<std::string>{"N3", "N6", "", "", "", ""}));
}

TEST_F(Terms, F5AsksForTheTermsListsDestination) {
  keys("Down F5");
  snap();
  EXPECT_FALSE(runTerms(0, "Esc"));
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].text(9, 19, 44), " Please choose a destination for the report ");
  EXPECT_EQ(listed(shown()), (std::vector<std::string>{"CO", "N3", "N6", "", "", ""}));
  EXPECT_EQ(text(kTop + 8, kLeft + 22, 11), "NET 30 DAYS");
}

TEST_F(Terms, F5RunsTheReportAndRebuildsThePageFromItsFirstRow) {
  testing_form::writeTerms({{"A1", "TERMS A1", 1},
                            {"A3", "TERMS A3", 3},
                            {"A5", "TERMS A5", 5},
                            {"A7", "TERMS A7", 7},
                            {"B1", "TERMS B1", 1},
                            {"B3", "TERMS B3", 3},
                            {"B5", "TERMS B5", 5},
                            {"B7", "TERMS B7", 7}});
  keys("Down Down Down Down Down Down");  // scrolled by one: A3 to B5
  snap();
  keys("F5");
  then([] {
    // While the report asks for its destination another station adds a code.
    auto other = testing_form::station(vend::files::netcode());
    other->clear();
    other->setText(vend::net::CODE, "A4");
    other->setText(vend::net::TERMS, "TERMS A4");
    other->setNumber(vend::net::DAYS, 4);
    other->add();
  });
  keys("Esc");  // the dialog left: no report
  snap();
  const bool returned = runTerms(0, "Esc");
  ASSERT_TRUE(returned);
  EXPECT_EQ(vend::ACTION, 0);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(listed(snaps[0]), (std::vector<std::string>{"A3", "A5", "A7", "B1", "B3", "B5"}));
  EXPECT_EQ(listed(snaps[1]), (std::vector<std::string>{"A3", "A4", "A5", "A7", "B1", "B3"}))
      << dump(snaps[1]);
  EXPECT_EQ(snaps[1].text(kTop + 8, kLeft + 22, 8), "TERMS B3");  // the bar on row 6 still
}

}  // namespace
