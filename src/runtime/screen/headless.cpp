/*
 * Turns a written key script into a queue of key presses and waits, then plays it back as the
 * keyboard of a terminal that has no screen. A script is parsed whole before it is queued, so a
 * malformed one throws and leaves the queue as it was. Waits never sleep: waitKey moves the clock
 * now_ forward instead, up to the caller's timeout. Screens and beeps are just recorded.
 */
#include "runtime/screen/headless.h"

#include <charconv>
#include <utility>

#include "runtime/base/text.h"

namespace rt {

namespace {

using text::upper;

struct Named { const char* name; KeyCode code; };

constexpr Named kNames[] = {
    {"ESC", key::Esc}, {"ENTER", key::Enter}, {"BACKSPACE", key::Backspace}, {"BS", key::Backspace},
    {"TAB", key::Tab}, {"PADSTAR", key::PadStar}, {"PRTSC", key::PadStar}, {"HOME", key::Home},
    {"UP", key::Up}, {"PGUP", key::PgUp}, {"PADMINUS", key::PadMinus}, {"LEFT", key::Left},
    {"RIGHT", key::Right}, {"PADPLUS", key::PadPlus}, {"END", key::End}, {"DOWN", key::Down},
    {"PGDN", key::PgDn}, {"INS", key::Ins}, {"DEL", key::Del}, {"SHIFT-ESC", key::ShiftEsc},
    {"SHIFT-ENTER", key::ShiftEnter}, {"SHIFT-BACKSPACE", key::ShiftBackspace},
    {"SHIFT-TAB", key::ShiftTab}, {"SHIFT-PADMINUS", key::ShiftPadMinus},
    {"SHIFT-PADPLUS", key::ShiftPadPlus}, {"CTRL-ESC", key::CtrlEsc},
    {"CTRL-ENTER", key::CtrlEnter}, {"CTRL-BACKSPACE", key::CtrlBackspace},
    {"CTRL-PRTSC", key::CtrlPrtSc}, {"CTRL-HOME", key::CtrlHome}, {"CTRL-PGUP", key::CtrlPgUp},
    {"CTRL-LEFT", key::CtrlLeft}, {"CTRL-RIGHT", key::CtrlRight}, {"CTRL-END", key::CtrlEnd},
    {"CTRL-PGDN", key::CtrlPgDn}, {"SHIFT-SPACE", key::ShiftSpace},
    {"CTRL-SPACE", key::CtrlSpace}, {"SPACE", KeyCode{' '}},
};

// The whole text must be the number: "12x", a bare "0x" and a value too large for long give false.
// A minus sign is accepted, so callers check the range.
bool number(std::string_view s, long& out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// 0 means no function key; with base 0x0A00, "F10" gives 0x0A0A.
KeyCode functionKey(std::string_view rest, int base) {
  long n = 0;
  if (rest.size() < 2 || rest[0] != 'F' || !number(rest.substr(1), n) || n < 1 || n > 12) return 0;
  return static_cast<KeyCode>(base + n);
}

}  // namespace

KeyCode keyByName(std::string_view name) {
  const std::string u = upper(name);
  for (const Named& n : kNames)
    if (u == n.name) return n.code;
  if (KeyCode k = functionKey(u, 0x0800)) return k;
  struct Prefix { const char* text; int fBase; int charBase; };
  constexpr Prefix prefixes[] = {{"CTRL-", 0x0A00, 0x0200}, {"ALT-", 0x0C00, 0x0400},
                                 {"SHIFT-", 0x0E00, 0}};
  for (const Prefix& p : prefixes) {
    const std::string_view pre = p.text;
    if (u.rfind(pre, 0) != 0) continue;
    const std::string_view rest = std::string_view(u).substr(pre.size());
    if (KeyCode k = functionKey(rest, p.fBase)) return k;
    // The name is already upper case, so ctrl-a gives 0x0200 + 0x41 = 0x0241. SHIFT- has no
    // character base, so SHIFT-A ends as 0.
    if (p.charBase != 0 && rest.size() == 1 && rest[0] > ' ' && rest[0] < 127)
      return static_cast<KeyCode>(p.charBase + rest[0]);
  }
  // A bare number is a key code, not a character: 5 is code 5, while '5' in quotes types the
  // digit.
  long v = 0;
  if (number(u, v) && v > 0 && v <= 0xFFFF) return static_cast<KeyCode>(v);
  return 0;
}

std::vector<ScriptStep> parseScript(std::string_view text) {
  std::vector<ScriptStep> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\n' || text[i] == '\t') { ++i; continue; }
    if (text[i] == '\'') {
      ++i;
      for (;;) {
        if (i >= text.size()) throw std::invalid_argument("key script: unclosed quote");
        if (text[i] == '\'') {
          // A doubled quote is one quote character: 'it''s' presses i, t, ' and s.
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            out.push_back(ScriptStep::press('\''));
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // Without the step through unsigned char, bytes from 0x80 up would become wrong codes
        // where char is signed.
        out.push_back(ScriptStep::press(static_cast<KeyCode>(static_cast<unsigned char>(text[i]))));
        ++i;
      }
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\n' && text[j] != '\t') ++j;
    const std::string_view item = text.substr(i, j - i);
    i = j;
    if (upper(item).rfind("WAIT:", 0) == 0) {
      long ms = 0;
      if (!number(item.substr(5), ms) || ms < 0)
        throw std::invalid_argument("key script: bad wait \"" + std::string(item) + "\"");
      out.push_back(ScriptStep::wait(ms));
      continue;
    }
    const KeyCode k = keyByName(item);
    if (k == 0) throw std::invalid_argument("key script: unknown key \"" + std::string(item) + "\"");
    out.push_back(ScriptStep::press(k));
  }
  return out;
}

void HeadlessBackend::add(std::string_view script) { add(parseScript(script)); }

void HeadlessBackend::add(const std::vector<ScriptStep>& steps) {
  steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void HeadlessBackend::present(const Screen& screen) {
  shown_ = screen;
  ++presents_;
}

std::optional<KeyCode> HeadlessBackend::waitKey(std::chrono::milliseconds timeout) {
  std::int64_t left = timeout.count();
  for (;;) {
    // Running out throws even when a timeout was given, so a caller polling for keys cannot loop
    // forever.
    if (steps_.empty()) throw ScriptEnded();
    ScriptStep& s = steps_.front();
    if (!s.isWait) {
      const KeyCode k = s.key;
      steps_.pop_front();
      ++keysTaken_;
      return k;
    }
    // A negative timeout waits without limit. With 100 ms given and waits of 30 and 200 queued,
    // the first is used up, the clock gains 100 in all, and 130 stays queued for the next call.
    if (left < 0 || s.ms <= left) {
      now_ += s.ms;
      if (left >= 0) left -= s.ms;
      steps_.pop_front();
      continue;
    }
    now_ += left;
    s.ms -= left;
    return std::nullopt;
  }
}

// A wait at the front hides the keys behind it until waitKey has used it up; asking here moves no
// time.
bool HeadlessBackend::keyWaiting() { return !steps_.empty() && !steps_.front().isWait; }

void HeadlessBackend::beep(int hz, int ms) {
  ++beeps_;
  lastHz_ = hz;
  lastMs_ = ms;
}

}  // namespace rt
