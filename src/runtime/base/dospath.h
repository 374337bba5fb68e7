// DOS file names on the host: "\MENU\DATA\VENDORS.DAT" is looked up under the directory
// that stands for the root of the current drive (VEND_DRIVE, default the current
// directory); a name without a leading backslash is relative to the current directory.
// A drive letter ("C:") is ignored. Each part of the name is matched without regard to
// case against what exists; a part that does not exist yet keeps the spelling given.
#pragma once
#include <string>
#include <string_view>

namespace rt {

// The directory that stands for the drive root.
std::string driveRoot();
void setDriveRoot(std::string dir);  // for tests; empty restores VEND_DRIVE / the default

std::string hostPath(std::string_view dosName);

// The same name with another extension ("VENDORS.DAT", "K01" -> "VENDORS.K01"), matched
// without regard to case in the same directory.
std::string withExtension(const std::string& hostPath, std::string_view extension);

}  // namespace rt
