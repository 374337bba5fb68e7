// Opening and closing data files the way every procedure does it.
//
// OPEN_ opens a file shared (SHARE_MODE "M") or for this station alone (any other share
// mode), creates a file that does not exist yet (asking first when the create mode says
// so), rebuilds key files the record services say must be rebuilt, and keeps two flags:
// the file's open flag (1 while it is open, for the whole program) and the caller's
// opened-here flag (1 when this call opened the file, so this caller must close it). An
// inner procedure that finds the open flag set gets opened-here 0 and its CLOSE_ leaves the
// file open for the outer one.
//
// Check mode opens the file afresh (creating or repairing it as needed) and, with
// CLOSE_AFTER_CHECK, leaves it as it found it: closed when it was closed.
//
// Every unexpected error goes to CHKERR, which logs it and ends the program; a rebuild that
// another station's use of the file prevents, and a missing file that may not be created,
// end the program with exit code 1 after a message.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/files/records.h"

namespace vend {

// The create mode in force: CREATE_MODE, or the create mode of its own that a file is
// opened with (the tag file, the printer control file, the logon files), put in its place
// for the duration of the open by a CreateModeScope.
//   0 create a missing file without asking, 1 ask the user, 2 never create: report the
//   missing file and end the program.
int createMode();
class CreateModeScope {
 public:
  explicit CreateModeScope(int mode);
  ~CreateModeScope();
  CreateModeScope(const CreateModeScope&) = delete;
  CreateModeScope& operator=(const CreateModeScope&) = delete;

 private:
  int saved_;
};

// The share mode in force: SHARE_MODE, or the share mode of its own that a file is opened
// with (the tag file's), put in its place for the duration of the open by a
// ShareModeScope. "M" opens shared, anything else for this station alone.
std::string shareMode();
class ShareModeScope {
 public:
  explicit ShareModeScope(std::string mode);
  ~ShareModeScope();
  ShareModeScope(const ShareModeScope&) = delete;
  ShareModeScope& operator=(const ShareModeScope&) = delete;

 private:
  std::optional<std::string> saved_;
};

// OPEN_: the open flag and the opened-here flag may be left out (nullptr). The record
// buffer is the file's own and is cleared after a successful open. The display name (12
// characters, may be blank) is used in messages. createWithoutAsking 1 skips the
// WARNCREATE_ question unless the create mode is 2.
void OPEN_(rt::RecordFile& file, std::uint8_t* openFlag = nullptr,
           std::int32_t* openedHere = nullptr, std::string_view displayName = "",
           int createWithoutAsking = 0, int checkMode = 0);

// CLOSE_: closes the file only when the opened-here flag is set, then clears the error
// code and the open flag. The opened-here flag itself is left as it is.
void CLOSE_(rt::RecordFile& file, std::uint8_t* openFlag, std::int32_t* openedHere);

// The question before a file is created; returns only when it may be created.
void WARNCREATE_(std::string_view displayName);

// A name for a temporary file in the current directory: "$TR", five digits (10000 to
// 99999) and ".TMP". A name already used by a file there is drawn again.
std::string RANDOMFILE_();

// The start-up check of a data file by its display name ("VENDORS", "NETCODE",
// "PRODUCTS", "PRNCTL_"): OPEN_ in check mode, creating without asking. False when the
// name is not one of them.
bool checkDataFile(const std::string& name);

}  // namespace vend
