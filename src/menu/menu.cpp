#include "menu/menu.h"

#include <algorithm>
#include <optional>

#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "idle/helpers.h"
#include "idle/idle.h"
#include "logon/access.h"
#include "runtime/screen/ui.h"

namespace vend {

void runMenu(const rt::WindowDef& def, const std::function<void(int item)>& run,
             std::int32_t access) {
  constexpr int kMenu = 3;
  rt::Ui& ui = rt::ui();
  std::optional<rt::OpenWindow> win;
  win.emplace(def);
  ui.hideCursor();
  ADVANCE = 1;
  std::int16_t saved = ACTION;
  if (!CHKPASS_(access)) return;
  if (MENU_CLEAR_ACTION) saved = 0;

  for (;;) {
    ACTION = saved;
    // Input that may not advance stays on the stop where the last input ended. This is
    // settled first, so that the alert keys are those of the stop input really starts on.
    const int last = ui.field();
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
    if (MENU_RUN_AND_LEAVE) win.reset();
    run(item);
    if (MENU_RUN_AND_LEAVE) return;
    ui.hideCursor();  // the chosen procedure may have left the cursor shown
  }
}

}  // namespace vend
