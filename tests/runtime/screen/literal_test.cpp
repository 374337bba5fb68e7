// Bytes typed by their codes: Ctrl-V with up to three decimal digits, Ctrl-V with a key of
// its own, Alt with keypad digits; and an entry field taking them as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/headless.h"
#include "runtime/screen/keydecoder.h"
#include "runtime/screen/keynames.h"
#include "runtime/screen/literal.h"
#include "support/headless_ui.h"

namespace {

using rt::KeyCode;
namespace key = rt::key;

// What a run of keys enters: the bytes, the keys passed on as ordinary keys (as "<code>"),
// and "!" for a refusal.
std::string entered(const std::vector<KeyCode>& keys) {
  rt::LiteralInput in;
  std::string out;
  for (KeyCode k : keys) {
    const auto s = in.feed(k);
    if (!s) {
      out += "<" + std::to_string(k) + ">";
      continue;
    }
    if (s->refused) out += "!";
    if (s->byte) out.push_back(static_cast<char>(*s->byte));
    if (s->key) out += "<" + std::to_string(*s->key) + ">";
  }
  return out;
}

TEST(LiteralInput, CtrlVAndDigits) {
  const KeyCode v = key::ctrl('V');
  struct Case {
    std::vector<KeyCode> keys;
    std::string bytes;
  };
  const Case cases[] = {
      {{v, '0', '2', '7'}, "\x1B"},       // the third digit ends it
      {{v, '2', '7', 'x'}, "\x1B<120>"},  // so does another key, which acts too
      {{v, '9', key::Enter}, "\x09<257>"},
      {{v, '0', '0', '0', '5'}, std::string(1, '\0') + "<53>"},
      {{v, '2', '5', '5'}, "\xFF"},
      {{v, '3', '0', '0'}, "!"},  // above 255: nothing
      {{v, key::Esc}, "\x1B"},    // a key of its own: its byte
      {{v, key::ctrl('L')}, "\x0C"},
      {{v, v}, "\x16"},
      {{v, 'a'}, "a"},
      {{v, key::F10}, "<2058>"},  // no byte of its own: acts as usual
      {{'a', '1'}, "<97><49>"},   // no Ctrl-V: nothing to do here
  };
  for (const Case& c : cases) EXPECT_EQ(entered(c.keys), c.bytes);
}

TEST(LiteralInput, AltAndKeypadDigits) {
  const KeyCode up = key::AltReleased;
  EXPECT_EQ(entered({key::altPad(2), key::altPad(7), up}), "\x1B");
  EXPECT_EQ(entered({key::altPad(0), key::altPad(1), key::altPad(5), up}), "\x0F");
  EXPECT_EQ(entered({key::altPad(3), key::altPad(0), key::altPad(0), up}), ",");  // 300 - 256
  EXPECT_EQ(entered({up}), "");  // Alt let go alone
  EXPECT_EQ(entered({key::altPad(6), key::altPad(5), 'x'}), "A<120>");
}

// Three Alt-digits in a row, as a terminal that sends Alt as an Escape prefix delivers
// Alt held with the digits (xterm, tmux): the byte of that code at the third.
TEST(LiteralInput, ThreeAltDigitsInARow) {
  const auto a = [](char c) { return key::alt(c); };
  struct Case {
    std::vector<KeyCode> keys;
    std::string bytes;
  };
  const Case cases[] = {
      {{a('0'), a('2'), a('7')}, "\x1B"},
      {{a('0'), a('2'), a('7'), a('1')}, "\x1B"},  // the fourth starts the next code
      {{a('2'), a('7'), 'x'}, "\x1B<120>"},        // fewer: entered at the next key
      {{a('3'), a('0'), a('0')}, "!"},             // above 255: nothing
      {{a('0'), a('1'), key::AltReleased, a('5')}, "\x0F"},
  };
  for (const Case& c : cases) EXPECT_EQ(entered(c.keys), c.bytes);
  // As the terminal sends them: Esc and the digit, each.
  EXPECT_EQ(rt::decodeKeys("\x1b"
                           "0\x1b"
                           "2\x1b"
                           "7"),
            (std::vector<KeyCode>{a('0'), a('2'), a('7')}));
}

// What the terminal reports for Alt and keypad digits: the kitty keyboard protocol (keypad
// keys 57399.., Alt 57443/57449, release as event 3) and win32-input-mode (VK_NUMPAD0..,
// or the keypad's own keys with Num Lock off; VK_MENU let go).
TEST(LiteralInput, TheTerminalReportsAltAndKeypadDigits) {
  const KeyCode up = key::AltReleased;
  struct Case {
    const char* bytes;
    std::vector<KeyCode> keys;
  };
  const Case cases[] = {
      {"\x1b[57401;3u\x1b[57401;3:3u\x1b[57406;3u\x1b[57443;3:3u",
       {key::altPad(2), key::altPad(7), up}},
      {"\x1b[57443;3u\x1b[57443;1:3u", {}},                                 // Alt alone
      {"\x1b[57449;3u\x1b[57399;3u\x1b[57449;1:3u", {key::altPad(0), up}},  // right Alt
      {"\x1b[57401u", {'2'}},               // a keypad digit without Alt
      {"\x1b[57401;7u", {key::ctrl('2')}},  // Ctrl-Alt: not a code
      {"\x1b[18;56;0;1;2;1_\x1b[98;80;0;1;2;1_\x1b[98;80;0;0;2;1_\x1b[103;71;0;1;2;1_"
       "\x1b[18;56;0;0;0;1_",
       {key::altPad(2), key::altPad(7), up}},
      {"\x1b[40;80;0;1;2;1_\x1b[18;56;0;0;0;1_", {key::altPad(2), up}},  // Num Lock off
  };
  for (const Case& c : cases) EXPECT_EQ(rt::decodeKeys(c.bytes), c.keys) << c.bytes;
  EXPECT_EQ(rt::keyName(key::altPad(7)), "Alt-Keypad-7");
  EXPECT_EQ(rt::keyByName("alt-keypad-7"), key::altPad(7));
  EXPECT_EQ(rt::keyByName(rt::keyName(up)), up);
  // The separate arrow block (an enhanced key) stays an arrow with Alt.
  for (KeyCode k : rt::decodeKeys("\x1b[40;80;0;1;258;1_")) EXPECT_FALSE(key::isAltPad(k));
}

class LiteralEntry : public testing_ui::HeadlessUi {};

TEST_F(LiteralEntry, AnEntryTakesTheBytesAsTheyAre) {
  std::string value(10, ' ');
  rt::WindowDef d;
  d.rows = 3;
  d.cols = 20;
  d.row = 1;
  d.col = 1;
  d.fields = {rt::entry(2, 2, "@s10", rt::Var(value), rt::EntryOpts{rt::opt::Upper})};
  rt::OpenWindow w(d);
  keys(
      "Ctrl-V '027' 'e' Ctrl-V '1' Ctrl-V Ctrl-A Ctrl-V 'q' Alt-Keypad-0 Alt-Keypad-1 Alt-Keypad-2 "
      "Alt-Released Alt-0 Alt-2 Alt-7 Enter");
  ui().accept();
  ui().update(1);
  EXPECT_EQ(value, std::string("\x1B"
                               "E\x01\x01q\x0C\x1B") +
                       std::string(3, ' '));
  // Shown as the code page 437 glyphs of those bytes.
  EXPECT_EQ(screen().at(2, 2).ch, 0x1B);
  EXPECT_EQ(screen().at(2, 4).ch, 0x01);
}

}  // namespace
