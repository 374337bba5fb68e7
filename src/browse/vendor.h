// The vendor table.
#pragma once

namespace vend {

// The vendor table: browse the vendors by code, add, change, copy and delete them.
// NOT YET BUILT: it returns at once. The vendor table issue fills it in.
void VENDOR();

}  // namespace vend
