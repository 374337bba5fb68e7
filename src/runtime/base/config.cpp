/*
 * Looks up a setting by name from several sources and reports on what those sources hold. The
 * first lookup or check loads the site file and the configuration file into one shared Store,
 * which then serves until reload() empties it. A value comes from the first of these that has it:
 * a pin in the site file, the environment variable, the configuration file, an unpinned site line,
 * the shipped value. check() walks the same order to gather errors and warnings. Pins that rest on
 * a setting's declaration work only once declare() or check() has handed over the list of known
 * settings.
 */
#include "runtime/base/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "runtime/base/text.h"

extern char** environ;

namespace rt::config {
namespace {

using text::kLineBlanks;

// An environment variable is this prefix plus the setting's name, so a setting X is read from
// VEND_X.
constexpr std::string_view kPrefix = "VEND_";

struct Value {
  std::string text;
  // Lines count from 1, so 0 is free to mark a value that no line gave; pinOf() uses that for a
  // setting held at its shipped value.
  int line = 0;      // where the file gives it
  bool pin = false;  // "pin NAME = value" in the site file
};

// One settings file as read.
struct Source {
  std::string file;  // its name as given
  // The transparent comparator lets find() take a string_view without building a string first.
  std::map<std::string, Value, std::less<>> values;
  std::vector<std::pair<int, std::string>> badLines;  // lines that are not NAME = value
  std::vector<std::string> repeats;                   // settings given twice, for the warning
};

struct Store {
  bool loaded = false;
  Source local;             // the configuration file
  std::string unreadable;   // why VEND_CONFIG's file cannot be read, if it cannot
  Source site;              // the site settings file
  std::string siteProblem;  // why the site file cannot be used, if it cannot
  // Only a view: the array passed to declare() must outlive every lookup.
  std::span<const Setting> known;
};

Store& store() {
  static Store s;
  return s;
}

// Kept outside Store so that the path survives reload(), which replaces the whole Store.
std::string& siteFile() {
  static std::string f = kSiteFile;
  return f;
}

// A value or a line as a message shows it; a file's name.
std::string shown(std::string_view v) { return text::shown(v, 80); }
std::string shownName(std::string_view v) { return text::shown(v, 1024); }

// Collects problems in the Source instead of reporting them, so a lookup can go on with the good
// lines and check() can name the bad ones later. Blank lines and lines starting with # are skipped
// but still counted, which keeps the line numbers true to the file.
void read(std::istream& in, Source& into, bool pins) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string t(text::trim(line, kLineBlanks));
    const std::string_view tv(t);
    if (t.empty() || t[0] == '#') continue;
    auto eq = t.find('=');
    std::string name = eq == std::string::npos
                           ? std::string()
                           : std::string(text::trim(tv.substr(0, eq), kLineBlanks));
    bool pin = false;
    // The prefix needs a blank and at least one character after it. "pin X = 1" has the name part
    // "pin X", 5 characters, and pins X; "pin = 1" is an ordinary setting called pin.
    if (pins && name.size() > 4 && text::sameNoCase(name.substr(0, 3), "pin") &&
        (name[3] == ' ' || name[3] == '\t')) {
      pin = true;
      name = std::string(text::trim(std::string_view(name).substr(4), kLineBlanks));
    }
    // Reached both by a line without "=" and by one with nothing before it, so eq is a real
    // position wherever the value is cut out below.
    if (name.empty()) {
      into.badLines.emplace_back(number, t);
      continue;
    }
    if (auto it = into.values.find(name); it != into.values.end())
      into.repeats.push_back(shownName(into.file) + ": " + shown(name) + " is given on line " +
                             std::to_string(it->second.line) + " and again on line " +
                             std::to_string(number) + "; line " + std::to_string(number) +
                             " holds");
    // The later line replaces the whole entry, pin mark included: "pin X = 1" followed by "X = 2"
    // leaves X at 2 and without that mark.
    into.values[name] = Value{std::string(text::trim(tv.substr(eq + 1), kLineBlanks)), number, pin};
  }
}

std::string modeText(mode_t mode) {
  char m[8];
  // The mask drops the file type bits: 0100644 becomes "0644".
  std::snprintf(m, sizeof m, "%04o", static_cast<unsigned>(mode & 07777));
  return m;
}

// Why a file or folder of the site settings may be changed by someone other than root and
// the user who runs the program; empty when it may not.
std::string openToOthers(const struct stat& st, const std::string& what) {
  const bool owner = st.st_uid == 0 || st.st_uid == ::geteuid();
  // Group and other write bits both have to be clear: 0644 passes, 0664 does not, whoever the
  // owner is.
  if (owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
  return what + " may be changed by others than root (owner uid " + std::to_string(st.st_uid) +
         ", mode " + modeText(st.st_mode) + ")";
}

void loadSite(Store& s) {
  s.site.file = siteFile();
  const int fd = ::open(s.site.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A site file that does not exist is normal and stays silent; any other failure to open it is
    // kept for check().
    if (errno != ENOENT)
      s.siteProblem = "the site settings file " + shownName(s.site.file) + " cannot be read (" +
                      std::strerror(errno) + ")";
    return;
  }
  struct stat st {
  }, folder{};
  std::string problem;
  // The open descriptor is examined, not the name, so the owner and mode belong to the very file
  // that is read below.
  if (::fstat(fd, &st) != 0) problem = std::strerror(errno);
  else problem = openToOthers(st, "it");
  const std::string dir = std::filesystem::path(s.site.file).parent_path().string();
  // Whoever can write to the folder can put another file under the name, so the folder has to pass
  // the same test. A bare file name has no parent path, and the current directory stands in.
  if (problem.empty() && ::stat(dir.empty() ? "." : dir.c_str(), &folder) == 0)
    problem = openToOthers(folder, "its folder");
  if (!problem.empty()) {
    ::close(fd);
    s.siteProblem = "the site settings file " + shownName(s.site.file) + " is not used: " + problem;
    return;
  }
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    all.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  std::istringstream in(all);
  read(in, s.site, true);
}

void load() {
  Store& s = store();
  if (s.loaded) return;
  // Set before the reading, so a file that fails is not tried again until reload().
  s.loaded = true;
  loadSite(s);
  const char* named = std::getenv("VEND_CONFIG");
  // An empty VEND_CONFIG counts as not set. Only a file named by it is missed when it cannot be
  // opened; a missing vend.conf just gives no values.
  const bool given = named && *named;
  s.local.file = given ? named : "vend.conf";
  std::ifstream in(s.local.file);
  if (!in) {
    if (given) s.unreadable = std::strerror(errno);
    return;
  }
  read(in, s.local, false);
}

const Setting* declared(std::string_view name) {
  for (const Setting& k : store().known)
    if (k.name == name) return &k;
  return nullptr;
}

// The site file's line that pins the setting, or nothing.
const Value* pinOf(std::string_view name, int depth = 0) {
  // The result points into the Store or to kShipped, so it must not be kept across reload().
  const Store& s = store();
  const auto it = s.site.values.find(name);
  const Setting* k = declared(name);
  if (it != s.site.values.end() && (it->second.pin || (k && k->pinnedBySite))) return &it->second;
  // A setting tied to another by pinnedWith is pinned when that one is. The depth limit ends the
  // recursion if declarations refer to each other in a circle.
  if (k && !k->pinnedWith.empty() && depth < 8 && pinOf(k->pinnedWith, depth + 1)) {
    static const Value kShipped{};  // pinned at the shipped value
    return it != s.site.values.end() ? &it->second : &kShipped;
  }
  return nullptr;
}

std::optional<long> wholeNumber(std::string_view v) {
  long n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  // The number has to use up the whole text: "12x" stops at the x and gives nothing, and so does a
  // value too large for a long.
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return n;
}

bool isChoice(std::string_view v, std::string_view choices) {
  while (!choices.empty()) {
    const auto blank = choices.find(' ');
    // Without a further blank, substr takes the rest of the list, so the last choice is compared
    // before the loop ends.
    if (text::sameNoCase(v, choices.substr(0, blank)) && !v.empty()) return true;
    if (blank == std::string_view::npos) break;
    choices.remove_prefix(blank + 1);
  }
  return false;
}

// What a setting takes, for the message; empty when the value is one of them.
std::string refusal(const Setting& s, const std::string& v) {
  switch (s.kind) {
    case Kind::Text: return s.check ? s.check(v) : std::string();
    case Kind::Switch:
      return switchValue(v) ? std::string() : "1 or 0 (also yes/no, on/off, true/false)";
    case Kind::Number: {
      const auto n = wholeNumber(v);
      if (n && *n >= s.least && *n <= s.most) return {};
      return "a whole number from " + std::to_string(s.least) + " to " + std::to_string(s.most);
    }
    case Kind::Choice: {
      if (isChoice(v, s.choices)) return {};
      std::string list(s.choices);
      for (char& c : list)
        if (c == ' ') c = '/';
      return "one of " + list;
    }
    case Kind::Directory: {
      std::error_code ec;
      // The error_code form returns false on a failed lookup instead of throwing.
      if (!v.empty() && std::filesystem::is_directory(v, ec)) return {};
      return "an existing directory";
    }
  }
  return {};
}

}  // namespace

void declare(std::span<const Setting> known) { store().known = known; }

Findings check(std::span<const Setting> known) {
  // Has to come first: declared() and pinOf() below both search the list stored here.
  declare(known);
  load();
  const Store& s = store();
  Findings out;
  auto isKnown = [&](std::string_view name) { return declared(name) != nullptr; };
  if (!s.siteProblem.empty()) out.errors.push_back(s.siteProblem);
  if (!s.unreadable.empty())
    out.errors.push_back("VEND_CONFIG=\"" + shownName(s.local.file) +
                         "\": the configuration file cannot be read (" + s.unreadable + ")");
  std::string names;
  for (const Setting& k : known) names += (names.empty() ? "" : ", ") + std::string(k.name);
  for (const Source* src : {&s.site, &s.local}) {
    const std::string file = shownName(src->file);
    for (const auto& [line, t] : src->badLines)
      out.errors.push_back(file + " line " + std::to_string(line) + ": \"" + shown(t) +
                           "\" is not a setting; a line takes NAME = value");
    for (const auto& [name, v] : src->values) {
      if (isKnown(name)) continue;
      out.errors.push_back(file + " line " + std::to_string(v.line) + ": " + shown(name) +
                           " is no setting; the settings are " + names);
    }
    for (const std::string& r : src->repeats) out.warnings.push_back(r);
  }
  // The order of the branches must match text(), or the value checked here would not be the one
  // the program gets.
  for (const Setting& k : known) {
    const std::string env = std::string(kPrefix) + std::string(k.name);
    const char* e = std::getenv(env.c_str());
    const auto local = s.local.values.find(k.name);
    const auto site = s.site.values.find(k.name);
    // A secret is never shown.
    auto valueText = [&](std::string_view v) {
      return k.secret ? std::string("(hidden)") : "\"" + shown(v) + "\"";
    };
    auto fileWhere = [&](const Source& src, const Value& v) {
      return shownName(src.file) + " line " + std::to_string(v.line) + ": " + std::string(k.name) +
             " = " + valueText(v.text);
    };
    const std::string envWhere = e ? env + "=" + valueText(e) : std::string();
    std::string where, value;
    if (const Value* pin = pinOf(k.name)) {
      const std::string pinned =
          std::string(k.name) + " is pinned by " +
          (pin->line ? "line " + std::to_string(pin->line) + " of " + shownName(s.site.file) +
                           ", whose value holds"
                     : shownName(s.site.file) + " with " + std::string(k.pinnedWith) +
                           "; its shipped value holds");
      const std::string holding = pin->line ? pin->text : std::string(k.shipped);
      // An overridden value is worth a warning only when it differs from the one that holds.
      if (e && e != holding) out.warnings.push_back(envWhere + ": " + pinned);
      if (local != s.local.values.end() && local->second.text != holding)
        out.warnings.push_back(fileWhere(s.local, local->second) + ": " + pinned);
      if (!pin->line) continue;
      where = fileWhere(s.site, *pin);
      value = pin->text;
    } else if (e) {
      where = envWhere;
      value = e;
    } else if (local != s.local.values.end()) {
      where = fileWhere(s.local, local->second);
      value = local->second.text;
    } else if (site != s.site.values.end()) {
      where = fileWhere(s.site, site->second);
      value = site->second.text;
    } else {
      // No source gives the setting, so there is nothing to check; the shipped value is not put
      // through refusal().
      continue;
    }
    const std::string takes = refusal(k, value);
    if (!takes.empty())
      out.errors.push_back(where + ": " + std::string(k.name) + " takes " + takes);
  }
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    if (entry.substr(0, kPrefix.size()) != kPrefix) continue;
    // For "VEND_ABC=1" the "=" is at 8, and 8 - 5 leaves the 3 characters of "ABC".
    const std::string_view name = entry.substr(kPrefix.size(), entry.find('=') - kPrefix.size());
    // VEND_CONFIG names the configuration file and is no setting itself. An unknown variable is
    // only a warning, while an unknown name in a file is an error.
    if (name == "CONFIG" || isKnown(name)) continue;
    out.warnings.push_back(std::string(kPrefix) + shown(name) + " is no setting and is left alone");
  }
  return out;
}

std::string text(std::string_view name, std::string_view shipped) {
  load();
  if (const Value* pin = pinOf(name)) return pin->line ? pin->text : std::string(shipped);
  std::string env = std::string(kPrefix) + std::string(name);
  // A variable that is set but empty still counts and hides both files' values.
  if (const char* v = std::getenv(env.c_str())) return v;
  for (const Source* src : {&store().local, &store().site}) {
    auto it = src->values.find(name);
    if (it != src->values.end()) return it->second.text;
  }
  return std::string(shipped);
}

bool pinned(std::string_view name) {
  load();
  return pinOf(name) != nullptr;
}

long number(std::string_view name, long shipped) {
  // Text such as "12x" falls back to the shipped number. The least and most of the declaration are
  // not applied here, only in check().
  return wholeNumber(text(name, "")).value_or(shipped);
}

std::optional<bool> switchValue(std::string_view v) {
  for (std::string_view on : {"1", "yes", "on", "true"})
    if (text::sameNoCase(v, on)) return true;
  for (std::string_view off : {"0", "no", "off", "false"})
    if (text::sameNoCase(v, off)) return false;
  return std::nullopt;
}

bool flag(std::string_view name, bool shipped) {
  // A word switchValue() does not know, such as "maybe", gives the shipped value.
  return switchValue(text(name, "")).value_or(shipped);
}

void reload() {
  // The declarations come from the program, not from a file, so they are carried over; the files
  // are read again at the next lookup or check.
  const auto known = store().known;
  store() = Store{};
  store().known = known;
}

void useSiteFile(std::string path) {
  siteFile() = std::move(path);
  // Without this, values already loaded from the former site file would stay in force.
  reload();
}

}  // namespace rt::config
