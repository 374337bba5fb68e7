// Which disk files may take a report, and what the user is told about a name.
//
// A report sent to a disk file (or printed from the viewer to one) never replaces a file
// the program or the suite keeps: data files, their key files, journals and rebuild
// listings of any name; the printer, tag, user, access and pass-key files; the settings
// file; HELP.HLP and ERROR.LOG; the work files of the viewer and of report runs, and the
// jobs kept for printer ports. Nor does it leave the drive: a name that climbs above the
// current directory (or, from a leading backslash, above the drive's root) with ".." is
// refused, as are the names of devices (CON, PRN, NUL ...) and a name that stands for
// anything but a plain file (a device, a folder, a pipe). A symbolic link in the name's
// place is refused, and the file is opened without following one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vend {

// The host path of a disk file for a report; "None" (a printer without a port) is the file
// NONE.
std::string reportFileHostPath(std::string_view name);

// Why NAME (a DOS name, trailing blanks ignored) may not take a report, in a few words that
// fit the destination dialog's message (30 characters), or empty when it may.
std::string reportFileRefusal(std::string_view name);

// Why a report file of this name cannot be created or written (the folder is missing,
// read-only, not ours to write; the disk is full), in a few words, or empty when it can;
// found without changing anything.
std::string reportFileUnwritable(std::string_view name);

// When NAME is an existing file: the question that asks before it is replaced
// ("REPORT.TXT exists (12 KB, Jan 2 17:40). Replace it?").
// No question is asked for the file open in the viewer (set by its descriptor, -1 for
// none), which the viewer refuses as its output anyway.
std::optional<std::string> replaceQuestion(std::string_view name);
void setFileInView(int fd);

}  // namespace vend
