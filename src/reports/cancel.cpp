/*
 * Appends the cancel banner to the report's output, checking each line under its own location.
 */
#include "internal/cancel.h"

#include <array>

#include "data/chkerr.h"
#include "frame/globals.h"
#include "reports/output.h"
#include "runtime/files/errors.h"

namespace vend {

void SHOWCANCEL_() {
  struct Line {
    const char* text;
    const char* location;
  };
  static constexpr std::array<Line, 4> kBanner{{
      {"**********************", "SHWCNCL_/28"},
      {"*  REPORT CANCELLED  *", "SHWCNCL_/29"},
      {"**********************", "SHWCNCL_/30"},
      {"", "SHWCNCL_/31"},
  }};
  // The "+" asks for appending, so what the report has already written stays ahead of the banner.
  auto out = openDevice("+" + deviceName(MEM_DEVICE).name);
  for (const Line& l : kBanner) {
    rt::clearError();
    // A failed write that left no error code gets one, so CHKERR sees the failure.
    if (out && !out->write(textLine(l.text)) && rt::errorCode() == 0)
      rt::setError(rt::err::AccessDenied);
    CHKERR(l.location);
  }
  if (out) out->close();
}

}  // namespace vend
