/*
 * Runs the main menu: two input stops and a menu field in one window, starting procedures from a
 * replaceable pair of handlers. Each round of the loop puts ACTION back, settles where input
 * starts, sets the alert keys for that stop, accepts one input and then decides by key and field.
 * ADVANCE carries over between rounds, so a branch that sets it to 1 lets the next round move on.
 */
#include "frame/main/apmenu.h"

#include <algorithm>
#include <optional>

#include "browse/helpers.h"
#include "browse/screens/vendor_table.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/idle.h"
#include "logon/access.h"
#include "reports/menu/report.h"
#include "runtime/screen/ui.h"

namespace vend {

// Handed out by reference so that callers can replace a handler; an empty one makes its menu item
// do nothing.
MainMenuItems& mainMenuItems() {
  static MainMenuItems items{VENDOR, REPORT};
  return items;
}

void restoreMainMenuItems() { mainMenuItems() = MainMenuItems{VENDOR, REPORT}; }

rt::WindowDef mainMenuDef(std::string& choice) {
  rt::WindowDef d;
  d.rows = 15;
  d.cols = 27;
  d.attr = 0x1F;
  d.help = "VENMENU";
  d.areas = {rt::Area::paint(2, 2, 1, 25, 0x4F)};
  d.texts = {
      {1, 1, rt::boxRun(0xC9, 0xCD, 25, 0xBB), std::nullopt},
      {3, 1, rt::boxRun(0xCC, 0xCD, 25, 0xB9), std::nullopt},
      {13, 1, rt::boxRun(0xBA, 0xC4, 25, 0xBA), std::nullopt},
      {15, 1, rt::boxRun(0xC8, 0xCD, 25, 0xBC), std::nullopt},
      {2, 5, "Vendor Maintenance", std::nullopt},
      {14, 4, "\x18", std::nullopt},
      {14, 6, "\x19", std::nullopt},
      {14, 8, "Enter to Select", std::nullopt},
  };
  const std::string side = "\xBA";
  // Rows 1, 3, 13 and 15 are left out because their box runs already carry both edge characters.
  for (int row : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}) {
    d.texts.push_back({row, 1, side, std::nullopt});
    d.texts.push_back({row, 27, side, std::nullopt});
  }
  d.fields = {rt::stop(14, 23), rt::stop(14, 23),
              rt::menuField(rt::Var(choice), {{6, 7, "Update Vendors"}, {9, 10, "Reports"}})};
  return d;
}

void APMENU() {
  constexpr int kMenu = 3;
  rt::Ui& ui = rt::ui();
  std::string choice;
  std::optional<rt::OpenWindow> win;
  win.emplace(mainMenuDef(choice));
  ui.hideCursor();
  ADVANCE = 1;
  // Taken before the loop, since a chosen procedure may change ACTION and each round must start
  // from the caller's value, or from 0 with MENU_CLEAR_ACTION.
  std::int16_t saved = ACTION;
  if (!CHKPASS_(MENU_ACCESS)) return;
  if (MENU_CLEAR_ACTION) saved = 0;

  for (;;) {
    ACTION = saved;
    // Input that may not advance stays on the stop where the last input ended. This is
    // settled first, so that the alert keys are those of the stop input really starts on.
    const int last = ui.field();
    // With three fields and the last input on 3, the next would be 1 and is turned back to 3; a
    // next field that is not the natural successor is left alone.
    if (ADVANCE == 0 && last > 0 && ui.nextField() == (last == ui.fieldCount() ? 1 : last + 1))
      ui.select(last);
    if (ui.nextField() == 1 || ui.nextField() == 2) FORMALERT_(MENU_STOP_UP, MENU_STOP_TAB);
    else MENUALERT_();
    HOTSTOP_();

    ui.accept();
    ADVANCE = 0;
    const int at = ui.field();
    ui.update(at);
    const rt::KeyCode k = ui.keyCode();

    if (k == EXIT_KEY) {
      if (MENU_EXIT_LEAVES) return;
      ui.select(at);
      continue;
    }
    if (k == rt::key::Up || k == rt::key::ShiftTab) {
      ui.select(std::max(at - 1, 1));
      CLRKCD();
      continue;
    }
    if (k == SAVE_KEY) {
      if (at != kMenu) {
        ui.update();
        ui.select(at);
        ui.markComplete();
        continue;
      }
      // Without MENU_SAVE_LEAVES the save key falls through and runs the highlighted item.
      if (MENU_SAVE_LEAVES) {
        ACTION = action::Done;
        return;
      }
    } else if (k == rt::key::Enter || k == rt::key::Down || k == rt::key::Tab || k == 0) {
      ADVANCE = 1;
    }

    if (at == 1) {
      if (k == rt::key::Esc && MENU_EXIT_LEAVES) return;
      ADVANCE = 1;
      CLRKCD();
      continue;
    }
    if (at == 2) {
      if (k == rt::key::Esc) ui.select(1);
      else ADVANCE = 1;
      continue;
    }
    // The menu: run the highlighted item.
    const int item = ui.choice(kMenu);
    // The item is read first, while the window holding the highlight is still open; the procedure
    // then runs with the menu closed.
    if (MENU_RUN_AND_LEAVE) win.reset();
    if (item == 1 && mainMenuItems().updateVendors) mainMenuItems().updateVendors();
    if (item == 2 && mainMenuItems().reports) mainMenuItems().reports();
    if (MENU_RUN_AND_LEAVE) return;
    ui.hideCursor();  // the chosen procedure may have left the cursor shown
  }
}

}  // namespace vend
