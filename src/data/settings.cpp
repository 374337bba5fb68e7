#include "data/settings.h"

#include "runtime/base/config.h"

namespace vend {

std::string SHARE_MODE() { return rt::config::text("SHARE_MODE", "M"); }
int LOGON_ENABLED() { return static_cast<int>(rt::config::number("LOGON_ENABLED", 0)); }
std::string MASTER_NAME() { return rt::config::text("MASTER_NAME", "Quarlen"); }
std::string SUPERVISOR_PASSWORD() { return rt::config::text("SUPERVISOR_PASSWORD", ""); }
std::string OWNER_PASSWORD() { return rt::config::text("OWNER_PASSWORD", "QUARLEN"); }
int ESC_DELAY_MS() { return static_cast<int>(rt::config::number("ESC_DELAY", 25)); }
int BLINK_AS_BRIGHT() { return static_cast<int>(rt::config::number("BLINK_AS_BRIGHT", 1)); }

}  // namespace vend
