/*
 * Most of the variables go back to zero or empty; STARTUP and SHOW_MEMORY become 1, and
 * TAG_SHARE_MODE and TAGGED_ONLY a single blank.
 */
#include "doubles/globals_reset.h"

namespace vend {

void resetGlobals() {
  ACTION = action::Done;
  MESSAGE.clear();
  ADVANCE = 0;
  STARTUP = 1;
  TAG_SHARE_MODE.assign(1, ' ');
  ALIASED_KEYS = {0, 0, 0};
  HOT_STOP_FIELD = 0;
  SHOW_DATE = 0;
  SHOW_TIME = 0;
  SHOW_EXTRA = 0;
  SHOW_MEMORY = 1;
  USER_NO = 0;
  USER_NAME.clear();
  MEM_DEVICE.clear();
  REPORT_LINE = 0;
  REPORT_PAGE = 0;
  TAGGED_ONLY.assign(1, ' ');
  PRINTER_NAME.clear();
  PRINTER_PORT.clear();
}

}  // namespace vend
