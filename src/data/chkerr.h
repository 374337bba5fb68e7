// The error check that every file step whose failure is not handled on the spot goes
// through, and the error log it keeps.
//
// CHKERR(location) does nothing while the current error code is 0. Otherwise it appends a
// line to "ERROR.LOG" in the current directory, shows the full-screen error box with the
// error text and the location, beeps, waits for a key and ends the program with exit
// code 1. It never returns then.
//
// A line of the log is 70 bytes before the line end:
//   0   8  date, mm/dd/yy
//   8   5  time, h:mm with the hours' tens digit blank when 0
//   13  2  the error code as a 16-bit little-endian word
//   15 40  the error text, blank-padded
//   55 15  the location, cut to 15 characters
// written like every text line: trailing blanks left off, then CR LF.
#pragma once
#include <string>
#include <string_view>

namespace vend {

// CHKERR: the location is the module name, a slash and the line ("VEND11/454").
void CHKERR(std::string_view location);

// CHKERRSAVE_: appends one line to "ERROR.LOG" (creating it when there is none). Returns
// false when the log could be neither opened nor created, or the line not written; the
// error code then says why.
bool CHKERRSAVE_(std::string_view location, int code, std::string_view text);

// The log line CHKERRSAVE_ writes for this day number and clock time (hundredths since
// midnight plus 1), without the line end and with trailing blanks left off.
std::string errorLogLine(long day, long time, std::string_view location, int code,
                         std::string_view text);

}  // namespace vend
