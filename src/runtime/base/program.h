// The program-end service: every way out of the program runs the end handlers (files are
// closed, the terminal is restored) in the reverse order of their installation and then
// ends the process with the exit code. Tests install an end hook that throws ProgramEnded
// instead, so that a screen that ends the program can be tested in-process.
#pragma once
#include <functional>
#include <string>
#include <vector>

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

// A text for standard error when the program ends, written after the end handlers (the
// terminal restored): what a box said as the program ended, which the restored screen no
// longer shows. Each text is written once, on a line of its own. For tests: the texts kept.
void sayAtEnd(std::string text);
const std::vector<std::string>& textsAtEnd();
void clearTextsAtEnd();

// Work files that must not outlive the program (a viewer's line index): removed by their
// owner, and otherwise at the program end and by the handler of a fatal signal (a hangup, a
// kill), which calls removeWorkFiles(): it only unlinks, so it is safe in a signal handler.
// At most 8 at a time; a path that does not fit is not kept.
void keepWorkFile(const std::string& path);
void forgetWorkFile(const std::string& path);
void removeWorkFiles();

// A file the program ships (the help file): the one in the current directory when it is
// there, else the one installed with the program (share/vend beside the folder that holds
// the program: /usr/share/vend for /usr/bin/vend), else the name as given.
std::string shippedFile(const std::string& name);

}  // namespace rt
