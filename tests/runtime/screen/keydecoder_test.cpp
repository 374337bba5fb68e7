// The key decoder: each protocol as a table of byte strings and the key codes they give.
#include "runtime/screen/keydecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/screen/cp437.h"

namespace {

using namespace rt;
using Keys = std::vector<KeyCode>;

// Runs byte strings as terminals send them through the key decoder and compares the key codes that
// come out with expected lists. The cases sit in tables grouped by protocol; check() decodes each
// row in one go, and allTables() hands the same rows to a test that cuts them in two. The later
// tests drive a KeyDecoder by hand: bytes go in with feed(), timeout() settles input that is still
// undecided, and next() takes keys from the queue. Other tests cover size limits, random input,
// reset, key names in both directions and the code page 437 conversions.
#define ESC "\x1b"
// These are macros because adjacent string literals join at compile time, so CSI "1;5H" becomes
// one literal. Ending the literal after the escape also matters: "\x1b" "a" is two bytes, while
// "\x1ba" would be read as a single, too large hex escape.
#define CSI "\x1b["
#define SS3 "\x1bO"

// One row: a label for failure messages, the input, and the keys it must give in order. An empty
// key list means that the bytes are consumed and produce nothing.
struct Case {
  const char* what;
  // Built from a C string, which stops at the first NUL, so a row that needs a zero byte has to
  // use the std::string(1, '\0') form.
  std::string bytes;
  Keys keys;
};

// Makes input readable in a failure message: "\x1b[A" becomes "ESC [A", and other control or
// non-ASCII bytes become hex escapes.
std::string printable(const std::string& s) {
  std::string out;
  // Unsigned char keeps bytes from 0x80 up positive. As a negative char, 0xc3 would be widened to
  // an int and printed as ffffffc3.
  for (unsigned char c : s) {
    if (c == 0x1b) out += "ESC ";
    else if (c < 0x20 || c >= 0x7f) {
      // A backslash, an x, two hex digits and the terminator take five bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string names(const Keys& keys) {
  std::string out;
  for (KeyCode k : keys) out += keyName(k) + " ";
  return out;
}

// EXPECT rather than ASSERT lets the rest of the table run after a failed row, and the trace tells
// which row it was. The tables include a lone Esc that must give a key, so decodeKeys() has to
// settle pending input at the end, as timeout() does on a decoder.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + printable(c.bytes));
    Keys got = decodeKeys(c.bytes);
    EXPECT_EQ(got, c.keys) << "got " << names(got) << " wanted " << names(c.keys);
  }
}

// The table is a function-local static: it is built on the first call and lives until the program
// ends, so allTables() can keep its address.
const std::vector<Case>& legacyCases() {
  // Characters arrive as UTF-8 and leave as code page 437 bytes: c3 a9 gives (3 << 6) | 0x29 =
  // U+00E9, which is 0x82 there. A character without a usable code gives no key. Malformed UTF-8
  // is dropped without taking the valid character after it, so "\xc3(" still gives '('. BS counts
  // as Backspace here because setEraseIsDel() has not been called.
  static const std::vector<Case> cases = {
      {"Enter", "\r", {key::Enter}},
      {"Tab", "\t", {key::Tab}},
      {"Backspace as DEL", "\x7f", {key::Backspace}},
      {"Backspace as BS", "\x08", {key::Backspace}},
      {"Ctrl-A", "\x01", {key::ctrl('A')}},
      {"Ctrl-C is a key", "\x03", {key::ctrl('C')}},
      {"LF is Enter (the keypad's Enter in alacritty)", "\n", {key::Enter}},
      {"Ctrl-Q", "\x11", {key::ctrl('Q')}},
      {"Ctrl-S", "\x13", {key::ctrl('S')}},
      {"Ctrl-Z", "\x1a", {key::ctrl('Z')}},
      {"Ctrl-backslash", "\x1c", {key::ctrl('\\')}},
      {"Ctrl-]", "\x1d", {key::ctrl(']')}},
      {"Ctrl-6", "\x1e", {key::ctrl('6')}},
      {"Ctrl-minus", "\x1f", {key::ctrl('-')}},
      {"Ctrl-Space (NUL)", std::string(1, '\0'), {key::CtrlSpace}},
      {"printable ASCII", "aZ ~0", {'a', 'Z', ' ', '~', '0'}},
      {"UTF-8 e acute", "\xc3\xa9", {0x82}},
      {"UTF-8 one half", "\xc2\xbd", {0xAB}},
      {"UTF-8 light shade", "\xe2\x96\x91", {0xB0}},
      {"UTF-8 house is 127", "\xe2\x8c\x82", {0x7F}},
      {"UTF-8 Greek beta as sharp s", "\xce\xb2", {0xE1}},
      {"UTF-8 euro: not in the code page", "\xe2\x82\xac", {}},
      {"UTF-8 smiley: a control position, no key", "\xe2\x98\xba", {}},
      {"UTF-8 no-break space: 255, no key", "\xc2\xa0", {}},
      {"UTF-8 outside the BMP", "\xf0\x9f\x98\x80", {}},
      {"broken UTF-8 then a character", "\xc3(", {'('}},
      {"overlong UTF-8",
       "\xc0\xaf"
       "a",
       {'a'}},
      {"stray continuation bytes",
       "\x80\xbf"
       "b",
       {'b'}},
      {"UTF-16 surrogate in UTF-8",
       "\xed\xa0\x80"
       "c",
       {'c'}},
  };
  return cases;
}

// The second parameter is 1 plus a bit mask: Shift 1, Alt 2, Ctrl 4. So 5 is Ctrl, and 6 is 1 + 4
// + 1, Ctrl with Shift, where Ctrl decides. A combination without a code of its own falls back to
// the plain key, as Shift-Up does.
const std::vector<Case>& xtermCases() {
  // The final byte alone does not settle the meaning: "1;2R" is Shift-F3 here, while "24;80R" in
  // replyCases() is a cursor report that must give nothing. The Linux console rows have a second
  // '[' after CSI, and it must not be taken as the end of the sequence. In the rxvt rows the
  // modifier is carried by the final byte: '^' for Ctrl, '@' for Ctrl-Shift, a small letter for a
  // modified arrow.
  static const std::vector<Case> cases = {
      {"Up", CSI "A", {key::Up}},
      {"Down", CSI "B", {key::Down}},
      {"Right", CSI "C", {key::Right}},
      {"Left", CSI "D", {key::Left}},
      {"Up (application cursor)", SS3 "A", {key::Up}},
      {"Down (application cursor)", SS3 "B", {key::Down}},
      {"Right (application cursor)", SS3 "C", {key::Right}},
      {"Left (application cursor)", SS3 "D", {key::Left}},
      {"Home CSI H", CSI "H", {key::Home}},
      {"Home SS3 H", SS3 "H", {key::Home}},
      {"Home CSI 1~", CSI "1~", {key::Home}},
      {"Home CSI 7~", CSI "7~", {key::Home}},
      {"End CSI F", CSI "F", {key::End}},
      {"End SS3 F", SS3 "F", {key::End}},
      {"End CSI 4~", CSI "4~", {key::End}},
      {"End CSI 8~", CSI "8~", {key::End}},
      {"Ins", CSI "2~", {key::Ins}},
      {"Del", CSI "3~", {key::Del}},
      {"PgUp", CSI "5~", {key::PgUp}},
      {"PgDn", CSI "6~", {key::PgDn}},
      {"keypad 5 without Num Lock", CSI "E", {}},
      {"F1 SS3", SS3 "P", {key::F(1)}},
      {"F2 SS3", SS3 "Q", {key::F(2)}},
      {"F3 SS3", SS3 "R", {key::F(3)}},
      {"F4 SS3", SS3 "S", {key::F(4)}},
      {"F1 CSI 11~", CSI "11~", {key::F(1)}},
      {"F2 CSI 12~", CSI "12~", {key::F(2)}},
      {"F3 CSI 13~", CSI "13~", {key::F(3)}},
      {"F4 CSI 14~", CSI "14~", {key::F(4)}},
      {"F5", CSI "15~", {key::F(5)}},
      {"F6", CSI "17~", {key::F(6)}},
      {"F7", CSI "18~", {key::F(7)}},
      {"F8", CSI "19~", {key::F(8)}},
      {"F9", CSI "20~", {key::F(9)}},
      {"F10", CSI "21~", {key::F(10)}},
      {"F11", CSI "23~", {key::F(11)}},
      {"F12", CSI "24~", {key::F(12)}},
      {"F1-F5 of the Linux console", CSI "[A" CSI "[E", {key::F(1), key::F(5)}},
      {"Ctrl-Home", CSI "1;5H", {key::CtrlHome}},
      {"Ctrl-End", CSI "1;5F", {key::CtrlEnd}},
      {"Ctrl-PgUp", CSI "5;5~", {key::CtrlPgUp}},
      {"Ctrl-PgDn", CSI "6;5~", {key::CtrlPgDn}},
      {"Ctrl-Left", CSI "1;5D", {key::CtrlLeft}},
      {"Ctrl-Right", CSI "1;5C", {key::CtrlRight}},
      {"Shift-Tab", CSI "Z", {key::ShiftTab}},
      {"Shift-F1", CSI "1;2P", {key::shiftF(1)}},
      {"Shift-F1 (old SS3 form)", SS3 "2P", {key::shiftF(1)}},
      {"Ctrl-F1", CSI "1;5P", {key::ctrlF(1)}},
      {"Alt-F2", CSI "1;3Q", {key::altF(2)}},
      {"Shift-F3", CSI "1;2R", {key::shiftF(3)}},
      {"Ctrl-F3 (CSI 13;5~)", CSI "13;5~", {key::ctrlF(3)}},
      {"Ctrl-F4", CSI "1;5S", {key::ctrlF(4)}},
      {"Shift-F5", CSI "15;2~", {key::shiftF(5)}},
      {"Alt-F10", CSI "21;3~", {key::altF(10)}},
      {"Ctrl-F12", CSI "24;5~", {key::ctrlF(12)}},
      {"Shift-F12", CSI "24;2~", {key::shiftF(12)}},
      {"Ctrl-Shift-F1: Ctrl wins", CSI "1;6P", {key::ctrlF(1)}},
      {"Ctrl-Shift-Left: Ctrl wins", CSI "1;6D", {key::CtrlLeft}},
      {"Shift-Up: no code, plain Up", CSI "1;2A", {key::Up}},
      {"Ctrl-Up: no code, plain Up", CSI "1;5A", {key::Up}},
      {"Shift-Home: plain Home", CSI "1;2H", {key::Home}},
      {"Ctrl-Ins: plain Ins", CSI "2;5~", {key::Ins}},
      {"Shift-Del: plain Del", CSI "3;2~", {key::Del}},
      {"rxvt Ctrl-PgUp", CSI "5^", {key::CtrlPgUp}},
      {"rxvt Ctrl-Shift-Home", CSI "7@", {key::CtrlHome}},
      {"rxvt Shift-Up", CSI "a", {key::Up}},
      {"rxvt Ctrl-Left", SS3 "d", {key::CtrlLeft}},
      {"rxvt Ctrl-Right", SS3 "c", {key::CtrlRight}},
  };
  return cases;
}

// Application keypad letters are the plain character plus 0x40: 'p' (0x70) is '0', 'j' (0x6A) is
// '*', and 'M' (0x4D) is 0x0D, Enter. Star, minus and plus have key codes of their own, whereas
// digits, slash and period come out as ordinary characters.
const std::vector<Case>& keypadCases() {
  // A modifier may stand between SS3 and the letter, as "2m" or as "1;2k", so digits after SS3
  // must not end the sequence. The number follows the same 1 plus mask rule: 5 before 'j' is Ctrl.
  static const std::vector<Case> cases = {
      {"keypad *", SS3 "j", {key::PadStar}},
      {"keypad minus", SS3 "m", {key::PadMinus}},
      {"keypad plus", SS3 "k", {key::PadPlus}},
      {"keypad Enter", SS3 "M", {key::Enter}},
      {"keypad /", SS3 "o", {'/'}},
      {"keypad .", SS3 "n", {'.'}},
      {"keypad 0", SS3 "p", {'0'}},
      {"keypad 9", SS3 "y", {'9'}},
      {"Shift-keypad minus", SS3 "2m", {key::ShiftPadMinus}},
      {"Shift-keypad plus", SS3 "1;2k", {key::ShiftPadPlus}},
      {"Ctrl-keypad * is Ctrl-PrtSc", SS3 "5j", {key::CtrlPrtSc}},
      {"Shift-keypad Enter", SS3 "2M", {key::ShiftEnter}},
  };
  return cases;
}

// The form is CSI key:shifted:base ; modifiers:event ; text u, where fields may be empty or left
// out. Modifiers are again 1 plus a mask, with 64 for Caps Lock, so "97;65u" is an 'a' under Caps
// Lock and gives 'A'. Event 3 is a release and gives nothing; event 2, a repeat, counts as another
// press.
const std::vector<Case>& kittyCases() {
  // In "1089::99;5u" the shifted key is empty and the base-layout key is 99, 'c', so Ctrl on a
  // Cyrillic layout still gives Ctrl-C. In "97:65;4u" the modifier is 4 - 1 = 3, Shift and Alt,
  // which gives Alt-A. Ctrl-M, Ctrl-I and Ctrl-H must stay apart from Enter, Tab and Backspace
  // here, because this protocol can tell them apart. The event field also appears in sequences
  // that do not end in 'u', as in "1;5:3H".
  static const std::vector<Case> cases = {
      {"Esc", CSI "27u", {key::Esc}},
      {"Shift-Esc", CSI "27;2u", {key::ShiftEsc}},
      {"Ctrl-Esc", CSI "27;5u", {key::CtrlEsc}},
      {"Enter", CSI "13u", {key::Enter}},
      {"Shift-Enter", CSI "13;2u", {key::ShiftEnter}},
      {"Ctrl-Enter", CSI "13;5u", {key::CtrlEnter}},
      {"Tab", CSI "9u", {key::Tab}},
      {"Shift-Tab", CSI "9;2u", {key::ShiftTab}},
      {"Ctrl-Tab: plain Tab", CSI "9;5u", {key::Tab}},
      {"Backspace", CSI "127u", {key::Backspace}},
      {"Shift-Backspace", CSI "127;2u", {key::ShiftBackspace}},
      {"Ctrl-Backspace", CSI "127;5u", {key::CtrlBackspace}},
      {"Space", CSI "32u", {' '}},
      {"Shift-Space", CSI "32;2u", {key::ShiftSpace}},
      {"Shift-Space with its text", CSI "32;2;32u", {key::ShiftSpace}},
      {"Ctrl-Space", CSI "32;5u", {key::CtrlSpace}},
      {"Ctrl-M, not Enter", CSI "109;5u", {key::ctrl('M')}},
      {"Ctrl-I, not Tab", CSI "105;5u", {key::ctrl('I')}},
      {"Ctrl-H, not Backspace", CSI "104;5u", {key::ctrl('H')}},
      {"Ctrl-[, not Esc", CSI "91;5u", {key::ctrl('[')}},
      {"Ctrl-backslash", CSI "92;5u", {key::ctrl('\\')}},
      {"Ctrl-]", CSI "93;5u", {key::ctrl(']')}},
      {"Ctrl-2", CSI "50;5u", {key::ctrl('2')}},
      {"Ctrl-6", CSI "54;5u", {key::ctrl('6')}},
      {"Ctrl-minus", CSI "45;5u", {key::ctrl('-')}},
      {"Ctrl-C", CSI "99;5u", {key::ctrl('C')}},
      {"Ctrl-Shift-A (as tmux sends it)", CSI "65;6u", {key::ctrl('A')}},
      {"Ctrl-1: no code", CSI "49;5u", {}},
      {"Alt-a", CSI "97;3u", {key::alt('A')}},
      {"Alt-Shift-a with shifted key", CSI "97:65;4u", {key::alt('A')}},
      {"Alt-1", CSI "49;3u", {key::alt('1')}},
      {"Alt-minus", CSI "45;3u", {key::alt('-')}},
      {"Alt-equals", CSI "61;3u", {key::alt('=')}},
      {"Ctrl-Alt-a: Ctrl wins", CSI "97;7u", {key::ctrl('A')}},
      {"Ctrl with the base-layout key (Cyrillic es)", CSI "1089::99;5u", {key::ctrl('C')}},
      {"text field", CSI "97;;97u", {'a'}},
      {"shifted text field", CSI "97:65;2;65u", {'A'}},
      {"shifted key, no text field", CSI "49:33;2u", {'!'}},
      {"shifted letter, no shifted key", CSI "97;2u", {'A'}},
      {"Caps Lock, no text field", CSI "97;65u", {'A'}},
      {"plain key, no text field", CSI "98u", {'b'}},
      {"non-ASCII text", CSI "233;;233u", {0x82}},
      {"text the code page lacks", CSI "8364;;8364u", {}},
      {"repeat event counts as a press", CSI "97;1:2u", {'a'}},
      {"release event is dropped", CSI "97;1:3u", {}},
      {"Esc release is dropped", CSI "27;1:3u", {}},
      {"keypad *", CSI "57411u", {key::PadStar}},
      {"keypad minus", CSI "57412u", {key::PadMinus}},
      {"keypad plus", CSI "57413u", {key::PadPlus}},
      {"Shift-keypad minus", CSI "57412;2u", {key::ShiftPadMinus}},
      {"Shift-keypad plus", CSI "57413;2u", {key::ShiftPadPlus}},
      {"Ctrl-keypad * is Ctrl-PrtSc", CSI "57411;5u", {key::CtrlPrtSc}},
      {"Ctrl-Print Screen", CSI "57361;5u", {key::CtrlPrtSc}},
      {"keypad Enter", CSI "57414u", {key::Enter}},
      {"keypad Ctrl-Enter", CSI "57414;5u", {key::CtrlEnter}},
      {"keypad 7", CSI "57406u", {'7'}},
      {"keypad 0", CSI "57399u", {'0'}},
      {"keypad decimal", CSI "57409u", {'.'}},
      {"keypad Home", CSI "57423u", {key::Home}},
      {"keypad Ctrl-PgDn", CSI "57422;5u", {key::CtrlPgDn}},
      {"keypad Del", CSI "57426u", {key::Del}},
      {"left Shift alone", CSI "57441;2u", {}},
      {"Caps Lock key", CSI "57358u", {}},
      {"F13", CSI "57376u", {}},
      {"Ctrl-Home with an event field", CSI "1;5:1H", {key::CtrlHome}},
      {"Ctrl-Home release", CSI "1;5:3H", {}},
      {"Shift-F5 release", CSI "15;2:3~", {}},
      {"tmux's own number for keypad minus", CSI "1106350;2u", {}},
  };
  return cases;
}

// Here the order is marker, modifier, key: "27;5;109~" is Ctrl (5 - 1 = 4) with 'm' (109), the
// same key as "109;5u" in the kitty form. The leading 27 is a fixed marker and not the Esc key; in
// "27;2;27~" it is the last 27 that means Esc.
const std::vector<Case>& modifyOtherKeysCases() {
  // The key number may be the shifted or the unshifted character: 97 and 65 with Shift both give
  // 'A'. Ctrl-Backspace is likewise accepted with 127 or with 8.
  static const std::vector<Case> cases = {
      {"Ctrl-M", CSI "27;5;109~", {key::ctrl('M')}},
      {"Ctrl-I", CSI "27;5;105~", {key::ctrl('I')}},
      {"Ctrl-Enter", CSI "27;5;13~", {key::CtrlEnter}},
      {"Shift-Enter", CSI "27;2;13~", {key::ShiftEnter}},
      {"Shift-Esc", CSI "27;2;27~", {key::ShiftEsc}},
      {"Ctrl-Esc", CSI "27;5;27~", {key::CtrlEsc}},
      {"Shift-Tab", CSI "27;2;9~", {key::ShiftTab}},
      {"Shift-Space", CSI "27;2;32~", {key::ShiftSpace}},
      {"Ctrl-Space", CSI "27;5;32~", {key::CtrlSpace}},
      {"Ctrl-Backspace (DEL)", CSI "27;5;127~", {key::CtrlBackspace}},
      {"Ctrl-Backspace (BS)", CSI "27;5;8~", {key::CtrlBackspace}},
      {"Shift-Backspace", CSI "27;2;127~", {key::ShiftBackspace}},
      {"Ctrl-2", CSI "27;5;50~", {key::ctrl('2')}},
      {"Alt-x", CSI "27;3;120~", {key::alt('X')}},
      {"Ctrl-Shift-A", CSI "27;6;65~", {key::ctrl('A')}},
      {"Shift-a", CSI "27;2;97~", {'A'}},
      {"Shift-A", CSI "27;2;65~", {'A'}},
      {"Ctrl-Shift-1: no code", CSI "27;6;33~", {}},
  };
  return cases;
}

// CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _  (Cs: 0x01/0x02 Alt, 0x04/0x08 Ctrl, 0x10 Shift,
// 0x20 Num Lock, 0x100 enhanced key)
const std::vector<Case>& win32Cases() {
  // Kd 0 is a release and gives nothing, Rc repeats the key, and fields missing at the end take
  // defaults that still make one plain press. Cs is a sum: 264 is 0x100 + 0x08, an enhanced key
  // with Ctrl, and 48 is 0x20 + 0x10, Num Lock with Shift. Ctrl and Alt together (9 = 8 + 1) is
  // AltGr, so the row with Uc 64 gives '@' and not a Ctrl key. Uc alone cannot name a Ctrl key: it
  // is 0 for Ctrl-2, and 13 for Ctrl-M, so Vk has to be used.
  static const std::vector<Case> cases = {
      {"a", CSI "65;30;97;1;0;1_", {'a'}},
      {"a released", CSI "65;30;97;0;0;1_", {}},
      {"Shift-A", CSI "65;30;65;1;16;1_", {'A'}},
      {"defaults for empty fields", CSI "65;;97;1_", {'a'}},
      {"repeat count", CSI "65;30;97;1;0;3_", {'a', 'a', 'a'}},
      {"e acute", CSI "0;0;233;1;0;1_", {0x82}},
      {"Ctrl-A", CSI "65;30;1;1;8;1_", {key::ctrl('A')}},
      {"Ctrl-M", CSI "77;50;13;1;8;1_", {key::ctrl('M')}},
      {"Ctrl-C", CSI "67;46;3;1;4;1_", {key::ctrl('C')}},
      {"Ctrl-2", CSI "50;3;0;1;8;1_", {key::ctrl('2')}},
      {"Ctrl-minus", CSI "189;12;31;1;8;1_", {key::ctrl('-')}},
      {"Ctrl-[", CSI "219;26;27;1;8;1_", {key::ctrl('[')}},
      {"Alt-a (left Alt)", CSI "65;30;97;1;2;1_", {key::alt('A')}},
      {"Alt-a (right Alt)", CSI "65;30;97;1;1;1_", {key::alt('A')}},
      {"Alt-5", CSI "53;6;53;1;2;1_", {key::alt('5')}},
      {"Alt-equals", CSI "187;13;61;1;2;1_", {key::alt('=')}},
      {"AltGr-q gives @", CSI "81;16;64;1;9;1_", {'@'}},
      {"Enter", CSI "13;28;13;1;0;1_", {key::Enter}},
      {"Shift-Enter", CSI "13;28;13;1;16;1_", {key::ShiftEnter}},
      {"Ctrl-Enter", CSI "13;28;10;1;8;1_", {key::CtrlEnter}},
      {"Esc", CSI "27;1;27;1;0;1_", {key::Esc}},
      {"Shift-Esc", CSI "27;1;27;1;16;1_", {key::ShiftEsc}},
      {"Ctrl-Esc", CSI "27;1;27;1;8;1_", {key::CtrlEsc}},
      {"Tab", CSI "9;15;9;1;0;1_", {key::Tab}},
      {"Shift-Tab", CSI "9;15;9;1;16;1_", {key::ShiftTab}},
      {"Backspace", CSI "8;14;8;1;0;1_", {key::Backspace}},
      {"Shift-Backspace", CSI "8;14;8;1;16;1_", {key::ShiftBackspace}},
      {"Ctrl-Backspace", CSI "8;14;127;1;8;1_", {key::CtrlBackspace}},
      {"Space", CSI "32;57;32;1;0;1_", {' '}},
      {"Shift-Space", CSI "32;57;32;1;16;1_", {key::ShiftSpace}},
      {"Ctrl-Space", CSI "32;57;32;1;8;1_", {key::CtrlSpace}},
      {"Up", CSI "38;72;0;1;256;1_", {key::Up}},
      {"Ctrl-Left", CSI "37;75;0;1;264;1_", {key::CtrlLeft}},
      {"Ctrl-Right", CSI "39;77;0;1;264;1_", {key::CtrlRight}},
      {"Ctrl-Home", CSI "36;71;0;1;264;1_", {key::CtrlHome}},
      {"Ctrl-End", CSI "35;79;0;1;264;1_", {key::CtrlEnd}},
      {"Ctrl-PgUp", CSI "33;73;0;1;264;1_", {key::CtrlPgUp}},
      {"Ctrl-PgDn", CSI "34;81;0;1;264;1_", {key::CtrlPgDn}},
      {"Ins", CSI "45;82;0;1;256;1_", {key::Ins}},
      {"Del", CSI "46;83;0;1;256;1_", {key::Del}},
      {"F1", CSI "112;59;0;1;0;1_", {key::F(1)}},
      {"Shift-F3", CSI "114;61;0;1;16;1_", {key::shiftF(3)}},
      {"Alt-F5", CSI "116;63;0;1;2;1_", {key::altF(5)}},
      {"Ctrl-F12", CSI "123;88;0;1;8;1_", {key::ctrlF(12)}},
      {"keypad *", CSI "106;55;42;1;32;1_", {key::PadStar}},
      {"keypad minus", CSI "109;74;45;1;32;1_", {key::PadMinus}},
      {"keypad plus", CSI "107;78;43;1;32;1_", {key::PadPlus}},
      {"Shift-keypad minus", CSI "109;74;45;1;48;1_", {key::ShiftPadMinus}},
      {"Shift-keypad plus", CSI "107;78;43;1;48;1_", {key::ShiftPadPlus}},
      {"Ctrl-keypad * is Ctrl-PrtSc", CSI "106;55;0;1;40;1_", {key::CtrlPrtSc}},
      {"keypad 7 with Num Lock", CSI "103;71;55;1;32;1_", {'7'}},
      {"keypad Home without Num Lock", CSI "36;71;0;1;0;1_", {key::Home}},
      {"Shift alone", CSI "16;42;0;1;16;1_", {}},
      {"Ctrl alone", CSI "17;29;0;1;8;1_", {}},
      {"Alt alone", CSI "18;56;0;1;2;1_", {}},
      {"Caps Lock alone", CSI "20;58;0;1;128;1_", {}},
  };
  return cases;
}

// An Esc in front of a key means Alt, yet the same byte is the Esc key and the start of the longer
// sequences. These rows fix which reading wins.
const std::vector<Case>& escapeAltCases() {
  // Two Escs pair up as Alt-Esc, which gives ShiftEsc, so three of them give ShiftEsc and then
  // Esc. The pair cannot be settled at once, because ESC ESC [ A is Up with an Esc prefix. Esc O
  // is Alt-O unless an SS3 key follows, and in that case the carriage return after it must survive
  // as Enter. Esc [ is the start of a CSI sequence, so with nothing after it, it is dropped.
  static const std::vector<Case> cases = {
      {"Esc alone", ESC, {key::Esc}},
      {"Alt-a", ESC "a", {key::alt('A')}},
      {"Alt-A", ESC "A", {key::alt('A')}},
      {"Alt-1", ESC "1", {key::alt('1')}},
      {"Alt-minus", ESC "-", {key::alt('-')}},
      {"Alt-equals", ESC "=", {key::alt('=')}},
      {"Alt-P (not a string sequence)", ESC "P", {key::alt('P')}},
      {"Alt-O alone", ESC "O", {key::alt('O')}},
      {"Alt-O then a key", ESC "O\r", {key::alt('O'), key::Enter}},
      {"Alt-!: no code", ESC "!", {}},
      {"Alt with a non-ASCII character: no code", ESC "\xc3\xa9", {}},
      {"Alt-Ctrl-A: Ctrl wins", ESC "\x01", {key::ctrl('A')}},
      {"Alt-Tab: plain Tab", ESC "\t", {key::Tab}},
      {"Alt-Up (rxvt)", ESC CSI "A", {key::Up}},
      {"Alt-F1 as Esc prefix", ESC SS3 "P", {key::altF(1)}},
      {"Alt-F5 as Esc prefix", ESC CSI "15~", {key::altF(5)}},
      {"Esc Esc Esc", ESC ESC ESC, {key::ShiftEsc, key::Esc}},
      {"Esc Esc then a key", ESC ESC "a", {key::ShiftEsc, 'a'}},
      {"Esc [ alone (Alt-[): nothing", ESC "[", {}},
  };
  return cases;
}

// Alt forms that stand in for another key. In plain bytes Ctrl-M and Enter are both 0x0D, so Esc m
// gives such a terminal a way to send Ctrl-M.
const std::vector<Case>& secondBindingCases() {
  // Each substitution has to hold whichever protocol carries the key, hence Alt-M as an Esc
  // prefix, as CSI u and as win32 input. Mostly Alt turns into Ctrl; Alt-Esc becomes Shift-Esc
  // instead.
  static const std::vector<Case> cases = {
      {"Alt-m is Ctrl-M", ESC "m", {key::ctrl('M')}},
      {"Alt-M is Ctrl-M", ESC "M", {key::ctrl('M')}},
      {"kitty Alt-m is Ctrl-M", CSI "109;3u", {key::ctrl('M')}},
      {"win32 Alt-M is Ctrl-M", CSI "77;50;109;1;2;1_", {key::ctrl('M')}},
      {"Alt-Enter is Ctrl-Enter", ESC "\r", {key::CtrlEnter}},
      {"kitty Alt-Enter is Ctrl-Enter", CSI "13;3u", {key::CtrlEnter}},
      {"Alt-Esc (Esc Esc) is Shift-Esc", ESC ESC, {key::ShiftEsc}},
      {"kitty Alt-Esc is Shift-Esc", CSI "27;3u", {key::ShiftEsc}},
      {"Alt-Backspace is Ctrl-Backspace", ESC "\x7f", {key::CtrlBackspace}},
      {"Alt-Backspace (BS) is Ctrl-Backspace", ESC "\x08", {key::CtrlBackspace}},
      {"Alt-PgUp is Ctrl-PgUp", CSI "5;3~", {key::CtrlPgUp}},
      {"Alt-PgDn is Ctrl-PgDn", CSI "6;3~", {key::CtrlPgDn}},
      {"Alt-PgUp as Esc prefix (rxvt)", ESC CSI "5~", {key::CtrlPgUp}},
      {"Alt-Home is Ctrl-Home", CSI "1;3H", {key::CtrlHome}},
      {"Alt-End is Ctrl-End", CSI "1;3F", {key::CtrlEnd}},
      {"Alt-Left is Ctrl-Left", CSI "1;3D", {key::CtrlLeft}},
      {"Alt-Right is Ctrl-Right", CSI "1;3C", {key::CtrlRight}},
  };
  return cases;
}

// Terminal reports that share their syntax with keys. Each must be swallowed whole: if the decoder
// gave up halfway through "24;80R", the rest would show up as typed characters.
const std::vector<Case>& replyCases() {
  // A private marker can be the sole difference from a key: "?29u" is a flags report, while "27u"
  // is Esc. Paste markers vanish but the text between them is decoded as usual, so its carriage
  // return becomes Enter.
  static const std::vector<Case> cases = {
      {"cursor position report", CSI "24;80R", {}},
      {"extended cursor position report", CSI "?24;80;1R", {}},
      {"primary device attributes", CSI "?62;22c", {}},
      {"secondary device attributes", CSI ">1;10;0c", {}},
      {"kitty keyboard flags", CSI "?29u", {}},
      {"mode report", CSI "?2004;1$y", {}},
      {"focus in", CSI "I", {}},
      {"focus out", CSI "O", {}},
      {"paste start", CSI "200~", {}},
      {"paste end", CSI "201~", {}},
      {"pasted text comes through", CSI "200~hi\r" CSI "201~", {'h', 'i', key::Enter}},
      {"mouse report", CSI "<0;10;5M", {}},
      {"window size report", CSI "8;25;80t", {}},
      {"unknown CSI ~ number", CSI "99~", {}},
      {"reply then a key",
       CSI "?62c"
           "x",
       {'x'}},
  };
  return cases;
}

// A new table must be listed here as well as given its own test, or its rows will not be tried
// with split reads. The stored pointers stay valid because each table is a static.
const std::vector<const std::vector<Case>*>& allTables() {
  static const std::vector<const std::vector<Case>*> tables = {
      &legacyCases(),    &xtermCases(),           &keypadCases(),
      &kittyCases(),     &modifyOtherKeysCases(), &win32Cases(),
      &escapeAltCases(), &secondBindingCases(),   &replyCases()};
  return tables;
}

// One test for each table, so the test name tells the protocol and the trace from check() tells
// the row.
TEST(KeyDecoder, LegacyBytes) { check(legacyCases()); }
TEST(KeyDecoder, XtermSequences) { check(xtermCases()); }
TEST(KeyDecoder, ApplicationKeypad) { check(keypadCases()); }
TEST(KeyDecoder, KittyCsiU) { check(kittyCases()); }
TEST(KeyDecoder, ModifyOtherKeys) { check(modifyOtherKeysCases()); }
TEST(KeyDecoder, Win32InputMode) { check(win32Cases()); }
TEST(KeyDecoder, EscPrefixedAlt) { check(escapeAltCases()); }
TEST(KeyDecoder, SecondBindings) { check(secondBindingCases()); }
TEST(KeyDecoder, TerminalRepliesAreDropped) { check(replyCases()); }

// Every case, cut in two at every place and fed in two reads, decodes the same.
TEST(KeyDecoder, SequencesSplitAcrossReads) {
  for (const auto* table : allTables()) {
    for (const auto& c : *table) {
      // Starting at 1 and stopping before the size keeps both halves non-empty; a one-byte row has
      // no cut and is skipped.
      for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
        SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
        KeyDecoder d;
        d.feed(std::string_view(c.bytes).substr(0, cut));
        d.feed(std::string_view(c.bytes).substr(cut));
        // The timeout comes only after the second half. Between the halves it would turn a cut
        // right after ESC into a finished Esc key and break the sequence. It is still needed at
        // the end for rows such as a lone Esc.
        d.timeout();
        Keys got;
        while (auto k = d.next()) got.push_back(*k);
        EXPECT_EQ(got, c.keys) << names(got);
      }
    }
  }
}

// Several keys in one read come out in order.
TEST(KeyDecoder, KeysInOneReadKeepTheirOrder) {
  // No timeout separates the keys, so each sequence has to end at its own final byte ('A', 'P',
  // 'u', '_') and leave the next byte untouched. The plain "a" and the win32 record both give 'a'.
  EXPECT_EQ(decodeKeys("a" CSI "A" SS3 "P"
                       "\r" ESC "x" CSI "13;5u" CSI "65;30;97;1;0;1_"
                       "z"),
            (Keys{'a', key::Up, key::F(1), key::Enter, key::alt('X'), key::CtrlEnter, 'a', 'z'}));
}

// One decoder goes through all the steps, so each step must leave neither pending bytes nor queued
// keys for the next.
TEST(KeyDecoder, EscWaitsForTheTimeout) {
  KeyDecoder d;
  d.feed(ESC);
  // At this point the byte may be the Esc key, an Alt prefix or the start of a sequence, so it is
  // held back and no key is offered.
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.hasKey());
  d.timeout();
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.next(), key::Esc);

  // Esc, a pause, then a letter: two keys, not Alt.
  d.feed(ESC);
  // Settles the Esc before the letter arrives; without this call the two bytes would join as
  // Alt-A, as in the step after this one.
  d.timeout();
  d.feed("a");
  EXPECT_EQ(d.next(), key::Esc);
  EXPECT_EQ(d.next(), KeyCode{'a'});

  // Esc and the letter in quick succession: Alt.
  d.feed(ESC);
  d.feed("a");
  // The letter completes the key, so no timeout is needed to read it.
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.next(), key::alt('A'));

  // A timeout with nothing pending does nothing.
  d.timeout();
  EXPECT_FALSE(d.hasKey());

  // Esc Esc waits too, then is Alt-Esc (Shift-Esc).
  d.feed(ESC ESC);
  // Still open after two Escs, because a third byte could make this an arrow or function key with
  // an Esc prefix.
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.hasKey());
  d.timeout();
  EXPECT_EQ(d.next(), key::ShiftEsc);

  // A sequence cut short by the timeout is dropped; what follows is read normally.
  d.feed(CSI "1;5");
  EXPECT_TRUE(d.pending());
  d.timeout();
  EXPECT_FALSE(d.hasKey());
  d.feed("b");
  EXPECT_EQ(d.next(), KeyCode{'b'});

  // Half a UTF-8 character is dropped by the timeout.
  d.feed("\xe2\x96");
  EXPECT_TRUE(d.pending());
  d.timeout();
  EXPECT_FALSE(d.hasKey());
  EXPECT_FALSE(d.pending());
}

// Pauses between reads do not matter by themselves: the decoder gives up on a sequence when
// timeout() is called, not because feed() delivered too little.
TEST(KeyDecoder, ByteByByteWithoutPauses) {
  KeyDecoder d;
  const std::string bytes = CSI "1;5H";
  // Stops before the last byte. Of the six bytes ESC [ 1 ; 5 H, the first five must stay pending
  // without giving a key.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    d.feed(static_cast<std::uint8_t>(bytes[i]));
    EXPECT_TRUE(d.pending());
    EXPECT_FALSE(d.hasKey());
  }
  d.feed(static_cast<std::uint8_t>(bytes.back()));
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.next(), key::CtrlHome);
}

TEST(KeyDecoder, OverlongSequenceIsDroppedAndDecodingGoesOn) {
  std::string bytes = CSI;
  // Ten digits more than the limit, so the sequence is too long whether or not its two opening
  // bytes are counted.
  bytes += std::string(KeyDecoder::kMaxSequence + 10, '1');
  bytes += "~x";
  // The digits past the limit fall out of the sequence as characters; nothing hangs.
  Keys got = decodeKeys(bytes);
  // ASSERT stops the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), KeyCode{'x'});
  // Once the sequence is abandoned its '~' is an ordinary character, so it is allowed here. Any
  // other code would mean that part of the dropped sequence was taken for a key.
  for (KeyCode k : got) EXPECT_TRUE(k == '1' || k == '~' || k == 'x') << keyName(k);
}

TEST(KeyDecoder, Win32RepeatCountIsCapped) {
  // The count is the largest 16-bit value. The cap keeps a single short record from filling the
  // queue with tens of thousands of keys.
  Keys got = decodeKeys(CSI "65;30;97;1;0;65535_");
  EXPECT_EQ(got.size(), static_cast<std::size_t>(KeyDecoder::kMaxRepeat));
}

TEST(KeyDecoder, HugeNumbersDoNotOverflow) {
  // Twenty nines exceed the range of a 64-bit integer, so the parser must limit the value while it
  // reads digits. A key number this large gives no key.
  EXPECT_EQ(decodeKeys(CSI "99999999999999999999;99999999999999999999u"), Keys{});
  // An impossible modifier drops the key altogether instead of falling back to plain Home, and the
  // 'q' after it must still be read.
  EXPECT_EQ(decodeKeys(CSI "1;99999999999999999999H"
                           "q"),
            Keys{'q'});
  // Far more fields than the six a win32 record has. The surplus must be tolerated up to the final
  // byte, so that 'r' is read as a new key.
  EXPECT_EQ(decodeKeys(CSI ";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;_"
                           "r"),
            Keys{'r'});
}

// Random bytes never crash or hang the decoder, every key it gives is a defined code, and
// after a timeout it is back in its ground state and reads a plain key.
TEST(KeyDecoder, GarbageNeverBreaksIt) {
  // The fixed seed makes a failure repeatable. The standard defines this generator's output, and
  // plain % avoids the distribution classes, whose results may differ between libraries.
  std::mt19937 rng(20240601);
  // Mostly introducers, separators, digits and final bytes, so that random picks often form whole
  // or nearly whole sequences. The space before the last 'a' is needed: "\x08a" would be one hex
  // escape.
  std::string alphabet = "\x1b[O;:~u_?<>0123456789ABCDHFPQRSZjkmu\r\t\x7f\x08 a";
  // Appended on its own because a zero inside the literal would end the string there.
  alphabet += std::string(1, '\0');
  alphabet += "\xc3\xa9\xe2\x96\x91\xff\x80";
  // Kept across the rounds on purpose: what one round leaves unfinished runs into the next. A
  // failure message shows the bytes of the current round, though the sequence may have begun in an
  // earlier one.
  KeyDecoder d;
  for (int round = 0; round < 3000; ++round) {
    // Gives 0 to 39 bytes, so feeding nothing is covered too.
    const int len = static_cast<int>(rng() % 40);
    std::string bytes;
    for (int i = 0; i < len; ++i) {
      if (rng() % 3 == 0) bytes.push_back(static_cast<char>(rng() % 256));
      else bytes.push_back(alphabet[rng() % alphabet.size()]);
    }
    d.feed(bytes);
    // About half the rounds end without a timeout, which lets sequences continue over the border
    // between rounds.
    if (rng() % 2) d.timeout();
    while (auto k = d.next()) {
      // The valid codes by range: characters, named keys from 0x0100 to 0x0122, two blocks whose
      // low byte is a printable character other than space, and four function key blocks whose low
      // byte is 1 to 12. For example, 0x080A is F10 in the block with high byte 8. A new kind of
      // key that this input can produce must be added here.
      const bool defined =
          key::isCharacter(*k) || (*k >= 0x0100 && *k <= 0x0122) ||
          ((*k >> 8) == 2 && (*k & 0xFF) > 32 && (*k & 0xFF) < 127) ||
          ((*k >> 8) == 4 && (*k & 0xFF) > 32 && (*k & 0xFF) < 127) ||
          (((*k >> 8) == 8 || (*k >> 8) == 0x0A || (*k >> 8) == 0x0C || (*k >> 8) == 0x0E) &&
           (*k & 0xFF) >= 1 && (*k & 0xFF) <= 12);
      ASSERT_TRUE(defined) << "code " << *k << " from " << printable(bytes);
    }
  }
  d.timeout();
  EXPECT_FALSE(d.pending());
  // Empties the queue, since the last timeout may have added a key that would otherwise come out
  // ahead of the 'k'.
  while (d.next()) {}
  d.feed("k");
  EXPECT_EQ(d.next(), KeyCode{'k'});
}

TEST(KeyDecoder, ResetForgetsEverything) {
  KeyDecoder d;
  // Leaves both kinds of state behind: two finished keys in the queue and an unfinished sequence.
  d.feed("ab" ESC "[1");
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.queued(), 2u);
  d.reset();
  EXPECT_FALSE(d.pending());
  EXPECT_FALSE(d.hasKey());
  // If the sequence had survived the reset, this letter would be read as its final byte; if the
  // queue had survived, 'a' would come out first.
  d.feed("A");
  EXPECT_EQ(d.next(), KeyCode{'A'});
}

TEST(KeyName, ReadableNames) {
  EXPECT_EQ(keyName(key::ctrl('A')), "Ctrl-A");
  EXPECT_EQ(keyName(key::alt('=')), "Alt-=");
  EXPECT_EQ(keyName(key::shiftF(3)), "Shift-F3");
  EXPECT_EQ(keyName(key::F(12)), "F12");
  EXPECT_EQ(keyName(key::CtrlSpace), "Ctrl-Space");
  EXPECT_EQ(keyName(key::Esc), "Esc");
  // A character key is named by its glyph in quotes, converted from code page 437 to UTF-8.
  EXPECT_EQ(keyName(0x82), "'\xc3\xa9'");
  // A code without a name is shown as four hex digits, a form that keyByName() reads back.
  EXPECT_EQ(keyName(0x0999), "0x0999");
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end. Zero is left out: it shows as a space, and the way back from a space leads to 32.
  for (int b = 1; b < 256; ++b) {
    const char32_t u = cp437::toUnicode(static_cast<std::uint8_t>(b));
    EXPECT_NE(u, 0u) << b;
    // This round trip also proves that no two of these bytes share a character, since one
    // character cannot map back to two bytes.
    EXPECT_EQ(cp437::fromUnicode(u), std::optional<std::uint8_t>(static_cast<std::uint8_t>(b)))
        << b;
  }
  EXPECT_EQ(cp437::toUnicode(0), U' ');
  // Low bytes have glyphs here even though the key decoder gives no key for the same smiley when
  // it is typed.
  EXPECT_EQ(cp437::toUnicode(0x01), U'\u263A');
  EXPECT_EQ(cp437::toUnicode(0x7F), U'\u2302');
  EXPECT_EQ(cp437::toUnicode(0xB3), U'\u2502');
  EXPECT_EQ(cp437::toUnicode(0xFB), U'\u221A');
  EXPECT_EQ(cp437::toUnicode(0xFF), U'\u00A0');
  EXPECT_EQ(cp437::fromUnicode(U'\u20AC'), std::nullopt);
}

TEST(Cp437, Utf8Encoding) {
  std::string s;
  cp437::appendGlyph(s, 'A');
  cp437::appendGlyph(s, 0x82);  // é, two bytes
  cp437::appendGlyph(s, 0xC9);  // ╔, three bytes
  cp437::appendUtf8(s, U'\U0001F600');
  cp437::appendUtf8(s, static_cast<char32_t>(0xD800));  // a lone surrogate becomes U+FFFD
  // The calls append to one string: 1 + 2 + 3 + 4 + 3 bytes for the letter, the accented letter,
  // the box corner, the emoji and the replacement character.
  EXPECT_EQ(s, "A\xc3\xa9\xe2\x95\x94\xf0\x9f\x98\x80\xef\xbf\xbd");
}

}  // namespace

// One table of names: every name the key log shows reads back as its key in a key script,
// and the short spellings of the scripts stand for the same keys.
TEST(KeyNames, ShownNamesReadBack) {
  // Goes through undefined codes as well, because these get a hex name that must read back too.
  // The counter is wider than 16 bits, otherwise k <= 0xFFFF would always hold and the loop would
  // not end.
  for (unsigned k = 32; k <= 0xFFFF; ++k) {
    const auto code = static_cast<KeyCode>(k);
    EXPECT_EQ(keyByName(keyName(code)), code) << keyName(code);
  }
  // Names are matched without regard to case, and a bare number is taken as the code itself:
  // 0x0101 and 257 are the same value, Enter.
  const std::pair<const char*, KeyCode> spellings[] = {{"BS", key::Backspace},
                                                       {"padminus", key::PadMinus},
                                                       {"Keypad-minus", key::PadMinus},
                                                       {"SHIFT-PADPLUS", key::ShiftPadPlus},
                                                       {"PadStar", key::PadStar},
                                                       {"space", KeyCode{' '}},
                                                       {"ctrl-a", key::ctrl('A')},
                                                       {"Alt-x", key::alt('X')},
                                                       {"shift-f3", key::shiftF(3)},
                                                       {"0x0101", key::Enter},
                                                       {"257", key::Enter},
                                                       {"'a'", KeyCode{'a'}}};
  for (const auto& [name, code] : spellings) EXPECT_EQ(keyByName(name), code) << name;
  // Zero is the answer for an unknown name, so a caller has to check for it before using the
  // result as a key. Function keys stop at F12.
  EXPECT_EQ(keyByName("Hyper-Q"), 0);
  EXPECT_EQ(keyByName("F13"), 0);
}

// Where the terminal's erase character is DEL, its Backspace sends DEL and BS comes from
// Ctrl-Backspace (xterm, alacritty); elsewhere BS is Backspace.
TEST(KeyDecoder, BsIsCtrlBackspaceWhenEraseIsDel) {
  KeyDecoder d;
  d.setEraseIsDel(true);
  // With the setting on, BS gives Ctrl-Backspace and DEL gives Backspace. Esc BS gives
  // Ctrl-Backspace as well, just as it does with the setting off.
  d.feed("\x08\x7f\x1b\x08");
  Keys got;
  while (auto k = d.next()) got.push_back(*k);
  EXPECT_EQ(got, (Keys{key::CtrlBackspace, key::Backspace, key::CtrlBackspace})) << names(got);
  // The setting can change on a decoder in use and applies to the bytes fed afterwards.
  d.setEraseIsDel(false);
  d.feed("\x08");
  EXPECT_EQ(d.next(), std::optional<KeyCode>(key::Backspace));
}
