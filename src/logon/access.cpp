/*
 * Decides whether the current user may use what an access code guards; the logon switch, code 0
 * and the supervisor are settled before userHasAccess reads the access file.
 */
#include "logon/access.h"

#include "data/settings.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "logon/pass.h"

namespace vend {

std::uint8_t CHKPASS_(std::int32_t accessCode, std::optional<std::string> message) {
  if (LOGON_ENABLED() == 0 || accessCode == 0 || USER_NO == -1) return 1;
  if (userHasAccess(USER_NO, accessCode, ACCESS_BY_LEVEL)) return 1;
  if (SHOW_DENIED) {
    if (!message) PAUSEMSG_(ACCESS_DENIED);
    else if (message->find_first_not_of(' ') != std::string::npos) PAUSEMSG_(*message);
  }
  return 0;
}

}  // namespace vend
