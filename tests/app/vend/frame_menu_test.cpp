// The main menu: its cells and colours where the placement rule puts it, the bar, the items
// it runs, and the keys that leave it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/vend/apmenu.h"
#include "data/settings.h"
#include "frame/globals.h"
#include "idle/idle.h"
#include "support/golden_screen.h"
#include "support/main_menu_fixture.h"

using namespace rt;
using testing_frame::MainMenuTest;

namespace {

class MainMenu : public MainMenuTest {
 protected:
  // Records every item the menu runs, with ACTION and the open windows at that moment.
  void recordItems() {
    vend::mainMenuItems() = {[this] {
                               calls.push_back("vendor");
                               actions.push_back(vend::ACTION);
                               depths.push_back(ui().depth());
                               vend::ACTION =
                                   2;  // what a table leaves behind must not reach the next item
                             },
                             [this] {
                               calls.push_back("report");
                               actions.push_back(vend::ACTION);
                               depths.push_back(ui().depth());
                             }};
  }
  std::vector<std::string> calls;
  std::vector<int> actions, depths;
};

// The window is 15 x 27 and has no position: the first window is placed beside the
// initial area (row 1, column 1, width 0), so it stands at screen row 2, column 1.
TEST_F(MainMenu, CellsAndColoursAtTheDefaultPosition) {
  keys("wait:1 Esc");
  vend::APMENU();
  const Screen& s = shown();
  // The frame, the title in white on red, the items with the bar on the first, the legend,
  // and nothing beside or below it.
  testing_golden::expectScreen(s);
  EXPECT_FALSE(s.cursorVisible());
  // Closed again when the menu returns.
  EXPECT_EQ(ui().depth(), 0);
  EXPECT_EQ(text(screen(), 7, 7, 14), std::string(14, ' '));
}

TEST_F(MainMenu, UpAndDownMoveTheBar) {
  struct Case {
    const char* keys;
    int barRow;
  };
  for (const Case c : {Case{"Down", 9}, Case{"Down Down", 6}, Case{"Down Up", 6}, Case{"Up", 9},
                       Case{"End", 9}, Case{"Down Home", 6}}) {
    ui().reset();
    backend = HeadlessBackend();
    keys(c.keys);
    keys("wait:1 Esc");
    vend::APMENU();
    const int other = c.barRow == 6 ? 9 : 6;
    const int barCol = c.barRow == 6 ? 7 : 10, otherCol = c.barRow == 6 ? 10 : 7;
    EXPECT_EQ(attr(shown(), 1 + c.barRow, barCol), 0x70) << c.keys;
    EXPECT_EQ(attr(shown(), 1 + other, otherCol), 0x1F) << c.keys;
  }
}

TEST_F(MainMenu, EnterRunsTheHighlightedItemWithActionZeroAndTheMenuStillOpen) {
  recordItems();
  vend::ACTION = 3;  // the caller's ACTION: the menu runs its items with 0
  keys("Enter Down Enter Enter Esc");
  vend::APMENU();
  EXPECT_EQ(calls, (std::vector<std::string>{"vendor", "report", "report"}));
  EXPECT_EQ(actions, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(depths, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(ui().depth(), 0);
}

TEST_F(MainMenu, AnAlertKeyRunsTheHighlightedItemAndInputStaysOnTheMenu) {
  recordItems();
  // PgDn and F10 are alert keys of the menu; Up afterwards still moves the bar (the menu's
  // own alert set is back), so the second Enter runs the other item.
  keys("PgDn F10 Up Enter Esc");
  vend::APMENU();
  EXPECT_EQ(calls, (std::vector<std::string>{"vendor", "vendor", "report"}));
}

TEST_F(MainMenu, LeftAndRightMoveTheBarAndAreNoAlerts) {
  recordItems();
  keys("Right Enter Esc");
  vend::APMENU();
  EXPECT_EQ(calls, (std::vector<std::string>{"report"}));
}

class LeavingKeys : public MainMenu, public ::testing::WithParamInterface<const char*> {};

TEST_P(LeavingKeys, EndTheMenuThroughTheExtraKeys) {
  recordItems();
  vend::EXTRAKEYS_(vend::EXTRA_SAVE_KEY, vend::EXTRA_EXIT_KEY, vend::EXTRA_ESC_KEY);
  keys(GetParam());
  vend::APMENU();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ui().depth(), 0);
  EXPECT_EQ(backend.stepsLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, LeavingKeys,
                         ::testing::Values("Esc", "F2", "Ctrl-Esc", "Down Esc", "Down F2"));

TEST_F(MainMenu, WithoutTheExtraKeysF2IsAnAlertThatRunsTheItem) {
  recordItems();
  keys("F2 Ctrl-Esc Esc");
  vend::APMENU();
  EXPECT_EQ(calls, (std::vector<std::string>{"vendor", "vendor"}));
}

TEST_F(MainMenu, CtrlEnterActsAsF10AndRunsTheItem) {
  recordItems();
  vend::EXTRAKEYS_(vend::EXTRA_SAVE_KEY, vend::EXTRA_EXIT_KEY, vend::EXTRA_ESC_KEY);
  keys("Down Ctrl-Enter Esc");
  vend::APMENU();
  EXPECT_EQ(calls, (std::vector<std::string>{"report"}));
}

TEST_F(MainMenu, TheReportsItemOpensTheReportMenuOverTheMainMenu) {
  keys("Down Enter");
  EXPECT_THROW(vend::APMENU(), rt::ScriptEnded);
  bool found = false;
  for (int r = 1; r <= rt::kRows && !found; ++r)
    found = shown().text(r, 1, 80).find(" Report Choices") != std::string::npos;
  EXPECT_TRUE(found) << testing_ui::dump(shown());
  // Esc leaves the report menu, Esc the main menu.
  ui().reset();
  keys("Down Enter Esc Esc");
  vend::APMENU();
  EXPECT_EQ(backend.stepsLeft(), 0u);
  EXPECT_EQ(ui().depth(), 0);
}

TEST_F(MainMenu, F1ShowsHelpAndInputGoesOn) {
  recordItems();
  keys("F1 Esc Enter Esc");
  vend::APMENU();
  EXPECT_EQ(calls, (std::vector<std::string>{"vendor"}));
}

}  // namespace
