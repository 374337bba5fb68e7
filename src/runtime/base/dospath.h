// DOS file names on the host: "\MENU\DATA\VENDORS.DAT" is looked up under the directory
// that stands for the root of the current drive (VEND_DRIVE, default the current
// directory); a name without a leading backslash is relative to the current directory.
// A drive letter ("C:") is ignored. Each part of the name is matched without regard to
// case against what exists; a part that does not exist yet keeps the spelling given. The
// names of a folder are listed once and kept: a part found among them is not looked up on
// disk again (a folder is listed anew when a part is not found), until forgetPaths().
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// The directory that stands for the drive root.
std::string driveRoot();
void setDriveRoot(std::string dir);  // for tests; empty restores VEND_DRIVE / the default

std::string hostPath(std::string_view dosName);

// The same name with another extension ("VENDORS.DAT", "K01" -> "VENDORS.K01"), matched
// without regard to case in the same directory.
std::string withExtension(const std::string& hostPath, std::string_view extension);

// Forgets the folders listed, so that the next names are looked up afresh (after an open
// failed for want of a file another station may have renamed or rebuilt since). True when
// anything was kept.
bool forgetPaths();
// The names in folder `dir` (host path), listed now (and kept for the names resolved next).
std::vector<std::string> namesIn(const std::string& dir);

}  // namespace rt
