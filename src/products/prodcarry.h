// The products a vendor carries, PRODCARRY (module VEND02): a read-only list of the
// products whose distributor is the vendor on the vendor form (PRO:DISTRIBUTOR equal to
// VEN:NAME in all 35 characters), through the key PRO:VENCARY. The vendor form opens it
// with F5; the user scrolls and leaves with Esc. A vendor without products gets the window
// only for a moment: the list is left at once.
#pragma once

#include "browse/table.h"
#include "runtime/screen/window.h"

namespace vend {

void PRODCARRY();
rt::WindowDef prodcarryScreen();
TableDef prodcarryTable();

}  // namespace vend
