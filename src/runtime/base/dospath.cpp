#include "runtime/base/dospath.h"

#include <dirent.h>
#include <strings.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "runtime/base/config.h"

namespace rt {
namespace {

std::string& rootOverride() {
  static std::string root;
  return root;
}

// The names in each folder as this station last listed them. A name found there is taken
// without listing the folder again (on a network share every listing is a round trip per
// batch of names, and a path is resolved at every open); a name not found lists it anew, for
// it may have been made since. A name found may have gone since (another station rebuilt or
// renamed the file): forgetPaths() drops everything, for the caller to resolve again.
std::map<std::string, std::vector<std::string>>& listings() {
  static std::map<std::string, std::vector<std::string>> folders;
  return folders;
}

// The entry of `names` whose name matches `part` without regard to case (the exact spelling
// first), nullptr when none does.
const std::string* matchIn(const std::vector<std::string>& names, const std::string& part) {
  const std::string* found = nullptr;
  for (const std::string& name : names) {
    if (name == part) return &name;
    if (strcasecmp(part.c_str(), name.c_str()) == 0) found = &name;
  }
  return found;
}

const std::vector<std::string>* listFolder(const std::string& dir) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    listings().erase(dir);
    return nullptr;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return &(listings()[dir] = std::move(names));
}

// The entry of `dir` whose name matches `part` without regard to case, else `part`.
std::string matchEntry(const std::string& dir, const std::string& part) {
  if (const auto it = listings().find(dir); it != listings().end())
    if (const std::string* name = matchIn(it->second, part)) return *name;
  const std::vector<std::string>* names = listFolder(dir);
  if (names == nullptr) return part;
  const std::string* name = matchIn(*names, part);
  return name != nullptr ? *name : part;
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

bool forgetPaths() {
  const bool any = !listings().empty();
  listings().clear();
  return any;
}

std::vector<std::string> namesIn(const std::string& dir) {
  const std::vector<std::string>* names = listFolder(dir);
  return names != nullptr ? *names : std::vector<std::string>{};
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
