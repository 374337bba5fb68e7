#include "runtime/screen/termtype.h"

#include <cstdlib>
#include <optional>

// terminfo's header defines a macro for every capability name: it comes last, and this file
// uses none of those names.
#include <curses.h>
#include <term.h>

namespace rt {
namespace {

// Families of terminals that take the extended key reports or pass them over unharmed, by
// the start of their TERM.
constexpr std::string_view kExtendedKeys[] = {
    "xterm", "tmux", "kitty", "foot", "alacritty", "wezterm", "contour", "ghostty",
};

bool startsWith(std::string_view s, std::string_view start) {
  return s.substr(0, start.size()) == start;
}

bool extendedKeys(std::string_view term) {
  for (auto family : kExtendedKeys)
    if (startsWith(term, family)) return true;
  return false;
}

// A string capability without its padding ($<5>, $<2/>); nothing when the entry lacks it.
std::optional<std::string> capability(const char* name) {
  const char* s = ::tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return std::nullopt;
  std::string out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

// xterm's sequence where the entry's holds it, else the entry's own; empty when the entry
// has none.
std::string sequence(const char* name, const std::string& xterms) {
  const auto s = capability(name);
  if (!s) return {};
  return s->find(xterms) != std::string::npos ? xterms : *s;
}

}  // namespace

TerminalType TerminalType::lookUp(std::string_view term, bool& known) {
  known = false;
  if (term.empty()) return xterm();
  const std::string name(term);
  int status = 0;
  if (::setupterm(name.c_str(), 1, &status) != OK || status != 1) {
    if (cur_term) ::del_curterm(cur_term);
    return xterm();
  }
  known = true;
  const TerminalType x = xterm();
  TerminalType t;
  t.name = name;
  t.altScreenOn = sequence("smcup", x.altScreenOn);
  t.altScreenOff = sequence("rmcup", x.altScreenOff);
  t.keypadOn = sequence("smkx", x.keypadOn);
  t.keypadOff = sequence("rmkx", x.keypadOff);
  t.cursorHide = sequence("civis", x.cursorHide);
  t.cursorShow = sequence("cnorm", x.cursorShow);
  // Autowrap is the VT100's own mode, which every terminal here takes, though many entries
  // leave it out (tmux's, GNU screen's): without it the last cell could not be written.
  t.autowrapOff = capability("rmam") ? sequence("rmam", x.autowrapOff) : x.autowrapOff;
  t.autowrapOn = capability("smam") ? sequence("smam", x.autowrapOn) : x.autowrapOn;
  t.lineDrawingOn = capability("smacs").value_or("");
  t.lineDrawingOff = capability("rmacs").value_or("");
  t.lineDrawingSetup = capability("enacs").value_or("");
  t.acsc = t.lineDrawingOn.empty() ? "" : capability("acsc").value_or("");
  const int colours = ::tigetnum("colors");
  const bool xtermFamily = startsWith(term, "xterm");
  // xterm's own entry counts eight colours, but xterm has had the bright set for decades,
  // as have the terminals that call themselves xterm.
  t.colours = colours >= 16 || (colours >= 8 && xtermFamily) ? Colours::Sixteen
              : colours >= 8                                 ? Colours::Eight
                                                             : Colours::None;
  t.keyboardExtensions = extendedKeys(term);
  ::del_curterm(cur_term);
  return t;
}

TerminalType TerminalType::ofEnvironment(std::string& note) {
  note.clear();
  const char* env = std::getenv("TERM");
  const std::string term = env ? env : "";
  bool known = false;
  TerminalType t = lookUp(term, known);
  // tmux gives its panes TERM=screen unless told otherwise; it takes the key reports and
  // the bright colours all the same.
  const char* tmux = std::getenv("TMUX");
  if (known && tmux && *tmux && t.colours != Colours::None) {
    t.keyboardExtensions = true;
    t.colours = Colours::Sixteen;
  }
  if (term.empty()) note = "TERM is not set: the screen is sent as to an xterm";
  else if (!known)
    note = "the terminal type TERM=" + term +
           " is not in the terminfo database: the screen is sent as to an xterm";
  return t;
}

}  // namespace rt
