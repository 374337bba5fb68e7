/*
 * Turns DOS names into host paths by walking them one part at a time. Each part is looked up in
 * the directory found so far, so the real spelling of one part decides where the next is searched.
 */
#include "runtime/base/dospath.h"

#include <dirent.h>
#include <strings.h>

#include <cstdlib>

#include "runtime/base/config.h"
#include <vector>

namespace rt {
namespace {

std::string& rootOverride() {
  static std::string root;
  return root;
}

// The entry of `dir` whose name matches `part` without regard to case, else `part`.
std::string matchEntry(const std::string& dir, const std::string& part) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be opened leaves the part as given, so the rest of a path that does
  // not exist yet passes through unchanged.
  if (!d) return part;
  std::string found = part;
  bool exact = false;
  while (dirent* e = readdir(d)) {
    // An exact match ends the search and wins over entries that differ only in case.
    if (part == e->d_name) { exact = true; break; }
    if (strcasecmp(part.c_str(), e->d_name) == 0) found = e->d_name;
  }
  closedir(d);
  return exact ? part : found;
}

std::string join(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  if (dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

}  // namespace

std::string driveRoot() {
  if (!rootOverride().empty()) return rootOverride();
  std::string root = config::text("DRIVE", ".");
  return root.empty() ? "." : root;
}

void setDriveRoot(std::string dir) { rootOverride() = std::move(dir); }

std::string hostPath(std::string_view dosName) {
  std::string name(dosName);
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      // Empty parts are dropped, so doubled or trailing separators have no effect.
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  // A relative name starts from an empty path, which matchEntry reads as "." and join leaves
  // without a prefix.
  std::string dir = absolute ? driveRoot() : std::string();
  for (const auto& p : parts) {
    if (p == ".") continue;
    dir = join(dir, matchEntry(dir, p));
  }
  return dir.empty() ? "." : dir;
}

std::string withExtension(const std::string& path, std::string_view extension) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The dot is sought in the last part only, so "a.b/FILE" with "K01" becomes "a.b/FILE.K01".
  auto dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  std::string want = base + "." + std::string(extension);
  return join(dir, matchEntry(dir, want));
}

}  // namespace rt
