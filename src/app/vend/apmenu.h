// The main menu: "Update Vendors" runs the vendor table, "Reports" the report menu.
#pragma once
#include <functional>
#include <string>

#include "runtime/screen/window.h"

namespace vend {

// The main menu. Returns when the user leaves it (EXIT_KEY, or F2 and Ctrl-Esc acting as
// it), or at once when the access check refuses it. Its window stays open while a chosen
// procedure runs and closes when the menu returns.
void APMENU();

// The menu's window: 15 x 27, placed by the screen services, help topic "VENMENU". Input
// stops: two invisible stops, then the menu of the two items (its value in `choice`).
rt::WindowDef mainMenuDef(std::string& choice);

// The procedures the two items run: VENDOR and REPORT. Tests put their own in to see what
// the menu runs and when.
struct MainMenuItems {
  std::function<void()> updateVendors;
  std::function<void()> reports;
};
MainMenuItems& mainMenuItems();
void restoreMainMenuItems();  // back to VENDOR and REPORT

}  // namespace vend
