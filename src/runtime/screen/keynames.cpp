/*
 * Turns key codes into readable names and reads such names back into codes. Both directions work
 * from the same two tables: the keys with a fixed name, and the prefixes that pair with a function
 * key or a character. Going to a name, the code picks the table entry directly; going to a code,
 * the name is compared with one form after another and the first match wins, with a bare number
 * tried last. A result of 0 means that the name stands for no key.
 */
#include "runtime/screen/keynames.h"

#include <charconv>
#include <cstdio>

#include "runtime/base/text.h"
#include "runtime/screen/cp437.h"
#include "runtime/screen/literal.h"

namespace rt {
namespace {

struct Named {
  KeyCode code;
  const char* name;   // the name shown
  const char* other;  // another spelling a script may use, or nullptr
};

// The keys with a code of their own, 0x0100 to 0x0122 in the order of their codes.
constexpr Named kNamed[] = {
    {key::Esc, "Esc", nullptr},
    {key::Enter, "Enter", nullptr},
    {key::Backspace, "Backspace", "BS"},
    {key::Tab, "Tab", nullptr},
    {key::PadStar, "Keypad-*", "PadStar"},
    {key::Home, "Home", nullptr},
    {key::Up, "Up", nullptr},
    {key::PgUp, "PgUp", nullptr},
    {key::PadMinus, "Keypad-minus", "PadMinus"},
    {key::Left, "Left", nullptr},
    {key::Right, "Right", nullptr},
    {key::PadPlus, "Keypad-plus", "PadPlus"},
    {key::End, "End", nullptr},
    {key::Down, "Down", nullptr},
    {key::PgDn, "PgDn", nullptr},
    {key::Ins, "Ins", nullptr},
    {key::Del, "Del", nullptr},
    {key::ShiftEsc, "Shift-Esc", nullptr},
    {key::ShiftEnter, "Shift-Enter", nullptr},
    {key::ShiftBackspace, "Shift-Backspace", "Shift-BS"},
    {key::ShiftTab, "Shift-Tab", nullptr},
    {key::ShiftPadMinus, "Shift-Keypad-minus", "Shift-PadMinus"},
    {key::ShiftPadPlus, "Shift-Keypad-plus", "Shift-PadPlus"},
    {key::CtrlEsc, "Ctrl-Esc", nullptr},
    {key::CtrlEnter, "Ctrl-Enter", nullptr},
    {key::CtrlBackspace, "Ctrl-Backspace", "Ctrl-BS"},
    {key::CtrlPrtSc, "Ctrl-PrtSc", nullptr},
    {key::CtrlHome, "Ctrl-Home", nullptr},
    {key::CtrlPgUp, "Ctrl-PgUp", nullptr},
    {key::CtrlLeft, "Ctrl-Left", nullptr},
    {key::CtrlRight, "Ctrl-Right", nullptr},
    {key::CtrlEnd, "Ctrl-End", nullptr},
    {key::CtrlPgDn, "Ctrl-PgDn", nullptr},
    {key::ShiftSpace, "Shift-Space", nullptr},
    {key::CtrlSpace, "Ctrl-Space", nullptr},
};
// Only the number of entries is checked here. keyName uses the distance from key::Esc as the
// index, so an entry in the wrong place still compiles and gives two or more keys the wrong names.
static_assert(std::size(kNamed) == key::CtrlSpace - key::Esc + 1);

// The prefixes of the modified keys: function keys from fBase, characters from charBase.
struct Prefix {
  const char* text;
  int fBase;
  int charBase;
};
// A charBase of 0 marks a prefix that goes with function keys only. The empty prefix matches the
// start of any name, which is how a plain "F3" becomes 0x0803.
constexpr Prefix kPrefixes[] = {
    {"", 0x0800, 0}, {"Ctrl-", 0x0A00, 0x0200}, {"Alt-", 0x0C00, 0x0400}, {"Shift-", 0x0E00, 0}};

bool number(std::string_view s, long& out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
  // The whole text must be used up, so "12x" is no number. A minus sign gets through; the callers
  // refuse it by their range checks.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

KeyCode functionKey(std::string_view rest, int base) {
  long n = 0;
  if (rest.size() < 2 || text::upper(rest[0]) != 'F' || !number(rest.substr(1), n) || n < 1 ||
      n > 12)
    return 0;
  return static_cast<KeyCode>(base + n);
}

// A character in quotes, its glyph as UTF-8: "'a'", "'é'".
KeyCode quoted(std::string_view name) {
  // Three bytes are the least: two quotes with something between them. "'''" is therefore the
  // apostrophe itself.
  if (name.size() < 3 || name.front() != '\'' || name.back() != '\'') return 0;
  const std::string_view inner = name.substr(1, name.size() - 2);
  std::size_t at = 0;
  const auto c = cp437::readUtf8(inner, at);
  // Bytes left over after the first character mean that more than one was quoted, as in "'ab'".
  if (!c || at != inner.size()) return 0;
  const auto byte = cp437::fromUnicode(*c);
  return byte && key::isCharacter(*byte) ? *byte : 0;
}

}  // namespace

std::string keyName(KeyCode k) {
  if (key::isCharacter(k)) {
    std::string s = "'";
    cp437::appendGlyph(s, static_cast<std::uint8_t>(k));
    return s + "'";
  }
  if (k >= key::Esc && k <= key::CtrlSpace) return kNamed[k - key::Esc].name;
  if (key::isAltPad(k)) return "Alt-Keypad-" + std::to_string(k - key::altPad(0));
  if (k == key::AltReleased) return "Alt-Released";
  const int low = k & 0xFF;
  for (const Prefix& p : kPrefixes) {
    // Lower-case letters are left to the hexadecimal form. Shown as "Ctrl-a", 0x0261 would be read
    // back as 0x0241, because keyByName turns the letter into upper case.
    if (p.charBase != 0 && (k >> 8) == (p.charBase >> 8) && low > 32 && low < 127 &&
        !(low >= 'a' && low <= 'z'))
      return std::string(p.text) + static_cast<char>(low);
    if ((k >> 8) == (p.fBase >> 8) && low >= 1 && low <= 12)
      return std::string(p.text) + "F" + std::to_string(low);
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", k);
  return buf;
}

KeyCode keyByName(std::string_view name) {
  for (const Named& n : kNamed)
    if (text::sameNoCase(name, n.name) || (n.other && text::sameNoCase(name, n.other)))
      return n.code;
  if (text::sameNoCase(name, "Space")) return KeyCode{' '};
  if (text::sameNoCase(name, "Alt-Released")) return key::AltReleased;
  if (constexpr std::string_view pad = "Alt-Keypad-";
      name.size() == pad.size() + 1 && text::sameNoCase(name.substr(0, pad.size()), pad) &&
      text::isDigit(name.back()))
    return key::altPad(name.back() - '0');
  if (KeyCode k = quoted(name)) return k;
  for (const Prefix& p : kPrefixes) {
    const std::string_view pre = p.text;
    if (name.size() <= pre.size() || !text::sameNoCase(name.substr(0, pre.size()), pre)) continue;
    const std::string_view rest = name.substr(pre.size());
    // The function key has to be tried before the single character: "Ctrl-F1" gives 0x0A01, while
    // "Ctrl-F" is too short for functionKey and goes on to give 0x0246.
    if (KeyCode k = functionKey(rest, p.fBase)) return k;
    if (p.charBase != 0 && rest.size() == 1 && rest[0] > ' ' && rest[0] < 127)
      return static_cast<KeyCode>(p.charBase + text::upper(rest[0]));
  }
  long v = 0;
  // Digits without quotes are a code and not a character: "257" is Enter (0x0101), while the
  // character 5 has to be written "'5'".
  if (number(name, v) && v > 0 && v <= 0xFFFF) return static_cast<KeyCode>(v);
  return 0;
}

}  // namespace rt
