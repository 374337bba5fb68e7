// The report menu.
#pragma once

namespace vend {

// The report menu: the vendor list, the mailing labels and the terms code list.
// NOT YET BUILT: it returns at once. The report menu issue fills it in.
void REPORT();

}  // namespace vend
