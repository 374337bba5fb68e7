// The idle status line, the extra keys, the menu alert set and the hot stop.
#include <gtest/gtest.h>

#include <string>

#include "data/settings.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "idle/idle.h"
#include "runtime/base/memory.h"
#include "runtime/screen/picture.h"
#include "support/frame_fixture.h"
#include "support/golden_screen.h"

using namespace rt;
using testing_frame::FrameTest;

namespace {

class Status : public FrameTest {
 protected:
  void TearDown() override {
    fixClock(0, 0);
    vend::setStatusExtra("");
    memory::release(extraHeld);
    FrameTest::TearDown();
  }
  void holdMemory(std::int64_t bytes) {
    memory::hold(bytes);
    extraHeld += bytes;
  }
  // The free-memory item as it must read now.
  static std::string memoryItem() {
    const std::int64_t units = memory::freeBytes() / 1024;
    std::string digits = std::to_string(units);
    return " " + std::string(3 - digits.size(), ' ') + digits + "K Free ";
  }
  std::int64_t extraHeld = 0;
};

long hundredths(int h, int m) { return (h * 3600L + m * 60L) * 100L + 1; }

TEST_F(Status, ShippedSettingsShowOnlyTheFreeMemoryAtRow25Column68) {
  scribble();
  const Screen before = screen();
  vend::CLOCK_();
  EXPECT_EQ(at(25, 68, 11), memoryItem());
  for (int c = 68; c <= 78; ++c) EXPECT_EQ(attr(screen(), 25, c), 0x5F) << c;
  // Nothing else is touched: not the cells around it, not the date, time or extra places.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (r != 25 || c < 68 || c > 78) {
        ASSERT_EQ(screen().at(r, c), before.at(r, c)) << r << "," << c;
      }
}

TEST_F(Status, FreeMemoryFigureHasThreePlacesWithLeadingZerosBlank) {
  struct Case {
    std::int64_t freeKiB;
    const char* item;
  };
  for (const Case c : {Case{640, " 640K Free "}, Case{99, "  99K Free "}, Case{5, "   5K Free "},
                       Case{0, "   0K Free "}}) {
    const std::int64_t want = memory::kBudget - c.freeKiB * 1024;
    holdMemory(want - memory::held());
    ASSERT_EQ(memory::freeBytes(), c.freeKiB * 1024);
    vend::CLOCK_();
    EXPECT_EQ(at(25, 68, 11), c.item);
  }
  EXPECT_EQ(vend::statusMemory(), "  0K Free");
}

TEST_F(Status, EveryItemAtItsPlaceWhenSwitchedOn) {
  fixClock(dayNumber(2025, 3, 7), hundredths(9, 5));
  vend::setStatusExtra("INS");
  vend::SHOW_DATE = vend::SHOW_TIME = vend::SHOW_EXTRA = 1;
  vend::CLOCK_();
  // The date and the time (the hours' tens digit blank) on row 1, the extra item and the
  // free memory on row 25, each in white on magenta with a blank either side.
  testing_golden::expectScreen(screen());
  EXPECT_EQ(at(25, 68, 11), memoryItem());
  // The colours set for the items do not stay behind.
  EXPECT_FALSE(ui().currentColor().has_value());

  struct Case {
    int h, m;
    const char* shown;
  };
  for (const Case c : {Case{13, 30, " 1:30PM"}, Case{12, 0, "12:00PM"}, Case{0, 15, "12:15AM"},
                       Case{23, 59, "11:59PM"}}) {
    fixClock(dayNumber(2025, 12, 31), hundredths(c.h, c.m));
    EXPECT_EQ(vend::statusTime(), c.shown) << c.h << ":" << c.m;
  }
  EXPECT_EQ(vend::statusDate(), "12/31/25");
}

TEST_F(Status, IdleRefreshesOncePerSecondWhileWaiting) {
  ui().setIdle(vend::IDLE_, std::chrono::seconds(1));
  // Before a second has passed the idle procedure has not run.
  keys("wait:999 'a'");
  ui().ask();
  EXPECT_EQ(at(25, 68, 11), std::string(11, ' '));
  keys("wait:2 'b'");
  ui().ask();
  const std::string first = memoryItem();
  EXPECT_EQ(at(25, 68, 11), first);
  // Less memory: the figure follows at the next second, not before.
  holdMemory(100 * 1024);
  keys("wait:998 'c'");
  ui().ask();
  EXPECT_EQ(at(25, 68, 11), first);
  keys("wait:3 'd'");
  ui().ask();
  EXPECT_EQ(at(25, 68, 11), memoryItem());
  EXPECT_NE(memoryItem(), first);
}

TEST_F(Status, NotRefreshedWhilePauseMessageWaits) {
  ui().setIdle(vend::IDLE_, std::chrono::seconds(1));
  keys("wait:2500 'x'");
  vend::PAUSEMSG_("Printing stopped");
  // The grid as shown during the wait, after two idle seconds: the message line alone.
  EXPECT_EQ(text(shown(), 25, 1, 80), vend::alignText("Printing stopped", 80, "C"));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr(shown(), 25, c), 0x70) << c;
  EXPECT_EQ(vend::SHOW_MEMORY, 1);
  EXPECT_EQ(vend::SHOW_DATE, 0);
  // Afterwards the idle procedure shows the figure again.
  keys("wait:1001 'y'");
  ui().ask();
  EXPECT_EQ(at(25, 68, 11), memoryItem());
}

TEST_F(Status, PauseMessageRestoresEveryShowSetting) {
  vend::SHOW_DATE = 1;
  vend::SHOW_TIME = 0;
  vend::SHOW_EXTRA = 1;
  vend::SHOW_MEMORY = 0;
  int seen = -1;
  ui().setIdle(
      [&] { seen = vend::SHOW_DATE + vend::SHOW_TIME + vend::SHOW_EXTRA + vend::SHOW_MEMORY; },
      std::chrono::seconds(1));
  keys("wait:1500 Enter");
  vend::PAUSEMSG_("x");
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(vend::SHOW_DATE, 1);
  EXPECT_EQ(vend::SHOW_TIME, 0);
  EXPECT_EQ(vend::SHOW_EXTRA, 1);
  EXPECT_EQ(vend::SHOW_MEMORY, 0);
}

TEST_F(Status, ExtraKeysRedirectAndASecondCallReplacesThem) {
  vend::EXTRAKEYS_(vend::EXTRA_SAVE_KEY, vend::EXTRA_EXIT_KEY, vend::EXTRA_ESC_KEY);
  EXPECT_EQ(ui().aliased(key::CtrlEnter), vend::SAVE_KEY);
  EXPECT_EQ(ui().aliased(key::F2), vend::EXIT_KEY);
  EXPECT_EQ(ui().aliased(key::CtrlEsc), key::Esc);
  EXPECT_EQ(vend::ALIASED_KEYS, (std::array<KeyCode, 3>{key::CtrlEnter, key::F2, key::CtrlEsc}));
  keys("Ctrl-Enter F2 Ctrl-Esc");
  EXPECT_EQ(ui().ask(), key::F10);
  EXPECT_EQ(ui().ask(), key::Esc);
  EXPECT_EQ(ui().ask(), key::Esc);

  // 0 in a position restores that position's key and redirects nothing; positions left
  // out stay as they were.
  vend::EXTRAKEYS_(0);
  EXPECT_EQ(ui().aliased(key::CtrlEnter), key::CtrlEnter);
  EXPECT_EQ(ui().aliased(key::F2), key::Esc);
  EXPECT_EQ(vend::ALIASED_KEYS, (std::array<KeyCode, 3>{0, key::F2, key::CtrlEsc}));

  // A new key in a position gives the old one its own code back.
  vend::EXTRAKEYS_(std::nullopt, key::alt('Q'));
  EXPECT_EQ(ui().aliased(key::F2), key::F2);
  EXPECT_EQ(ui().aliased(key::alt('Q')), key::Esc);
  EXPECT_EQ(ui().aliased(key::CtrlEsc), key::Esc);
  keys("Ctrl-Enter F2 Alt-Q");
  EXPECT_EQ(ui().ask(), key::CtrlEnter);
  EXPECT_EQ(ui().ask(), key::F2);
  EXPECT_EQ(ui().ask(), key::Esc);
}

TEST_F(Status, MenuAlertKeys) {
  const KeyCode alerts[] = {258,
                            260,
                            263,
                            264,
                            267,
                            270,
                            271,
                            272,
                            273,
                            274,
                            275,
                            277,
                            280,
                            key::ctrl('A'),
                            key::alt('X'),
                            key::F10,
                            key::shiftF(12),
                            3596};
  const KeyCode ordinary[] = {'A',       ' ',     254,      key::Esc,  key::Enter,    key::Tab,
                              key::Home, key::Up, key::End, key::Down, key::ShiftTab, 3597};
  vend::MENUALERT_();
  for (KeyCode k : alerts) EXPECT_TRUE(ui().isAlert(k)) << k;
  for (KeyCode k : ordinary) EXPECT_FALSE(ui().isAlert(k)) << k;
  EXPECT_FALSE(ui().isAlert(key::Left));
  EXPECT_FALSE(ui().isAlert(key::Right));
  vend::MENUALERT_(1);
  for (KeyCode k : alerts) EXPECT_TRUE(ui().isAlert(k)) << k;
  for (KeyCode k : ordinary) EXPECT_FALSE(ui().isAlert(k)) << k;
  EXPECT_TRUE(ui().isAlert(key::Left));
  EXPECT_TRUE(ui().isAlert(key::Right));
  // A second call starts from a clear set.
  ui().alert('A');
  vend::MENUALERT_();
  EXPECT_FALSE(ui().isAlert('A'));
  EXPECT_FALSE(ui().isAlert(key::Left));
}

TEST_F(Status, HotStopSendsInputToThePendingStopOnce) {
  WindowDef d{.rows = 3, .cols = 10, .attr = 0x1F};
  d.fields = {stop(1, 1), stop(1, 2), stop(1, 3)};
  OpenWindow w(d);
  vend::HOTSTOP_();
  EXPECT_EQ(ui().nextField(), 1);
  vend::HOT_STOP_FIELD = 3;
  vend::HOTSTOP_();
  EXPECT_EQ(ui().nextField(), 3);
  EXPECT_EQ(vend::HOT_STOP_FIELD, 0);
  ui().accept();
  EXPECT_EQ(ui().field(), 3);
}

}  // namespace
