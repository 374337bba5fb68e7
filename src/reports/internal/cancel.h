// The cancel banner of a report the user stopped.
#pragma once

namespace vend {

// Appends the banner to the file or device MEM_DEVICE names (a leading "+" is no part of
// the name): three lines of a framed "REPORT CANCELLED" and an empty line, each written as
// a text line. A failed write goes to CHKERR.
void SHOWCANCEL_();

}  // namespace vend
