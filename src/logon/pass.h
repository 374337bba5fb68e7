// The logon: the logon window, the name and password check against the user file, pass
// keys handed over on the command line by other programs of the suite, and the access
// file behind CHKPASS_ (PASS_ and CHKPASS_ are declared in logon/access.h).
//
// The three logon files live in the current directory, are opened with LOGON_CREATE_MODE
// in place of the create mode, and are enciphered with the owner password (the
// OWNER_PASSWORD setting). This program only reads the user and access files; a site sets
// them up with the data-file utility.
//
// The master name (MASTER_NAME, compared without regard to case) logs on as the supervisor
// (USER_NO -1) only with the supervisor password (SUPERVISOR_PASSWORD), typed like any
// password; while that setting is empty the master name is a name like any other.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "logon/access.h"
#include "runtime/screen/window.h"

namespace vend {

// The create mode the logon files are opened with.
inline constexpr int LOGON_CREATE_MODE = 0;

// The current pass key: made by PASS_(2), deleted by PASS_(3); 0 when there is none.
std::int32_t currentPassKey();

// A pass key hands a logon over from another program of the suite. On the command line
// ("#P" and eight digits) every user of the machine sees it for as long as the program
// runs; the environment variable VEND_PASS_KEY and standard input ("#P-" on the command
// line, the key on the first line) show it to nobody else. receivePassKey takes it from
// there before the terminal is put to work: the variable out of the environment, so that
// no program started from this one inherits it, and standard input given back to the
// terminal. A key logs on once: the logon deletes it from PASS_.DAT.
inline constexpr const char* kPassKeyVariable = "VEND_PASS_KEY";
void receivePassKey();

// A failed logon (a name not in the user file, a wrong password) waits before the next
// try: 1 second after the first failure in a row, then 2, 4 ... up to 30. A user's wrong
// passwords in a row are counted for every station and run in LOCKOUT_.DAT, and a good
// logon clears them; with LOGON_LOCKOUT set, that many lock the name out for
// LOCKOUT_MINUTES. Each failure is a line of ERROR.LOG: the name (never the password),
// and no name at all when it is not in the user file, for it may be a password typed
// into the name.
// What waits: the message line says how long while keys typed meanwhile are thrown away.
// Tests put in their own.
std::function<void(int seconds)>& logonWait();

// A logon name split into last name (the last word) and first names (everything before
// the blank in front of it). A name of one word is all last name.
struct SplitName {
  std::string last;
  std::string first;
};
SplitName splitName(std::string_view name);

// The logon window with its name entry on `name`.
rt::WindowDef logonWindow(std::string& name);

// What the access file says: true when the user has exactly that code (byLevel 0), or when
// his lowest code is at least the code asked for (byLevel 1).
bool userHasAccess(std::int32_t user, std::int32_t code, int byLevel);

}  // namespace vend
