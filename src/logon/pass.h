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
#include <string>
#include <string_view>

#include "logon/access.h"
#include "runtime/screen/window.h"

namespace vend {

// The create mode the logon files are opened with.
inline constexpr int LOGON_CREATE_MODE = 0;

// The current pass key: made by PASS_(2), deleted by PASS_(3); 0 when there is none.
std::int32_t currentPassKey();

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
