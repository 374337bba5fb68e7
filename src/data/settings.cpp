/*
 * One table lists each setting a site may give, with its kind, shipped value and limits, and the
 * functions after it answer from that table. settingsValid checks the site's values against the
 * table and prints what it finds. The accessors look up their row by name, pass its shipped value
 * to rt::config as the fallback, and turn the answer into an int, a string or a layout. An
 * accessor whose name has no row throws, so a new setting needs its row first.
 */
#include "data/settings.h"

#include <cstdio>
#include <stdexcept>

#include "data/labelsheet.h"
#include "runtime/base/text.h"
#include "runtime/screen/charset.h"

namespace vend {
namespace {

using rt::config::Kind;

// The limit for both label offsets, in millimetres. The refusal text in offsetTakes spells out the
// same 20, so the two must change together.
constexpr double kMostOffsetMm = 20;

// A check in the table returns an empty string for a value it accepts and otherwise the reason.
// The parsed layout is dropped here; LABEL_SHEET() parses the text again.
std::string sheetTakes(std::string_view v) {
  std::string why;
  return parseLabelSheet(v, why) ? std::string() : why;
}
std::string offsetTakes(std::string_view v) {
  return parseMillimetres(v, kMostOffsetMm) ? std::string()
                                            : "millimetres from -20 to 20 (such as 1.5 or -0.8)";
}

// Every setting a site may give: one line each (the README's table says what they do).
constexpr rt::config::Setting kSettings[] = {
    {.name = "DRIVE", .kind = Kind::Directory, .shipped = "."},
    {.name = "SHARE_MODE", .kind = Kind::Choice, .shipped = "M", .choices = "M S"},
    // The logon's settings hold as the site settings file gives them; while it pins the
    // logon, the master logon and the lockout cannot be changed from outside either.
    {.name = "OWNER_PASSWORD", .shipped = "QUARLEN", .pinnedBySite = true, .secret = true},
    {.name = "LOGON_ENABLED", .kind = Kind::Switch, .shipped = "0", .pinnedBySite = true},
    {.name = "MASTER_NAME",
     .shipped = "Quarlen",
     .pinnedBySite = true,
     .pinnedWith = "LOGON_ENABLED"},
    {.name = "SUPERVISOR_PASSWORD",
     .shipped = "",
     .pinnedBySite = true,
     .pinnedWith = "LOGON_ENABLED",
     .secret = true},
    {.name = "LOGON_LOCKOUT",
     .kind = Kind::Number,
     .shipped = "0",
     .least = 0,
     .most = 1000,
     .pinnedBySite = true,
     .pinnedWith = "LOGON_ENABLED"},
    {.name = "ESC_DELAY", .kind = Kind::Number, .shipped = "25", .least = 0, .most = 5000},
    {.name = "BLINK_AS_BRIGHT", .kind = Kind::Switch, .shipped = "1"},
    {.name = "SCREEN_CHARSET",
     .kind = Kind::Choice,
     .shipped = "auto",
     .choices = rt::ScreenCharset::kChoices},
    {.name = "SYNC", .kind = Kind::Switch, .shipped = "1"},
    {.name = "ADD_LOG", .kind = Kind::Switch, .shipped = "1"},
    {.name = "KEY_CACHE_KB",
     .kind = Kind::Number,
     .shipped = "16384",
     .least = 0,
     .most = 16777216},
    {.name = "FIND_ANY_FIELD", .kind = Kind::Switch, .shipped = "1"},
    {.name = "KEEP_EDITS_ON_CONFLICT", .kind = Kind::Switch, .shipped = "1"},
    {.name = "DUPLICATE_CHECK", .kind = Kind::Switch, .shipped = "1"},
    {.name = "SHOW_HOLDER", .kind = Kind::Switch, .shipped = "1"},
    {.name = "PRN", .shipped = "PRN.PRN"},
    {.name = "LPT1", .shipped = "LPT1.PRN"},
    {.name = "LPT2", .shipped = "LPT2.PRN"},
    {.name = "LPT3", .shipped = "LPT3.PRN"},
    {.name = "PAPER", .kind = Kind::Choice, .shipped = "letter", .choices = "letter a4"},
    {.name = "LABEL_SHEET", .shipped = "continuous", .check = sheetTakes},
    {.name = "LABEL_OFFSET_X", .shipped = "0", .check = offsetTakes},
    {.name = "LABEL_OFFSET_Y", .shipped = "0", .check = offsetTakes},
};

// The table is declared to rt::config on every lookup. The accessors get their shipped value here
// before they read, so the declaration comes first whichever accessor is called first. The
// reference returned points into the static table and stays valid for the whole run.
const rt::config::Setting& setting(std::string_view name) {
  rt::config::declare(kSettings);
  for (const auto& s : kSettings)
    if (s.name == name) return s;
  // Reached only when the code asks for a name the table lacks, not through anything a site sets.
  throw std::logic_error("no setting " + std::string(name));
}

std::string text(std::string_view name) { return rt::config::text(name, setting(name).shipped); }
// The fallback is on only when the shipped text is exactly "1".
int flag(std::string_view name) {
  return rt::config::flag(name, setting(name).shipped == "1") ? 1 : 0;
}
int number(std::string_view name) {
  const auto& s = setting(name);
  // The shipped text goes through std::stol, which throws on text that does not start with a
  // number, so a row read here needs a numeric shipped value: "16384" becomes 16384.
  return static_cast<int>(rt::config::number(name, std::stol(std::string(s.shipped))));
}

}  // namespace

std::span<const rt::config::Setting> siteSettings() { return kSettings; }

bool settingsValid(const char* program) {
  const auto found = rt::config::check(kSettings);
  for (const auto& w : found.warnings)
    std::fprintf(stderr, "%s: warning: %s\n", program, w.c_str());
  for (const auto& e : found.errors) std::fprintf(stderr, "%s: %s\n", program, e.c_str());
  // Warnings alone leave the result true; a single error makes it false.
  return found.errors.empty();
}

// Upper case lets callers compare with "S" and "M" alone.
std::string SHARE_MODE() { return rt::text::upper(text("SHARE_MODE")); }
int LOGON_ENABLED() { return flag("LOGON_ENABLED"); }
int LOGON_LOCKOUT() { return number("LOGON_LOCKOUT"); }
std::string MASTER_NAME() { return text("MASTER_NAME"); }
std::string SUPERVISOR_PASSWORD() { return text("SUPERVISOR_PASSWORD"); }
std::string OWNER_PASSWORD() { return text("OWNER_PASSWORD"); }
// Compares the value in effect, so a site that gives the shipped text itself still gets true.
bool ownerPasswordShipped() { return OWNER_PASSWORD() == setting("OWNER_PASSWORD").shipped; }
std::string PRN() { return text("PRN"); }
std::string LPT1() { return text("LPT1"); }
std::string LPT2() { return text("LPT2"); }
std::string LPT3() { return text("LPT3"); }
int ESC_DELAY_MS() { return number("ESC_DELAY"); }
int BLINK_AS_BRIGHT() { return flag("BLINK_AS_BRIGHT"); }
// The locale's character set is worked out on every call, even when the setting names one, because
// value_or evaluates its argument first.
rt::ScreenCharset SCREEN_CHARSET() {
  return rt::ScreenCharset::fromSetting(text("SCREEN_CHARSET"))
      .value_or(rt::ScreenCharset::ofLocale());
}
int SYNC() { return flag("SYNC"); }
int KEY_CACHE_KB() { return number("KEY_CACHE_KB"); }
int ADD_LOG() { return flag("ADD_LOG"); }
int FIND_ANY_FIELD() { return flag("FIND_ANY_FIELD"); }
int KEEP_EDITS_ON_CONFLICT() { return flag("KEEP_EDITS_ON_CONFLICT"); }
int DUPLICATE_CHECK() { return flag("DUPLICATE_CHECK"); }
std::string PAPER() { return text("PAPER"); }
// Text that does not parse gives the default LabelSheet, which is the continuous one. The reason
// is dropped here; settingsValid is where it gets reported.
LabelSheet LABEL_SHEET() {
  std::string why;
  return parseLabelSheet(text("LABEL_SHEET"), why).value_or(LabelSheet{});
}
// An offset that does not parse counts as 0, so the labels are not moved.
double LABEL_OFFSET_X() {
  return parseMillimetres(text("LABEL_OFFSET_X"), kMostOffsetMm).value_or(0);
}
double LABEL_OFFSET_Y() {
  return parseMillimetres(text("LABEL_OFFSET_Y"), kMostOffsetMm).value_or(0);
}
int SHOW_HOLDER() { return flag("SHOW_HOLDER"); }

}  // namespace vend
