// The program-end service: every way out of the program runs the end handlers (files are
// closed, the terminal is restored) in the reverse order of their installation and then
// ends the process with the exit code. Tests install an end hook that throws ProgramEnded
// instead, so that a screen that ends the program can be tested in-process.
#pragma once
#include <functional>

namespace rt {

struct ProgramEnded {
  int code;
};

// Returns a number that removes the handler again.
int atProgramEnd(std::function<void()> handler);
void removeEndHandler(int id);
[[noreturn]] void endProgram(int code);
// A hook that is called instead of ending the process (it must not return: throw).
void setEndHook(std::function<void(int)> hook);

}  // namespace rt
