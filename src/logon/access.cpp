#include "logon/access.h"

#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"

namespace vend {

std::uint8_t CHKPASS_(std::int32_t accessCode, std::optional<std::string> message) {
  if (LOGON_ENABLED() == 0 || accessCode == 0 || USER_NO == -1) return 1;
  // The access file is read here once the logon files can be opened (the logon issue);
  // until then no code but 0 can be granted.
  if (SHOW_DENIED) {
    if (!message) PAUSEMSG_(ACCESS_DENIED);
    else if (message->find_first_not_of(' ') != std::string::npos) PAUSEMSG_(*message);
  }
  return 0;
}

std::int32_t PASS_(int job) {
  switch (job) {
    case 1:
      if (LOGON_ENABLED() == 0) return 1;
      // The logon dialog, with the user file and the pass keys, lands with the logon
      // issue. Without it nobody can be logged on, so the program does not start.
      PAUSEMSG_("LOGON_ENABLED is set, but this version has no logon dialog yet", MESSAGE_ALIGN,
                PAUSE_BEEP, PAUSE_FG, PAUSE_BG);
      GODOS(1);
    case 2:
      return 0;  // no pass key is created while there is no logon
    case 3:
      return 1;  // there is no current pass key to delete
    default:
      PAUSEMSG_("Invalid \"Job\" parameter in call to Pass_()");
      GODOS(1);
  }
}

}  // namespace vend
