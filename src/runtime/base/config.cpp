/*
 * Looks a setting up by name in the environment first, then in a parsed configuration file, then
 * takes the caller's default. The file is parsed at most once, on first need, into one
 * process-wide store, while the environment is read again on each lookup: a changed variable
 * counts at once, a changed file only after reload(). Parsing reports nothing itself; it keeps bad
 * lines and line numbers in the store, and check() turns them into messages.
 */
#include "runtime/base/config.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "runtime/base/text.h"

// POSIX leaves this declaration to the program; check() walks the array to find variables that no
// setting asks for.
extern char** environ;

namespace rt::config {
namespace {

constexpr std::string_view kPrefix = "VEND_";

struct Value {
  std::string text;
  int line = 0;  // where the configuration file gives it
};

struct Store {
  bool loaded = false;
  std::string file;                 // the configuration file's name as given
  std::string unreadable;           // why VEND_CONFIG's file cannot be read, if it cannot
  // std::less<> lets find() take a string_view without building a string first.
  std::map<std::string, Value, std::less<>> values;
  std::vector<std::pair<int, std::string>> badLines;  // lines that are not NAME = value
};

Store& store() {
  static Store s;
  return s;
}

std::string trim(std::string_view s) { return std::string(text::trim(s, " \t\r")); }

void load() {
  Store& s = store();
  if (s.loaded) return;
  // Set before the file is opened, so a missing file is not tried again on every lookup.
  s.loaded = true;
  const char* named = std::getenv("VEND_CONFIG");
  const bool given = named && *named;
  s.file = given ? named : "vend.conf";
  std::ifstream in(s.file);
  if (!in) {
    // Only a file named by VEND_CONFIG is missed; without one, an absent vend.conf simply means no
    // settings from a file.
    if (given) s.unreadable = std::strerror(errno);
    return;
  }
  std::string line;
  // Blank and comment lines count too, so the numbers agree with what an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The first "=" divides the line, so a value may hold more of them: "A = b=c" gives A the
    // value "b=c".
    auto eq = t.find('=');
    if (eq == std::string::npos || trim(t.substr(0, eq)).empty()) {
      s.badLines.emplace_back(number, t);
      continue;
    }
    // A name given twice keeps its last value and that line's number.
    s.values[trim(t.substr(0, eq))] = Value{trim(t.substr(eq + 1)), number};
  }
}

std::optional<long> wholeNumber(std::string_view v) {
  long n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text must be used up: "12x", " 5", "+5" and a number too large for long all give
  // nothing, while "-5" is taken.
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return n;
}

bool isChoice(std::string_view v, std::string_view choices) {
  while (!choices.empty()) {
    const auto blank = choices.find(' ');
    // At the last word `blank` is npos and substr takes the rest. An empty value is refused here
    // because two blanks in a row would otherwise offer an empty choice that it matches.
    if (text::sameNoCase(v, choices.substr(0, blank)) && !v.empty()) return true;
    if (blank == std::string_view::npos) break;
    choices.remove_prefix(blank + 1);
  }
  return false;
}

// What a setting takes, for the message; empty when the value is one of them.
std::string refusal(const Setting& s, const std::string& v) {
  switch (s.kind) {
    case Kind::Text:
      return {};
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
      // The error_code overload makes a failed lookup count as "no directory" instead of throwing.
      if (!v.empty() && std::filesystem::is_directory(v, ec)) return {};
      return "an existing directory";
    }
  }
  return {};
}

}  // namespace

Findings check(std::span<const Setting> known) {
  load();
  const Store& s = store();
  Findings out;
  auto isKnown = [&](std::string_view name) {
    for (const Setting& k : known)
      if (k.name == name) return true;
    return false;
  };
  if (!s.unreadable.empty())
    out.errors.push_back("VEND_CONFIG=\"" + s.file + "\": the configuration file cannot be read (" +
                         s.unreadable + ")");
  for (const auto& [line, t] : s.badLines)
    out.errors.push_back(s.file + " line " + std::to_string(line) + ": \"" + t +
                         "\" is not a setting; a line takes NAME = value");
  for (const auto& [name, v] : s.values) {
    if (isKnown(name)) continue;
    std::string names;
    for (const Setting& k : known) names += (names.empty() ? "" : ", ") + std::string(k.name);
    out.errors.push_back(s.file + " line " + std::to_string(v.line) + ": " + name +
                         " is no setting; the settings are " + names);
  }
  for (const Setting& k : known) {
    const std::string env = std::string(kPrefix) + std::string(k.name);
    std::string where, value;
    // A variable that is set but empty still hides the file's line, just as in text(), so the
    // value checked is the value used.
    if (const char* e = std::getenv(env.c_str())) {
      value = e;
      where = env + "=\"" + value + "\"";
    } else if (auto it = s.values.find(k.name); it != s.values.end()) {
      value = it->second.text;
      where = s.file + " line " + std::to_string(it->second.line) + ": " + std::string(k.name) +
              " = \"" + value + "\"";
    } else {
      continue;
    }
    const std::string takes = refusal(k, value);
    if (!takes.empty())
      out.errors.push_back(where + ": " + std::string(k.name) + " takes " + takes);
  }
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    if (entry.substr(0, kPrefix.size()) != kPrefix) continue;
    // For "VEND_DRIVE=/x" the prefix is 5 long and "=" stands at 10, which leaves 5 characters:
    // "DRIVE".
    const std::string_view name = entry.substr(kPrefix.size(), entry.find('=') - kPrefix.size());
    // CONFIG is read by load() itself and so is accepted without being in `known`.
    if (name == "CONFIG" || isKnown(name)) continue;
    out.warnings.push_back(std::string(kPrefix) + std::string(name) +
                           " is no setting and is left alone");
  }
  return out;
}

std::string text(std::string_view name, std::string_view shipped) {
  std::string env = std::string(kPrefix) + std::string(name);
  if (const char* v = std::getenv(env.c_str())) return v;
  load();
  auto it = store().values.find(name);
  if (it != store().values.end()) return it->second.text;
  return std::string(shipped);
}

long number(std::string_view name, long shipped) {
  // The empty default is no number, so a missing setting and an unusable one both end at
  // `shipped`. The limits `least` and `most` are applied by check() only.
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
  return switchValue(text(name, "")).value_or(shipped);
}

void reload() {
  store() = Store{};
}

}  // namespace rt::config
