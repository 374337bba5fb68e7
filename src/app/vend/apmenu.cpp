/*
 * Builds the main menu's window and hands it to runMenu, which calls back with the number of the
 * chosen item. The callback looks the procedure up in one shared table at that moment, so a
 * replacement put in while the menu is up counts from the next choice.
 */
#include "app/vend/apmenu.h"

#include <algorithm>
#include <optional>

#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/palette.h"
#include "idle/idle.h"
#include "logon/access.h"
#include "menu/menu.h"
#include "reports/reportmenu.h"
#include "runtime/screen/ui.h"
#include "vendors/vendor_table.h"

namespace vend {

MainMenuItems& mainMenuItems() {
  static MainMenuItems items{VENDOR, REPORT};
  return items;
}

void restoreMainMenuItems() { mainMenuItems() = MainMenuItems{VENDOR, REPORT}; }

// The menu field is bound to `choice`, so the caller's string must live as long as the window is
// in use, as APMENU's local does.
rt::WindowDef mainMenuDef(std::string& choice) {
  rt::WindowDef d;
  d.rows = 15;
  d.cols = 27;
  d.attr = palette::BlueWindow;
  d.help = "VENMENU";
  d.areas = {rt::Area::paint(2, 2, 1, 25, palette::on(palette::White, palette::Red))};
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
  // Rows 1, 3, 13 and 15 are left out because their box runs already carry both ends: 1 + 25 + 1
  // characters fill the 27 columns.
  for (int row : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}) {
    d.texts.push_back({row, 1, side, std::nullopt});
    d.texts.push_back({row, 27, side, std::nullopt});
  }
  d.fields = {rt::stop(14, 23), rt::stop(14, 23),
              rt::menuField(rt::Var(choice), {{6, 7, "Update Vendors"}, {9, 10, "Reports"}})};
  return d;
}

void APMENU() {
  std::string choice;
  runMenu(
      mainMenuDef(choice),
      [](int item) {
        // An empty std::function would throw when called, so an item without a procedure does
        // nothing.
        if (item == 1 && mainMenuItems().updateVendors) mainMenuItems().updateVendors();
        if (item == 2 && mainMenuItems().reports) mainMenuItems().reports();
      },
      MENU_ACCESS);
}

}  // namespace vend
