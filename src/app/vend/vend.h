// The main program and its start-up file procedure.
#pragma once
#include <functional>
#include <string>

namespace vend {

// The main program: prepares the screen and the help file, runs the start-up file
// procedure, installs the extra keys (Ctrl-Enter acts as F10, F2 and Ctrl-Esc as Esc),
// logs on, installs the idle procedure and runs the main menu. It returns when the main
// menu returns; main() then ends the program with exit code 0 through the program-end
// service (rt::endProgram), so that the end handlers run.
//
// main() plugs the terminal backend into rt::ui() before calling it.
void VEND();

// Shows one text file in the report viewer, with the program's extra keys, and returns
// when the user leaves it (vend --view FILE).
void VIEWFILE(std::string fileName);

// The start-up file procedure. With the shipped settings (STARTUP 1 at its call,
// OPEN_ALL_AT_START 0, PAUSE_AFTER_OPEN 0) it opens nothing: every data file is opened,
// created or repaired the first time a procedure that uses it opens it.
//
// When it does check the files (STARTUP 0, or OPEN_ALL_AT_START 1) it calls the file
// services below; the program's own are the file-opening code's (startupFiles()), tests
// pass services of their own.
//   setWait(seconds)  WAIT: the retry time for records and files held by other stations
//                     (15 for the check, -1 to restore the default);
//   checkFile(name)   OPEN_ in check mode for the data file of that name ("VENDORS",
//                     "NETCODE", "PRODUCTS", "PRNCTL_"), creating it without asking; with
//                     CLOSE_AFTER_CHECK it leaves the file closed again;
//   checkTagFile()    OPENTF_ then CLOSETF_ with an opened-here flag of its own.
// While checkFile or checkTagFile is missing a check cannot be made: G_OPENFILES then says
// so and ends the program with exit code 1 rather than start on files it has not checked.
struct StartupFiles {
  std::function<void(int seconds)> setWait;
  std::function<void(const std::string& name)> checkFile;
  std::function<void()> checkTagFile;
};
StartupFiles startupFiles();
void G_OPENFILES(const StartupFiles& files = startupFiles());

}  // namespace vend
