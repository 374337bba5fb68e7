// Site configuration: a setting NAME is taken from the environment variable VEND_NAME, else
// from the line "NAME = value" of the configuration file, else its shipped value. The
// configuration file is the one VEND_CONFIG names, else "vend.conf" in the current
// directory when it exists. Lines starting with # are comments.
//
// A program checks its settings once at start (check): a value a setting cannot take, a
// name in the file that is no setting, a line that is not "NAME = value" or a VEND_CONFIG
// naming a file that cannot be read are errors that stop it; a VEND_ variable that names no
// setting is only worth a warning.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt::config {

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
};

struct Findings {
  std::vector<std::string> errors;    // each one line, naming the setting, its value and what it takes
  std::vector<std::string> warnings;
};

// Checks the configuration file and the VEND_ variables against the known settings.
Findings check(std::span<const Setting> known);

std::string text(std::string_view name, std::string_view shipped);
long number(std::string_view name, long shipped);
// A switch setting: true for 1/yes/on/true, false for 0/no/off/false; the shipped value
// for anything else (which check reports).
bool flag(std::string_view name, bool shipped);
// What a switch's text means, or nothing when it is no switch value.
std::optional<bool> switchValue(std::string_view text);
// Forgets what was read, so that tests can change the environment.
void reload();

}  // namespace rt::config
