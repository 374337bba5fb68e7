// The DOS service routines: ending the program with an exit code, the command tail, and
// clearing the error code and the last key code.
#pragma once
#include <string>

namespace vend {

// Ends the program through the run-time's normal end (files closed, terminal restored)
// with the exit code. Never returns.
[[noreturn]] void GODOS(int exitCode);

// The text that followed the program's name on the command line, as DOS kept it: the
// arguments joined by blanks with the leading blank, trailing blanks removed; empty when
// the tail is longer than 128 characters.
std::string COMMAND_LINE();
// Keeps the command line the program was started with (main calls it once).
void setCommandLine(int argc, const char* const* argv);

void CLRERR();  // the current error code back to 0
void CLRKCD();  // the last key code back to 0

}  // namespace vend
