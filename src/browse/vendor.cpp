#include "browse/vendor.h"

namespace vend {

// Returns at once until the vendor table is built (the vendor table issue replaces this).
void VENDOR() {}

}  // namespace vend
