/*
 * Judges the DOS name a user gives for a report file and words the refusal or the question to
 * show. reportFileRefusal works on the text of the name first (climbing parts, devices, kept
 * files) and looks at the disk only when the text passes. reportFileUnwritable learns whether the
 * file can be written by opening it, and replaceQuestion describes a file already there. The state
 * kept between calls is the identity of the file in view, which setFileInView records and
 * replaceQuestion compares.
 */
#include "output/diskname.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "runtime/base/dospath.h"
#include "runtime/base/text.h"

namespace vend {
namespace {

using rt::text::upper;

// The parts of a DOS name, and whether it starts at the drive's root.
struct Parts {
  bool fromRoot = false;
  std::vector<std::string> parts;
};

// A separator is added at the end so that the last part is stored by the same branch as the
// others. Empty parts are dropped: "C:\REP\\A.TXT" gives fromRoot and the parts REP and A.TXT.
Parts partsOf(std::string_view dosName) {
  std::string name(rt::text::trim(dosName));
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  Parts p;
  p.fromRoot = !name.empty() && (name[0] == '\\' || name[0] == '/');
  std::string part;
  for (char c : name + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) p.parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  return p;
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The DOS devices, by the name before any extension.
bool deviceName(const std::string& base) {
  // Cut at the first dot, so NUL.TXT and NUL.A.B are the device too.
  std::string stem = upper(base.substr(0, base.find('.')));
  if (!stem.empty() && stem.back() == ':') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CLOCK$")
    return true;
  // COM1 to COM9 and LPT1 to LPT9; COM0 and COM10 pass as ordinary names.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Whether a file name (without folder) is one the program or the suite keeps.
bool keptFile(const std::string& base) {
  const std::string n = upper(base);
  const auto dot = n.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : n.substr(dot + 1);
  // The stem ends at the first dot while the extension starts after the last: USER_.A.B has the
  // stem USER_ and the extension B, and is kept by its stem.
  const std::string stem = n.substr(0, n.find('.'));
  // Data files, their keys, journals and rebuild listings, whatever their name; the sort
  // runs of an import or rebuild beside a data file (VENDORS.DAT.$123.4).
  if (ext == "DAT" || ext == "JNL" || ext == "BLD") return true;
  // K01 to K99; K00 is not taken for a key file.
  if (ext.size() == 3 && ext[0] == 'K' && digits(ext.substr(1)) && ext != "K00") return true;
  if (n.find(".DAT.") != std::string::npos) return true;
  // The program's own files, in any extension.
  for (const char* own : {"PRNCTL_", "TAGFILE_", "USER_", "ACCESS_", "PASS_"})
    if (stem == own) return true;
  if (n == "HELP.HLP" || n == "ERROR.LOG" || n == "VEND.CONF") return true;
  // Work files: screen reports and their indexes, the viewer's index of any file, a report
  // file being repaired, and the jobs kept for printer ports.
  if ((n.starts_with("$TR") || n.starts_with("$TI")) && ext == "TMP") return true;
  if (n.find(".$INDEX") != std::string::npos || n.find(".$FIXING") != std::string::npos)
    return true;
  return ext == "JOB";
}

// The settings file named by VEND_CONFIG, which may have any name.
bool settingsFile(const struct stat& st) {
  // Compared by device and inode, so the settings file is recognised under any spelling of its
  // path and through a hard link.
  const char* named = std::getenv("VEND_CONFIG");
  struct stat conf {};
  return named && *named && ::stat(named, &conf) == 0 && conf.st_dev == st.st_dev &&
         conf.st_ino == st.st_ino;
}

// The fixed text takes 17 of the 30 characters, so a name of up to 13 is shown and a longer one
// gives the general wording.
std::string cannotOverwrite(const std::string& base) {
  const std::string text = "Cannot overwrite " + upper(base);
  return text.size() <= 30 ? text : "Cannot overwrite program file";
}

// A path without a slash lies in the current directory, and "/X" in the root, where cutting at the
// slash would leave an empty string.
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Units above bytes are rounded up, so a file is not shown smaller than it is: 1025 bytes are "2
// KB", and 1048575 bytes are still "1024 KB".
std::string sizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  if (bytes < 1024 * 1024) return std::to_string((bytes + 1023) / 1024) + " KB";
  if (bytes < 1024ull * 1024 * 1024) return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
  return std::to_string((bytes + (1ull << 30) - 1) >> 30) + " GB";
}

// "Jan 2 17:40", or "Jan 2 2025" for a time of another year.
std::string timeText(std::time_t t) {
  std::tm when{}, now{};
  const std::time_t current = std::time(nullptr);
  ::localtime_r(&t, &when);
  ::localtime_r(&current, &now);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char out[32];
  if (when.tm_year == now.tm_year)
    std::snprintf(out, sizeof out, "%s %d %02d:%02d", kMonths[when.tm_mon], when.tm_mday,
                  when.tm_hour, when.tm_min);
  else
    std::snprintf(out, sizeof out, "%s %d %d", kMonths[when.tm_mon], when.tm_mday,
                  when.tm_year + 1900);
  return out;
}

}  // namespace

std::string reportFileHostPath(std::string_view name) {
  std::string dosName(rt::text::trim(name));
  if (rt::text::sameNoCase(dosName, "None")) dosName = "NONE";
  return rt::hostPath(dosName);
}

std::string reportFileRefusal(std::string_view name) {
  const Parts p = partsOf(name);
  if (p.parts.empty()) return "No file name given";
  // Up and down the folders from where the name starts: never above it.
  int depth = 0;
  // Tested at each step and not only at the end: "A\..\..\B" goes 1, 0, -1 and is refused, though
  // it would finish at depth 0.
  for (const std::string& part : p.parts) {
    if (part == "..") {
      if (--depth < 0)
        return p.fromRoot ? "Name cannot leave the drive" : "Name cannot leave this folder";
    } else if (part != ".") {
      ++depth;
    }
  }
  const std::string& base = p.parts.back();
  if (base == "." || base == "..") return "Name is a folder";
  // Without a dot rfind gives npos; std::min turns that into the length, so substr returns an
  // empty extension instead of throwing.
  const std::string ext = upper(base.substr(std::min(base.rfind('.'), base.size())));
  if (ext == ".DAT") return "Name cannot end with \".DAT\"";
  if (deviceName(base)) return "Name is a device, not a file";
  if (keptFile(base)) {
    // The extension has its dot here, so a key file's is four characters long, as ".K01".
    const bool key = ext.size() == 4 && ext[1] == 'K' && digits(ext.substr(2));
    if (key || ext == ".BLD" || ext == ".JNL") return "Name cannot end with \"" + ext + "\"";
    return cannotOverwrite(base);
  }
  const std::string path = reportFileHostPath(name);
  struct stat st {};
  // lstat looks at a link itself, which the next test needs. A name that cannot be looked up
  // passes here; whether it can be created is for reportFileUnwritable to find out.
  if (::lstat(path.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "Name is a link: not followed";
  if (S_ISDIR(st.st_mode)) return "Name is a folder";
  if (!S_ISREG(st.st_mode)) return "Name is a device, not a file";
  // The settings file may have any name, so it can be told only by its identity, once the file is
  // known to exist and to be no link.
  if (settingsFile(st)) return cannotOverwrite(base);
  return "";
}

std::string reportFileUnwritable(std::string_view name) {
  const std::string path = reportFileHostPath(name);
  int e = 0;
  // With O_EXCL the open succeeds only if it made the file, so the unlink below cannot remove one
  // that was there before.
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (made >= 0) {
    ::close(made);
    ::unlink(path.c_str());
    return "";
  }
  e = errno;
  if (e == EEXIST) {
    // No O_TRUNC, so the existing contents stay. O_NONBLOCK keeps the open from hanging on a pipe
    // without a reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return "";
    }
    e = errno;
    // These codes concern the file itself and are answered here, because the switch below reads
    // the same codes as being about its folder.
    if (e == EACCES || e == EPERM) return "No right to write this file";
    if (e == EROFS) return "The file is read-only";
  }
  struct stat dir {};
  // ENOENT and ENOTDIR do not say which part of the path failed, so the folder is looked up to
  // choose between the two messages.
  const bool folder = ::stat(folderOf(path).c_str(), &dir) == 0 && S_ISDIR(dir.st_mode);
  switch (e) {
    case ENOENT:
    case ENOTDIR: return folder ? "Cannot create this file" : "No such folder for this file";
    case EACCES:
    case EPERM: return "No right to write in folder";
    case EROFS: return "The folder is read-only";
    case ENOSPC:
    case EDQUOT: return "The disk is full";
    case ELOOP: return "Name is a link: not followed";
    case ENAMETOOLONG: return "Name is too long";
    default: return "Cannot create this file";
  }
}

namespace {
// The file is remembered by device and inode, not by name, so another path to it still matches;
// `set` tells whether there is one.
struct InView {
  bool set = false;
  dev_t dev = 0;
  ino_t ino = 0;
} inView;
}  // namespace

void setFileInView(int fd) {
  struct stat st {};
  // Cleared first, so that -1 or a failing fstat leaves no file in view. The descriptor is not
  // kept, so the caller may close it afterwards.
  inView = {};
  if (fd >= 0 && ::fstat(fd, &st) == 0) inView = {true, st.st_dev, st.st_ino};
}

std::optional<std::string> replaceQuestion(std::string_view name) {
  struct stat st {};
  // A missing file, or anything but a plain file, gives no question.
  if (::stat(reportFileHostPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  // The viewer refuses to print onto the file it shows: no question to ask first.
  if (inView.set && inView.dev == st.st_dev && inView.ino == st.st_ino) return std::nullopt;
  return std::string(rt::text::trim(name)) + " exists (" +
         sizeText(static_cast<std::uint64_t>(st.st_size)) + ", " + timeText(st.st_mtime) +
         "). Replace it?";
}

}  // namespace vend
