// Site configuration: a setting NAME is taken from the environment variable VEND_NAME, else
// from the line "NAME = value" of the configuration file, else from the site settings file,
// else its shipped value. The configuration file is the one VEND_CONFIG names, else
// "vend.conf" in the current directory when it exists. Lines starting with # are comments.
//
// The site settings file (kSiteFile, kept by root) gives values for every user of the
// machine. A line "pin NAME = value" there pins the setting: its value holds whatever the
// environment or the configuration file say. A setting declared pinnedBySite is pinned by
// any line of the site file that gives it, and one declared pinnedWith another is pinned
// (at the site file's value or its shipped one) whenever that other is pinned. The file
// counts only while it belongs to root (or to the user who runs the program) and no one
// else may write it.
//
// A program checks its settings once at start (check): a value a setting cannot take, a
// name in a file that is no setting, a line that is not "NAME = value", a VEND_CONFIG naming
// a file that cannot be read or a site file that others may write are errors that stop it;
// a VEND_ variable that names no setting, a setting given twice in one file and a value
// that a pin overrules are only worth a warning. Values are shown with their control
// characters escaped and cut to 80 characters.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt::config {

// Where the site settings file is.
inline constexpr const char* kSiteFile = "/etc/vend/vend.conf";

// What a setting takes.
enum class Kind {
  Text,       // any text, the empty one too
  Switch,     // 1 or 0; also yes/no, on/off, true/false
  Number,     // a whole number from `least` to `most`
  Choice,     // one of the blank-separated `choices`, without regard to case
  Directory,  // an existing directory
};

struct Setting {
  std::string_view name = {};
  Kind kind = Kind::Text;
  std::string_view shipped = {};
  long least = 0, most = 0;
  std::string_view choices = {};
  bool pinnedBySite = false;         // the site file's value always holds
  std::string_view pinnedWith = {};  // pinned whenever this other setting is pinned
  bool secret = false;               // a password: its value is never shown in a message
  // For a text setting with a form of its own: what it takes (for the message), or empty
  // when the value is one of them.
  std::string (*check)(std::string_view value) = nullptr;
};

struct Findings {
  std::vector<std::string>
      errors;  // each one line, naming the setting, its value and what it takes
  std::vector<std::string> warnings;
};

// The settings a program knows, for the pins: given before the first value is read.
void declare(std::span<const Setting> known);

// Checks the site file, the configuration file and the VEND_ variables against the known
// settings (which it declares).
Findings check(std::span<const Setting> known);

std::string text(std::string_view name, std::string_view shipped);
long number(std::string_view name, long shipped);
// A switch setting: true for 1/yes/on/true, false for 0/no/off/false; the shipped value
// for anything else (which check reports).
bool flag(std::string_view name, bool shipped);
// What a switch's text means, or nothing when it is no switch value.
std::optional<bool> switchValue(std::string_view text);
// True when the site file pins the setting.
bool pinned(std::string_view name);
// Forgets what was read, so that tests can change the environment.
void reload();
// Reads the site settings from another file (tests); reload() keeps it.
void useSiteFile(std::string path);

}  // namespace rt::config
