// Input beyond entries: invisible stops, menus, pause and point fields, alert ranges,
// aliases, KEYBOARD and ASK, the idle procedure, help, and the key script itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/base/dospath.h"
#include "runtime/screen/help.h"
#include "support/headless_ui.h"

using namespace rt;
using testing_ui::HeadlessUi;

namespace {

class Input : public HeadlessUi {};

// The main menu's shape: two invisible stops, then a menu of two items.
struct MenuScreen {
  // The menu field writes to this member when updated, so a MenuScreen must stay in place and
  // outlive its window. The tests ensure this by declaring it before the OpenWindow, which is then
  // destroyed first.
  std::string choice;
  WindowDef def;
  MenuScreen() {
    def = WindowDef{.rows = 15, .cols = 27, .attr = 0x1F, .help = "VENMENU"};
    def.fields = {
        stop(14, 23), stop(14, 23),
        menuField(choice, {{6, 7, "Update Vendors"}, {9, 10, "Reports"}}, {.hiAttr = Attr{0x30}})};
  }
};

TEST_F(Input, InvisibleStopsCompleteAtOnceWithKeyCodeZero) {
  MenuScreen m;
  OpenWindow w(m.def);
  // A key code left over from earlier input, so that finding None afterwards proves ACCEPT cleared
  // it rather than merely left it alone.
  ui().setKeyCode(key::Enter);
  ui().accept();
  EXPECT_EQ(ui().field(), 1);
  EXPECT_EQ(ui().keyCode(), key::None);
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  EXPECT_EQ(backend.keysTaken(), 0);
  EXPECT_EQ(backend.presents(), 0);          // nothing waited, nothing presented yet
  EXPECT_THROW(ui().accept(), ScriptEnded);  // the menu waits
  EXPECT_EQ(backend.presents(), 1);
}

// The highlight wraps at both ends: from item 1, Down Down goes 1, 2, 1 and Up goes straight to 2.
// Tab and Shift-Tab move it too, instead of completing the field as they do in an entry. A letter
// picks the item starting with it, whatever its case, so 'r' finds Reports, while 'x' matches
// nothing and leaves item 1.
TEST_F(Input, MenuMovesTheHighlightAndCompletesWithTheItem) {
  struct Case {
    const char* keys;
    int item;
  };
  const Case cases[] = {
      {"Enter", 1},           {"Down Enter", 2},
      {"Down Down Enter", 1}, {"Up Enter", 2},
      {"End Enter", 2},       {"End Home Enter", 1},
      {"Tab Enter", 2},       {"Tab Shift-Tab Enter", 1},
      {"Right Enter", 2},     {"Right Left Enter", 1},
      {"'r' Enter", 2},       {"'x' Enter", 1},
  };
  for (const Case& c : cases) {
    ui().reset();
    // Built anew for each case: the variable is blank again and the highlight starts on item 1,
    // which the expected items count from.
    MenuScreen m;
    OpenWindow w(m.def);
    // Goes past the two invisible stops, which would otherwise use up an ACCEPT each before the
    // menu saw a key.
    ui().select(3);
    keys(c.keys);
    ui().accept();
    EXPECT_EQ(ui().field(), 3) << c.keys;
    EXPECT_EQ(ui().keyCode(), key::Enter) << c.keys;
    EXPECT_EQ(ui().choice(3), c.item) << c.keys;
    ui().update(3);
    EXPECT_EQ(m.choice, c.item == 1 ? "Update Vendors" : "Reports") << c.keys;
  }
}

TEST_F(Input, MenuHighlightIsDrawnAndStartsFromTheVariable) {
  std::string answer = "N";
  // At row 1, column 1 the window's coordinates equal the screen's, so the item positions below
  // can be used directly with screen().at().
  WindowDef d{.rows = 5, .cols = 36, .row = 1, .col = 1, .attr = 0x17};
  d.fields = {stop(1, 1), menuField(answer, {{3, 13, " Yes "}, {3, 19, " No "}},
                                    {.attr = Attr{0x13}, .hiAttr = Attr{0x30}})};
  OpenWindow w(d);
  EXPECT_EQ(ui().choice(2), 2);  // "N" names " No "
  EXPECT_EQ(at(3, 13, 5), " Yes ");
  EXPECT_EQ(screen().at(3, 13).attr, 0x13);
  EXPECT_EQ(screen().at(3, 19).attr, 0x30);
  ui().select(2);
  keys("Left");
  // The script runs out while the menu still waits, so ACCEPT leaves by the exception and
  // backend.shown() keeps the last screen presented, with the moved highlight on it.
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_EQ(backend.shown().at(3, 13).attr, 0x30);
  EXPECT_EQ(backend.shown().at(3, 19).attr, 0x13);
  // Assigning the variable does not move the highlight by itself; display() reads it again. One
  // letter is enough to name an item, despite the blank in front of its text.
  answer = "Y";
  ui().display(2);
  EXPECT_EQ(ui().choice(2), 1);
}

TEST_F(Input, SaveKeyOnAMenuThenCompletingTheWindowTakesTheHighlightedItem) {
  std::string answer = "Y";
  WindowDef d{.rows = 5, .cols = 36, .row = 1, .col = 1, .attr = 0x17};
  d.fields = {stop(1, 1, "*"), menuField(answer, {{3, 13, " Yes "}, {3, 19, " No "}})};
  OpenWindow w(d);
  EXPECT_EQ(at(1, 1, 1), "*");  // a marker shows its text
  ui().alert(key::F10);
  ui().alert(key::Esc);
  ui().accept();
  EXPECT_EQ(ui().field(), 1);
  // Right moves from Yes, named by the variable, to No. F10 then ends the ACCEPT as an alert, with
  // the highlight on No and the variable not yet written.
  keys("Right F10");
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  EXPECT_EQ(ui().keyCode(), key::F10);
  // Keep input on the menu and mark the window complete: the next ACCEPT ends on it at once.
  ui().select(ui().field());
  ui().markComplete();
  // Compared with the count after the next ACCEPT, to show that completing the window takes no key
  // from the script.
  const int taken = backend.keysTaken();
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  EXPECT_EQ(ui().keyCode(), key::None);
  EXPECT_EQ(backend.keysTaken(), taken);
  ui().update(2);
  EXPECT_EQ(answer, " No ");
}

// Esc was not made an alert here, yet it still ends the ACCEPT on the menu.
TEST_F(Input, EscOnAMenuEndsInput) {
  MenuScreen m;
  OpenWindow w(m.def);
  ui().select(3);
  keys("Down Esc");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), key::Esc);
  EXPECT_EQ(ui().field(), 3);
}

TEST_F(Input, PauseFieldCompletesOnAnyKey) {
  WindowDef d{.rows = 3, .cols = 30, .row = 1, .col = 1};
  d.fields = {pause(2, 5, "Enter To Continue", Attr{0x9C})};
  OpenWindow w(d);
  EXPECT_EQ(at(2, 5, 17), "Enter To Continue");
  EXPECT_EQ(screen().at(2, 5).attr, 0x9C);
  for (const char* k : {"'x'", "Esc", "Ctrl-A", "F10"}) {
    keys(k);
    ui().accept();
    // The quotes belong to the script's syntax and are no key name, so the character case is
    // looked up by its decimal code: 'x' is 120.
    EXPECT_EQ(ui().keyCode(), keyByName(k[0] == '\'' ? "120" : k)) << k;
  }
}

// A list of five rows by ten columns at row 2, column 2 of the window, of which only three rows
// are filled. Input is put on the list, past the invisible stop, before each test begins.
class PointFields : public HeadlessUi {
 protected:
  void SetUp() override {
    HeadlessUi::SetUp();
    def = WindowDef{.rows = 10, .cols = 20, .row = 3, .col = 3, .attr = 0x1F};
    def.fields = {stop(1, 1), point(2, 2, 5, 10, {.barAttr = Attr{0x70}})};
    win = ui().open(def);
    // Rows 4 and 5 of the list stay empty, which is what makes the bar stop at row 3.
    for (int r = 0; r < 3; ++r)
      ui().show(2 + r, 2, std::string("row ") + static_cast<char>('1' + r));
    ui().select(2);
  }
  WindowDef def;
  int win = 0;
};

// Unlike a menu's highlight, the bar does not wrap: four Downs from row 1 end on 3, and Down Up Up
// ends on 1.
TEST_F(PointFields, BarMovesOverTheFilledRows) {
  struct Case {
    const char* keys;
    int row;
  };
  const Case cases[] = {
      {"Enter", 1},
      {"Down Enter", 2},
      {"Down Down Down Down Enter", 3},
      {"Down Up Up Enter", 1},
      {"End Enter", 3},
      {"End Home Enter", 1},
  };
  for (const Case& c : cases) {
    // All cases share one window, so the bar is put back on row 1 and input back on the list,
    // where the previous case's Enter had left both changed.
    ui().setChoice(2, 1);
    ui().select(2);
    keys(c.keys);
    ui().accept();
    EXPECT_EQ(ui().keyCode(), key::Enter) << c.keys;
    EXPECT_EQ(ui().choice(2), c.row) << c.keys;
  }
}

TEST_F(PointFields, BarIsPaintedAndLeavesTheRowsAsTheyWere) {
  keys("Down");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  // The bar covers row 2 of the list: the window starts on screen row 3, the list on its row 2.
  EXPECT_EQ(backend.shown().at(5, 4).attr, 0x70);
  // The list starts on screen column 3 + 2 - 1 = 4 and is ten wide, so the bar's last column is 13
  // and column 14 already has the window's colour.
  EXPECT_EQ(backend.shown().at(5, 13).attr, 0x70);
  EXPECT_EQ(backend.shown().at(5, 14).attr, 0x1F);
  EXPECT_EQ(backend.shown().at(4, 4).attr, 0x1F);
  // Writing in the window takes the bar away until input is back on the list.
  ui().show(9, 1, "x");
  EXPECT_EQ(screen().at(5, 4).attr, 0x1F);
}

TEST_F(PointFields, CharacterKeysAndAlertsCompleteWithoutMovingTheBar) {
  ui().setChoice(2, 2);
  keys("'a'");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), KeyCode{'a'});
  EXPECT_EQ(ui().choice(2), 2);
  // As an alert, Down ends the ACCEPT before it can act as a movement key, so the choice stays on
  // row 2.
  ui().alert(key::Up);
  ui().alert(key::Down);
  ui().select(2);
  keys("Down");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), key::Down);
  EXPECT_EQ(ui().choice(2), 2);
  ui().update(2);  // without a variable nothing happens
  // The value of a point field is the number of the bar's row, as text.
  EXPECT_EQ(ui().value(2), "2");
}

TEST_F(Input, AlertRangesEndInputAndClear) {
  std::string v;
  WindowDef d{.rows = 3, .cols = 20, .row = 1, .col = 1};
  d.fields = {entry(1, 1, "@s5", v)};
  OpenWindow w(d);
  // Every second code from 0x0801 to 0x081F, so each call is a range of its own and sixteen are in
  // use. F3 is 0x0803, reached at i = 1; F2 lies in a gap.
  for (int i = 0; i < 16; ++i)
    EXPECT_TRUE(
        ui().alert(static_cast<KeyCode>(0x0801 + i * 2), static_cast<KeyCode>(0x0801 + i * 2)));
  EXPECT_FALSE(ui().alert(key::Ins, key::Del));  // a 17th range is refused
  EXPECT_FALSE(ui().isAlert(key::Ins));
  EXPECT_TRUE(ui().isAlert(key::F(3)));
  EXPECT_FALSE(ui().isAlert(key::F(2)));

  // Without arguments all ranges are dropped, which makes room for new ones after the refusal
  // above.
  ui().alert();
  EXPECT_TRUE(ui().alert(0x0111, 0x011A));  // a range: Shift-Esc to Ctrl-PrtSc
  EXPECT_TRUE(ui().alert(0x0E0C, 0x025D));  // given backwards
  keys("'ab' Ctrl-Enter");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), key::CtrlEnter);
  EXPECT_EQ(ui().value(1), "ab   ");  // taken as Enter
  keys("Alt-X");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), key::alt('X'));

  ui().alert();
  // Were Ctrl-Enter still an alert, ACCEPT would end on it and report its code; instead input goes
  // on to the 'c' and the Enter.
  keys("Ctrl-Enter 'c' Enter");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), key::Enter);  // Ctrl-Enter was an ordinary key again
}

TEST_F(Input, AliasRedirectsAKeyUntilUndone) {
  ui().alias(key::CtrlEnter, key::F10);
  ui().alias(key::F2, key::Esc);
  // All three keys are queued while the alias holds, but the last is read after it is undone and
  // arrives as Ctrl-Enter: the alias applies when a key is read, not when it is queued.
  keys("Ctrl-Enter F2 Ctrl-Enter");
  EXPECT_EQ(ui().keyboard(), key::F10);  // KEYBOARD sees the alias too
  EXPECT_EQ(ui().ask(), key::F10);
  EXPECT_EQ(ui().keyCode(), key::F10);
  EXPECT_EQ(ui().ask(), key::Esc);
  ui().alias(key::CtrlEnter, key::CtrlEnter);
  EXPECT_EQ(ui().ask(), key::CtrlEnter);
  // An aliased key is an alert by its new code.
  std::string v;
  WindowDef d{.rows = 3, .cols = 20, .row = 1, .col = 1};
  d.fields = {entry(1, 1, "@s5", v)};
  OpenWindow w(d);
  ui().alias(key::CtrlEnter, key::F10);
  ui().alert(key::F10);
  keys("'q' Ctrl-Enter");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), key::F10);
  EXPECT_EQ(ui().value(1), "q    ");
}

TEST_F(Input, KeyboardLooksWithoutTaking) {
  keys("'A' 'B' wait:100 'C'");
  EXPECT_EQ(ui().keyboard(), KeyCode{'A'});
  EXPECT_EQ(ui().keyboard(), KeyCode{'A'});
  EXPECT_EQ(ui().ask(), KeyCode{'A'});
  EXPECT_EQ(ui().keyboard(), KeyCode{'B'});
  EXPECT_EQ(ui().ask(), KeyCode{'B'});
  EXPECT_EQ(ui().keyboard(), key::None);  // 'C' comes only after 100 ms
  EXPECT_EQ(ui().ask(), KeyCode{'C'});
  // At the end of the script KEYBOARD reports that no key waits, while ASK, which has to wait for
  // one, throws.
  EXPECT_EQ(ui().keyboard(), key::None);
  EXPECT_THROW(ui().ask(), ScriptEnded);
}

TEST_F(Input, IdleRunsOncePerIntervalWhileWaiting) {
  int runs = 0;
  std::vector<std::int64_t> when;
  ui().setIdle(
      [&] {
        ++runs;
        when.push_back(backend.nowMs());
        ui().showScreen(25, 68, "tick");
      },
      std::chrono::milliseconds(1000));
  // With an interval of 1000 ms, a wait of 3500 gives runs at 1000, 2000 and 3000; the Enter
  // arrives before 4000.
  keys("wait:3500 Enter 'x'");
  EXPECT_EQ(ui().ask(), key::Enter);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(when, (std::vector<std::int64_t>{1000, 2000, 3000}));
  EXPECT_EQ(backend.shown().text(25, 68, 4), "tick");  // presented after it ran
  // A key already waiting is taken without running it.
  EXPECT_EQ(ui().ask(), KeyCode{'x'});
  EXPECT_EQ(runs, 3);
  // Busy for five seconds, then waiting: it runs once at once, not five times.
  backend.advance(5000);
  // The clock stands at 3500 + 5000 = 8500 and the last run was at 3000. The overdue run comes at
  // 8500, and the 10 ms left until 'y' are too short for another.
  keys("wait:10 'y'");
  EXPECT_EQ(ui().ask(), KeyCode{'y'});
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(when.back(), 8500);
}

TEST_F(Input, AskAndAcceptInsideTheIdleProcedureAreRefused) {
  // Starting values that neither call is expected to give, so the checks below fail if the idle
  // procedure never ran.
  KeyCode inside = 0xFFFF;
  int field = -1;
  std::string v;
  WindowDef d{.rows = 3, .cols = 20, .row = 1, .col = 1};
  d.fields = {entry(1, 1, "@s5", v)};
  OpenWindow w(d);
  ui().setIdle(
      [&] {
        inside = ui().ask();
        ui().accept();
        field = ui().field();
      },
      std::chrono::milliseconds(500));
  // The wait of 600 passes the 500 ms interval once, so the idle procedure runs before the first
  // key reaches the entry.
  keys("wait:600 'z' Enter");
  ui().accept();
  EXPECT_EQ(inside, key::None);
  EXPECT_EQ(field, 0);  // the refused ACCEPT ended nothing
  EXPECT_EQ(at(25, 1, 28), "ASK/ACCEPT IN IDLE PROCEDURE");
  // The outer ACCEPT went on with the keys.
  EXPECT_EQ(ui().keyCode(), key::Enter);
  EXPECT_EQ(ui().value(1), "z    ");
}

class Help : public HeadlessUi {
 protected:
  void SetUp() override {
    HeadlessUi::SetUp();
    // The test's name is part of the directory's, so that the tests of this fixture do not delete
    // or overwrite each other's help file.
    dir = std::filesystem::temp_directory_path() /
          ("ui_help_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before any help is read from it.
    std::ofstream(dir / "UITEST.HLP")
        << "[VENMENU]\nThe main menu.\n[VEN1]\nType the vendor code.\n"
           "Up to eight letters or digits.\n";
    setDriveRoot(dir.string());
    help::setFile("\\UITEST.HLP");
  }
  void TearDown() override {
    // The drive root is changed before the directory it pointed to is deleted.
    setDriveRoot("");
    std::filesystem::remove_all(dir);
    HeadlessUi::TearDown();
  }
  std::filesystem::path dir;
};

// Looks at one row at a time, so a text broken over two rows is not found.
bool screenHas(const Screen& s, const std::string& text) {
  for (int r = 1; r <= kRows; ++r)
    if (s.text(r, 1, kCols).find(text) != std::string::npos) return true;
  return false;
}

TEST_F(Help, F1ShowsTheFieldsTopicInAFrameUntilAKey) {
  std::string code;
  WindowDef d{.rows = 5, .cols = 30, .row = 1, .col = 1, .help = "VENMENU"};
  d.fields = {entry(2, 2, "@s8", code, {.help = "VEN1"}), entry(3, 2, "@s8", code)};
  OpenWindow w(d);
  keys("'AB' F1");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_TRUE(screenHas(backend.shown(), "Type the vendor code."))
      << testing_ui::dump(backend.shown());
  EXPECT_TRUE(screenHas(backend.shown(), "Up to eight letters or digits."));
  EXPECT_TRUE(screenHas(backend.shown(), "\xC9\xCD\xCD"));  // framed
  EXPECT_FALSE(backend.shown().cursorVisible());
  EXPECT_EQ(ui().depth(), 1);  // the help window went with the unwinding

  // The key after the help only closes it; input goes on where it was.
  ui().reset();
  OpenWindow w2(d);
  // Shift-F1 opens the help as F1 does. The first Enter is spent on closing it, 'C' then lands
  // after "AB", and only the second Enter completes the field.
  keys("'AB' Shift-F1 Enter 'C' Enter");
  ui().accept();
  EXPECT_EQ(ui().value(1), "ABC     ");
  EXPECT_EQ(ui().keyCode(), key::Enter);
  EXPECT_FALSE(screenHas(screen(), "Type the vendor code."));
  // A field without a topic shows the window's; F1 is help even when F keys are alerts.
  ui().alert(key::F1, key::F(12));
  keys("F1");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_TRUE(screenHas(backend.shown(), "The main menu."));
}

TEST_F(Help, MissingTopicSaysSo) {
  WindowDef d{.rows = 3, .cols = 30, .row = 1, .col = 1, .help = "NOSUCH"};
  d.fields = {pause(1, 1)};
  OpenWindow w(d);
  keys("F1");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_TRUE(screenHas(backend.shown(), "There is no help for this place."));
}

// A missing help file says where it was looked for, instead of "no help for this place".
TEST_F(Help, MissingFileSaysWhere) {
  // SetUp has already named the file to the help, so the message expected below also shows that
  // the file is looked for when help is asked for.
  std::filesystem::remove(dir / "UITEST.HLP");
  WindowDef d{.rows = 3, .cols = 30, .row = 1, .col = 1, .help = "VENMENU"};
  d.fields = {pause(1, 1)};
  OpenWindow w(d);
  keys("F1");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  const std::string where = "UITEST.HLP not found in " + dir.string();
  // The message has to fit on one row to be found by screenHas. A long temporary path stops the
  // test here, with the length as the reason.
  ASSERT_LE(where.size(), 76u);
  EXPECT_TRUE(screenHas(backend.shown(), where)) << where;
  EXPECT_FALSE(screenHas(backend.shown(), "There is no help for this place."));
}

TEST(Script, ParsesKeysTextAndWaits) {
  // Covers each notation: quoted text gives one key per character and a doubled quote a single
  // one, codes may be hexadecimal or decimal (280 is 0x0118), and names ignore case, as in
  // ctrl-f2.
  const auto steps = parseScript(
      "Down 'AB' F10 wait:1500 Ctrl-A Shift-F1 0x0101 280 '''' Space "
      "Shift-Tab Alt-F3 ctrl-f2 Ctrl-Enter Ctrl-Esc");
  std::vector<KeyCode> ks;
  std::int64_t waited = 0;
  for (const auto& s : steps) {
    if (s.isWait) waited += s.ms;
    else ks.push_back(s.key);
  }
  EXPECT_EQ(waited, 1500);
  EXPECT_EQ(
      ks, (std::vector<KeyCode>{key::Down, 'A', 'B', key::F10, 0x0241, 0x0E01, 0x0101, 0x0118, '\'',
                                ' ', key::ShiftTab, 0x0C03, 0x0A02, key::CtrlEnter, key::CtrlEsc}));
  EXPECT_THROW(parseScript("Enter Bogus"), std::invalid_argument);
  EXPECT_THROW(parseScript("'open"), std::invalid_argument);
  EXPECT_THROW(parseScript("wait:x"), std::invalid_argument);
}

TEST(Script, WaitsMoveTheClockAndTheEndThrows) {
  HeadlessBackend b("wait:300 'k'");
  EXPECT_FALSE(b.keyWaiting());
  // The limit runs out first: 100 of the 300 ms pass and no key is returned. The next call, with
  // -1 for no limit, passes the remaining 200 and gets the 'k'.
  EXPECT_EQ(b.waitKey(std::chrono::milliseconds(100)), std::nullopt);
  EXPECT_EQ(b.nowMs(), 100);
  EXPECT_EQ(b.waitKey(std::chrono::milliseconds(-1)), std::optional<KeyCode>('k'));
  EXPECT_EQ(b.nowMs(), 300);
  EXPECT_THROW(b.waitKey(std::chrono::milliseconds(-1)), ScriptEnded);
}

TEST(Services, WithoutBackendInputIsAnError) {
  ui().setBackend(nullptr);
  ui().reset();
  EXPECT_THROW(ui().ask(), std::logic_error);
  WindowDef d{.rows = 1, .cols = 1};
  d.fields = {pause(1, 1)};
  // Opening a window works without a backend; only waiting for a key needs one, and it fails with
  // logic_error instead of ScriptEnded.
  OpenWindow w(d);
  EXPECT_THROW(ui().accept(), std::logic_error);
}

}  // namespace

namespace {

class Hidden : public HeadlessUi {};

// Three entries, the middle one hidden: blanked on screen and passed over both ways; shown
// again, input stops there.
TEST_F(Hidden, HiddenFieldsArePassedOverAndBlanked) {
  std::string a = "AAA", b = "BBB", c = "CCC";
  WindowDef def{.rows = 5, .cols = 20, .row = 1, .col = 1, .attr = 0x17};
  def.fields = {entry(2, 2, "@s3", a), entry(3, 2, "@s3", b), entry(4, 2, "@s3", c)};
  OpenWindow w(def);
  EXPECT_EQ(screen().text(3, 2, 3), "BBB");
  ui().hide(2);
  EXPECT_TRUE(ui().hidden(2));
  EXPECT_EQ(screen().text(3, 2, 3), "   ");
  EXPECT_EQ(screen().at(3, 2).attr, 0x17);
  // Enter completes field 1 and input passes to 3; Up there goes back to 1, where the second Enter
  // is taken.
  keys("Enter Up Enter");
  ui().select(1);
  ui().accept();
  EXPECT_EQ(ui().field(), 1);
  ui().accept();  // Up on the third goes back past the hidden one
  EXPECT_EQ(ui().field(), 3);
  EXPECT_EQ(ui().keyCode(), key::Up);
  ui().accept();
  EXPECT_EQ(ui().field(), 1);
  ui().unhide(2);
  EXPECT_EQ(screen().text(3, 2, 3), "BBB");
  // Field 1 was completed while field 2 was still hidden, yet input now stops on 2: which fields
  // to pass over is settled by the next ACCEPT, not when the previous one ended.
  keys("Enter");
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
}

}  // namespace
