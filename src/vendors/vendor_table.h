// The vendor table VENDOR (module VEND11): the vendors by code with a locator, a detail
// pane of the highlighted vendor, and add, change, copy and delete through the vendor form.
// The main menu's "Update Vendors" runs it.
#pragma once
#include <functional>

#include "browse/table.h"
#include "runtime/screen/window.h"

namespace vend {

// The vendor table.
void VENDOR();

// Its screen: the whole screen, a blue box on black with the list of codes, the locator,
// the billing-address box, phone and fax, and the legend. Help topic "VENDTBL".
rt::WindowDef vendorTableDef();

// Its descriptor for the browse table.
TableDef vendorTable();

// The update form the table calls with ACTION 1, 2 or 3 and the vendor in the VEN buffer,
// which sets ACTION to 0 when it wrote the record: the vendor form VENDOR_UPD. Tests put
// their own in. Empty: no form, so no request is ever completed (and an empty table is
// left at once).
std::function<void()>& vendorForm();

}  // namespace vend
