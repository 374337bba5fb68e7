// The report menu REPORT (module VEND05): "Vendor List" runs the vendor-list tag list
// POINTER1, "Mailing Labels" the label tag list POINTER2. Driven like the main menu.
#pragma once
#include <string>

#include "runtime/screen/window.h"

namespace vend {

void REPORT();

// The menu's window: 12 x 25 in cyan on blue, placed by the screen services, help topic
// "VENREPOR"; two invisible stops, then the menu of the two items (its value in `choice`).
rt::WindowDef reportMenuDef(std::string& choice);

}  // namespace vend
