// The table and form helpers: alert sets, the locator's type-ahead test, the empty-table
// hook, the action text and the "Save Changes?" box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/settings.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "idle/helpers.h"
#include "idle/idle.h"
#include "support/frame_fixture.h"
#include "support/golden_screen.h"

using namespace rt;
using testing_frame::FrameTest;

namespace {

using Helpers = FrameTest;

// Keys that are alerts on a form whatever the flags, and keys that stay with the editor.
const std::vector<KeyCode> kFormAlerts = {
    key::ShiftEsc,  key::ShiftEnter, key::ShiftBackspace, key::ShiftPadMinus, key::CtrlEsc,
    key::CtrlEnter, key::CtrlPrtSc,  key::ShiftTab,       key::CtrlPgUp,      key::CtrlPgDn,
    key::CtrlSpace, key::ctrl('-'),  key::ctrl('2'),      key::ctrl('6'),     key::ctrl('A'),
    key::ctrl('Z'), key::ctrl('['),  key::ctrl(']'),      key::alt('A'),      key::alt('='),
    key::F1,        key::F10,        key::ctrlF(5),       key::altF(12),      key::shiftF(12)};
const std::vector<KeyCode> kFormEditing = {'a',
                                           ' ',
                                           254,
                                           key::Esc,
                                           key::Enter,
                                           key::Backspace,
                                           key::Home,
                                           key::End,
                                           key::Left,
                                           key::Right,
                                           key::PgUp,
                                           key::PgDn,
                                           key::Ins,
                                           key::Del,
                                           key::Down,
                                           key::CtrlHome,
                                           key::CtrlLeft,
                                           key::CtrlRight,
                                           key::CtrlEnd,
                                           key::ShiftSpace,
                                           key::ctrl('\\'),
                                           key::PadStar,
                                           key::PadPlus,
                                           key::PadMinus,
                                           0x0E0D};

TEST_F(Helpers, FormAlertRanges) {
  struct Case {
    int up, tab;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    ui().alert('x');
    vend::FORMALERT_(c.up, c.tab);
    for (KeyCode k : kFormAlerts) EXPECT_TRUE(ui().isAlert(k)) << std::hex << k;
    for (KeyCode k : kFormEditing) EXPECT_FALSE(ui().isAlert(k)) << std::hex << k;
    EXPECT_FALSE(ui().isAlert('x'));  // the set was cleared first
    EXPECT_EQ(ui().isAlert(key::Up), c.up == 1);
    EXPECT_EQ(ui().isAlert(key::Tab), c.tab == 1);  // Shift-Tab is in the Shift range anyway
  }
}

TEST_F(Helpers, TableAlertRanges) {
  const std::vector<KeyCode> alerts = {key::Backspace, key::Tab,     key::PadStar,   key::PgUp,
                                       key::PadMinus,  key::Left,    key::Right,     key::PadPlus,
                                       key::PgDn,      key::Ins,     key::Del,       key::ShiftTab,
                                       key::CtrlHome,  key::CtrlEnd, key::CtrlSpace, key::ctrl('A'),
                                       key::alt('Z'),  key::F1,      key::shiftF(12)};
  const std::vector<KeyCode> ordinary = {'a',        'Z',       ' ',      254,   key::Esc,
                                         key::Enter, key::Home, key::End, 0x0E0D};
  for (int upDown : {0, 1}) {
    vend::TABLEALERT_(upDown);
    for (KeyCode k : alerts) EXPECT_TRUE(ui().isAlert(k)) << std::hex << k;
    for (KeyCode k : ordinary) EXPECT_FALSE(ui().isAlert(k)) << std::hex << k;
    EXPECT_EQ(ui().isAlert(key::Up), upDown == 1);
    EXPECT_EQ(ui().isAlert(key::Down), upDown == 1);
  }
}

TEST_F(Helpers, LocateBreakLooksAtTheWaitingKeyWithoutTakingIt) {
  struct Case {
    KeyCode waiting;
    bool armed;
    bool answer;
  };
  for (const Case c :
       {Case{'A', true, true}, Case{key::Backspace, true, true}, Case{' ', true, true},
        Case{254, true, true}, Case{key::Enter, true, false}, Case{key::Down, true, false},
        Case{key::Esc, true, false}, Case{key::ctrl('A'), true, false}, Case{'A', false, false},
        Case{key::Backspace, false, false}}) {
    ui().reset();
    backend = HeadlessBackend();
    backend.press(c.waiting);
    EXPECT_EQ(vend::LOCATEBREAK_(c.armed), c.answer) << c.waiting << " armed " << c.armed;
    EXPECT_EQ(ui().ask(), c.waiting);  // still there for the next input
  }
  // Nothing waiting.
  ui().reset();
  backend = HeadlessBackend();
  EXPECT_FALSE(vend::LOCATEBREAK_(true));
  // A key still on its way (time passes first) is not waiting yet.
  backend.add("wait:100 'A'");
  EXPECT_FALSE(vend::LOCATEBREAK_(true));
}

TEST_F(Helpers, AddIntoAnEmptyTable) {
  std::uint8_t exists = 1;
  EXPECT_TRUE(vend::CHKADDEMPTY_(vend::ASK_ADD_WHEN_EMPTY, exists));
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(backend.keysTaken(), 0);
  EXPECT_EQ(ui().depth(), 0);

  // Asking: yes lets the add go ahead; no leaves the table as an empty one.
  keys("wait:1 Enter");
  EXPECT_TRUE(vend::CHKADDEMPTY_(1, exists));
  EXPECT_EQ(text(shown(), 3, 3, 60), vend::alignText(vend::EMPTY_TABLE_QUESTION, 60, "C"));
  EXPECT_EQ(exists, 1);
  keys("Right Enter");
  EXPECT_FALSE(vend::CHKADDEMPTY_(1, exists));
  EXPECT_EQ(exists, 0);
}

TEST_F(Helpers, ActionMessageCentredInThirtyCharacters) {
  struct Case {
    int action;
    const char* text;
  };
  for (const Case c :
       {Case{1, "     Record will be Added     "}, Case{2, "    Record will be Changed    "},
        Case{3, "    Press Enter to Delete     "}, Case{4, "  Press <Enter> to Continue   "},
        Case{0, "                              "}, Case{5, "                              "},
        Case{-1, "                              "}}) {
    vend::ACTION = static_cast<std::int16_t>(c.action);
    const std::string got = vend::ACTIONMSG_();
    EXPECT_EQ(got, c.text) << c.action;
    EXPECT_EQ(got.size(), 30u);
  }
}

// ---- "Save Changes?" ---------------------------------------------------------------------

TEST_F(Helpers, SaveChangesBoxCellForCell) {
  scribble();
  const Screen under = screen();
  keys("wait:1 Enter");
  EXPECT_EQ(vend::ABORTEDITYN_(), "Y");
  const Screen& s = shown();
  // The double box with "Save Changes?", the three buttons of half blocks with "Yes"
  // highlighted, the shadow (grey on black over the characters underneath, on row 7 and
  // columns 37-38 of the window) and nothing changed outside the window.
  testing_golden::expectScreen(s, "", Rect{18, 22, 8, 40});
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_EQ(screen(), under);
}

TEST_F(Helpers, SaveChangesAnswers) {
  struct Case {
    const char* keys;
    const char* answer;
  };
  for (const Case c :
       {Case{"Enter", "Y"}, Case{"Right Enter", "N"}, Case{"Right Right Enter", ""},
        Case{"End Enter", ""}, Case{"Esc", ""}, Case{"F10", "Y"}, Case{"Right F10", "N"},
        Case{"End F10", ""}, Case{"'n' Enter", "N"}, Case{"'c' Enter", ""}, Case{"Left Enter", ""},
        Case{"PgDn Right Left Enter", "Y"}}) {
    ui().reset();
    backend = HeadlessBackend(c.keys);
    EXPECT_EQ(vend::ABORTEDITYN_(), c.answer) << c.keys;
    EXPECT_EQ(backend.stepsLeft(), 0u) << c.keys;
    EXPECT_EQ(ui().depth(), 0);
  }
  // The extra keys act as F10 and Esc here too.
  ui().reset();
  backend = HeadlessBackend("Right Ctrl-Enter F2 Ctrl-Esc");
  vend::EXTRAKEYS_(vend::EXTRA_SAVE_KEY, vend::EXTRA_EXIT_KEY, vend::EXTRA_ESC_KEY);
  EXPECT_EQ(vend::ABORTEDITYN_(), "N");
  EXPECT_EQ(vend::ABORTEDITYN_(), "");
  EXPECT_EQ(vend::ABORTEDITYN_(), "");
}

// For a delete the box starts on "No": a reflex Enter keeps the record.
TEST_F(Helpers, SaveChangesCanStartOnNo) {
  struct Case {
    const char* keys;
    const char* answer;
  };
  for (const Case c : {Case{"Enter", "N"}, Case{"F10", "N"}, Case{"Left Enter", "Y"},
                       Case{"Right Enter", ""}, Case{"Esc", ""}}) {
    ui().reset();
    backend = HeadlessBackend(std::string("wait:1 ") + c.keys);
    EXPECT_EQ(vend::ABORTEDITYN_(true), c.answer) << c.keys;
    if (std::string(c.keys) == "Enter")
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(shown().at(22, 37 + k).attr, 0x70) << k;  // "No" highlighted
        EXPECT_EQ(shown().at(22, 26 + k).attr, 0x1E) << k;
      }
  }
}

}  // namespace
