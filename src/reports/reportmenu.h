// The report menu REPORT (module VEND05): "Vendor List" runs the vendor-list tag list
// POINTER1, "Mailing Labels" the label tag list POINTER2. Driven like the main menu.
#pragma once
#include <string>

#include "runtime/screen/window.h"
#include "tagging/taglists.h"

namespace vend {

void REPORT();

// The tag selection lists in front of the vendor list and the mailing labels: POINTER1
// ("Vendor List Module", module VEND06, tag table 1, F5 runs CUSTLISTF) and POINTER2
// ("Mailing Label Module", module VEND08, tag table 2, F5 runs CUSTLISTL).
void POINTER1();
void POINTER2();
const TagList& vendorTagList();
const TagList& labelTagList();

// The menu's window: 12 x 25 in cyan on blue, placed by the screen services, help topic
// "VENREPOR"; two invisible stops, then the menu of the two items (its value in `choice`).
rt::WindowDef reportMenuDef(std::string& choice);

}  // namespace vend
