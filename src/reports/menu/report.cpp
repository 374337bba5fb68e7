#include "reports/menu/report.h"

namespace vend {

// Returns at once until the report menu is built (the report menu issue replaces this).
void REPORT() {}

}  // namespace vend
