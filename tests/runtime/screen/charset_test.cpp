// The terminal's character set and type: what each screen byte sends in each set, how typed
// bytes come back, what terminfo says of the terminals tried, and the frame writer's output
// with the line-drawing set and the colours of terminals without the bright set.
#include "runtime/screen/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/screen/cp437.h"
#include "runtime/screen/keydecoder.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/termtype.h"

namespace {

using namespace rt;

// The length comes from size, so the bytes need no terminator and a zero byte would count too.
std::string sent(const Glyph& g) { return std::string(g.bytes, g.size); }

// Pairs as in terminfo's acsc: the VT100 letter for a line-drawing character, then the byte this
// terminal wants for it. Here each letter stands for itself, so the corner l is sent as l.
constexpr const char* kXtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

TEST(Glyphs, Utf8IsEveryGlyphAsUnicode) {
  // The line-drawing string is on offer here too, so the check below also shows that UTF-8 leaves
  // it alone: no glyph may ask for the switch.
  const auto table = glyphTable(ScreenCharset::utf8(), kXtermAcsc);
  for (int b = 0; b < 256; ++b) {
    // appendGlyph adds to the end, so each byte needs a fresh string.
    std::string want;
    cp437::appendGlyph(want, static_cast<std::uint8_t>(b));
    EXPECT_EQ(sent(table[static_cast<std::size_t>(b)]), want) << b;
    EXPECT_FALSE(table[static_cast<std::size_t>(b)].lineDrawing) << b;
  }
}

TEST(Glyphs, SingleByteSets) {
  struct Case {
    const char* set;
    std::uint8_t glyph;
    const char* bytes;
    bool lineDrawing;
  };
  const auto latin1 = glyphTable(ScreenCharset::latin1(), kXtermAcsc);
  const auto ascii = glyphTable(ScreenCharset::ascii(), kXtermAcsc);
  const auto cp437 = glyphTable(ScreenCharset::cp437(), kXtermAcsc);
  // An empty string stands for a terminal with no line-drawing set, which has to make do with
  // ASCII.
  const auto noAcs = glyphTable(ScreenCharset::ascii(), "");
  // A glyph is tried as the set's own character first, then through the line-drawing set, and last
  // as a plain ASCII likeness. So in Latin-1 0x82 goes out as E9, 0xC9 as l with the switch, and
  // 0xB0, which has neither here, as #.
  const Case cases[] = {
      {"latin1", 0x82, "\xe9", false},  // é is Latin-1's own
      {"latin1", 0x9C, "\xa3", false},  // £
      {"latin1", 0xF8, "\xb0", false},  // °
      {"latin1", 0xFF, "\xa0", false},  // no-break space
      {"latin1", 0xC9, "l", true},      // ╔ through the line-drawing set
      {"latin1", 0xCD, "q", true},      // ═
      {"latin1", 0xBA, "x", true},      // ║
      {"latin1", 0xB0, "#", false},     // ░: a stand-in
      {"latin1", 0x18, "^", false},     // ↑
      {"latin1", 0x80, "\xc7", false},  // Ç
      {"ascii", 0x82, "e", false},
      {"ascii", 0xBC, "j", true},   // ╝
      {"ascii", 0xC5, "n", true},   // ┼
      {"ascii", 0xDB, "#", false},  // █
      {"ascii", 0x1A, ">", false},  // →
      {"ascii", 0x00, " ", false},
      {"ascii", 'A', "A", false},
      {"cp437", 0x82, "\x82", false},  // a code page 437 terminal shows the byte itself
      {"cp437", 0xC9, "\xc9", false},
      {"cp437", 0x01, "o", false},  // but the control bytes are the terminal's
      {"cp437", 0x7F, "^", false},
      {"none", 0xC9, "+", false},  // no line-drawing set: + - = |
      {"none", 0xCD, "=", false},
      {"none", 0xC4, "-", false},
      {"none", 0xB3, "|", false},
  };
  for (const auto& c : cases) {
    // Held as a string so that == compares the text and not two pointers.
    const std::string set = c.set;
    const auto& table = set == "latin1"  ? latin1
                        : set == "ascii" ? ascii
                        : set == "cp437" ? cp437
                                         : noAcs;
    // The glyph is printed as an int because a std::uint8_t would be streamed as a raw character.
    EXPECT_EQ(sent(table[c.glyph]), c.bytes) << set << " " << int(c.glyph);
    EXPECT_EQ(table[c.glyph].lineDrawing, c.lineDrawing) << set << " " << int(c.glyph);
  }
  // Whatever the cell holds, an ASCII terminal gets one printable byte, 0x20 to 0x7E. A control
  // byte let through would move the cursor or start an escape sequence. The size is asserted first
  // because the next checks read bytes[0].
  for (int b = 0; b < 256; ++b) {
    const Glyph& g = ascii[static_cast<std::size_t>(b)];
    ASSERT_EQ(g.size, 1) << b;
    EXPECT_GE(static_cast<unsigned char>(g.bytes[0]), 0x20) << b;
    EXPECT_LT(static_cast<unsigned char>(g.bytes[0]), 0x7F) << b;
  }
}

// A terminal whose line-drawing set is drawn with other bytes gets those.
TEST(Glyphs, TheTerminalsOwnLineDrawingBytes) {
  const auto table = glyphTable(ScreenCharset::ascii(), "l\xdaq\xc4");
  EXPECT_EQ(sent(table[0xC9]), "\xda");
  EXPECT_EQ(sent(table[0xC4]), "\xc4");
  EXPECT_EQ(sent(table[0xBB]), "+") << "k is not in this set";
}

TEST(Charsets, CodesetsAndSettings) {
  EXPECT_TRUE(ScreenCharset::forCodeset("UTF-8")->isUtf8());
  EXPECT_TRUE(ScreenCharset::forCodeset("utf8")->isUtf8());
  // An unknown name gives an empty optional, not some default set, so callers have to test the
  // result before using it.
  EXPECT_FALSE(ScreenCharset::forCodeset("no-such-set").has_value());
  const auto latin1 = ScreenCharset::forCodeset("ISO-8859-1");
  ASSERT_TRUE(latin1);
  // This is the name glibc gives the codeset of the plain C locale.
  const auto ascii = ScreenCharset::forCodeset("ANSI_X3.4-1968");
  ASSERT_TRUE(ascii);
  // A set built from a codeset name must agree with the built-in one on all 256 bytes, the bytes
  // with no character included.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(latin1->character(byte), ScreenCharset::latin1().character(byte)) << b;
    EXPECT_EQ(ascii->character(byte), ScreenCharset::ascii().character(byte)) << b;
  }
  // ISO-8859-15 has the euro sign where Latin-1 has the currency sign; neither is in code
  // page 437, and its é is where Latin-1's is.
  const auto latin9 = ScreenCharset::forCodeset("ISO-8859-15");
  ASSERT_TRUE(latin9);
  // character goes from byte to Unicode and byteFor from Unicode to byte, so a set has to serve
  // both output and typed input.
  EXPECT_EQ(latin9->character(0xA4), U'\u20AC');
  EXPECT_EQ(latin9->byteFor(U'é'), 0xE9);
  EXPECT_EQ(latin9->character(0x85), 0u) << "C1 controls are no characters";

  for (const char* v : {"utf-8", "UTF-8"})
    EXPECT_TRUE(ScreenCharset::fromSetting(v)->isUtf8()) << v;
  // name() gives the set's own name and not the spelling of the setting: latin1 comes back as
  // ISO-8859-1.
  EXPECT_EQ(ScreenCharset::fromSetting("latin1")->name(), "ISO-8859-1");
  EXPECT_EQ(ScreenCharset::fromSetting("ASCII")->name(), "ASCII");
  EXPECT_EQ(ScreenCharset::fromSetting("cp437")->name(), "CP437");
  // Only the presence of a set is checked here, not which one it is.
  EXPECT_TRUE(ScreenCharset::fromSetting("auto").has_value());
  EXPECT_FALSE(ScreenCharset::fromSetting("ebcdic").has_value());
}

// The locale is read from the environment; the program itself stays in the C locale.
TEST(Charsets, TheLocalesSet) {
  const char* was = std::getenv("LC_ALL");
  // Copied before the first setenv, which may overwrite or free the text that getenv pointed to.
  // After that the pointer serves only to tell whether the variable was set.
  const std::string saved = was ? was : "";
  struct Case {
    const char* locale;
    const char* name;
  };
  // An installed locale reports its codeset itself. For one that is not installed the part after
  // the dot decides, and a name without that part, as xx_YY, ends at ASCII.
  const Case cases[] = {
      {"C", "ANSI_X3.4-1968"},
      {"C.UTF-8", "UTF-8"},
      {"xx_YY.UTF-8", "UTF-8"},            // not installed: the name says UTF-8
      {"xx_YY.ISO-8859-1", "ISO-8859-1"},  // nor this one
      {"xx_YY", "ASCII"},
  };
  // LC_ALL outranks LC_CTYPE and LANG, so setting it alone decides the locale whatever else the
  // environment holds.
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(ScreenCharset::ofLocale().name(), c.name) << c.locale;
    // A null locale only asks for the current one. Still being C shows that ofLocale left the
    // process's locale as it was.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << c.locale;
  }
  if (was) ::setenv("LC_ALL", saved.c_str(), 1);
  else ::unsetenv("LC_ALL");
}

TEST(Charsets, TypedBytesComeBackAsCodePage437) {
  struct Case {
    const char* set;
    std::string bytes;
    std::vector<KeyCode> keys;
  };
  // A typed byte goes through the set to Unicode and from there to code page 437: E9 is é in
  // Latin-1 and becomes 0x82. Bytes with no place there are dropped without taking the next one
  // along, so E9 and x in ASCII give just x. Escape sequences are recognised whatever the set, as
  // Up before é shows.
  const Case cases[] = {
      {"latin1", "Caf\xe9", {'C', 'a', 'f', 0x82}},
      {"latin1", "\xfc\xa3\xb0", {0x81, 0x9C, 0xF8}},  // ü £ °
      {"latin1", "\xa4\x85", {}},                      // ¤ is not in code page 437; C1
      {"latin1", "\x1b\xe9", {}},                      // Alt-é has no code
      {"latin1", "\x1b[A\xe9", {key::Up, 0x82}},
      {"cp437", "\x82\xc9", {0x82, 0xC9}},
      {"ascii", "\xe9x", {'x'}},
      {"utf-8", "\xc3\xa9", {0x82}},
  };
  for (const auto& c : cases) {
    // A new decoder for each case, so no set or half-read sequence carries over from the last.
    KeyDecoder d;
    d.setCharset(*ScreenCharset::fromSetting(c.set));
    d.feed(c.bytes);
    // Stands for the pause after the last byte, so that nothing is still held back when the keys
    // are collected.
    d.timeout();
    std::vector<KeyCode> got;
    while (auto k = d.next()) got.push_back(*k);
    EXPECT_EQ(got, c.keys) << c.set << " " << c.bytes;
  }
}

// ---- what terminfo says --------------------------------------------------------------

TEST(TerminalTypes, WhatTermSays) {
  using Colours = TerminalType::Colours;
  // lookUp reports through this whether the name was found; the type it returns can be used either
  // way.
  bool known = false;
  const TerminalType xterm = TerminalType::xterm();
  for (const char* name : {"xterm", "xterm-256color"}) {
    const TerminalType t = TerminalType::lookUp(name, known);
    ASSERT_TRUE(known) << name;
    // An xterm gets exactly xterm's bytes.
    EXPECT_EQ(t.altScreenOn, xterm.altScreenOn);
    EXPECT_EQ(t.altScreenOff, xterm.altScreenOff);
    EXPECT_EQ(t.keypadOn, xterm.keypadOn);
    EXPECT_EQ(t.keypadOff, xterm.keypadOff);
    EXPECT_EQ(t.cursorHide, xterm.cursorHide);
    EXPECT_EQ(t.cursorShow, xterm.cursorShow);
    EXPECT_EQ(t.autowrapOff, xterm.autowrapOff);
    EXPECT_EQ(t.lineDrawingOn, "\x1b(0");
    // The 256-colour name gives Sixteen as well.
    EXPECT_EQ(t.colours, Colours::Sixteen) << name;
    EXPECT_TRUE(t.keyboardExtensions);
  }

  const TerminalType linux = TerminalType::lookUp("linux", known);
  ASSERT_TRUE(known);
  EXPECT_EQ(linux.altScreenOn, "") << "the console has no alternate screen";
  EXPECT_EQ(linux.keypadOn, "");
  EXPECT_EQ(linux.cursorHide, "\x1b[?25l");
  EXPECT_EQ(linux.colours, Colours::Eight);
  EXPECT_FALSE(linux.keyboardExtensions);
  // Shift Out selects the terminal's second character set, G1. That draws lines only once the
  // setup string has put the line-drawing set there, so both strings are needed, the setup first.
  EXPECT_EQ(linux.lineDrawingOn, "\x0e");
  EXPECT_EQ(linux.lineDrawingSetup, "\x1b)0");

  const TerminalType tmux = TerminalType::lookUp("tmux-256color", known);
  EXPECT_EQ(tmux.cursorShow, "\x1b[?25h") << "xterm's part of tmux's cnorm";
  EXPECT_EQ(tmux.autowrapOff, "\x1b[?7l") << "the entry leaves it out; tmux takes it";
  EXPECT_TRUE(tmux.keyboardExtensions);

  const TerminalType screen = TerminalType::lookUp("screen", known);
  EXPECT_FALSE(screen.keyboardExtensions);
  EXPECT_EQ(screen.colours, Colours::Eight);

  const TerminalType rxvt = TerminalType::lookUp("rxvt", known);
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, the 7 would become part of the escape.
  EXPECT_EQ(rxvt.altScreenOn,
            "\x1b"
            "7\x1b[?47h")
      << "the entry's own";

  const TerminalType vt100 = TerminalType::lookUp("vt100", known);
  // A monochrome terminal. Empty strings mark what it cannot do, and nothing is sent for them.
  EXPECT_EQ(vt100.colours, Colours::None);
  EXPECT_EQ(vt100.cursorHide, "");
  EXPECT_EQ(vt100.altScreenOn, "");
  EXPECT_FALSE(vt100.keyboardExtensions);
  // Terminfo writes delays into its strings as $<n>. They are meant for tputs, and sent as they
  // stand they would show up as text.
  EXPECT_EQ(TerminalType::lookUp("vt220", known).lineDrawingOn, "\x1b(0") << "without its padding";

  // An unknown name clears known but still gives a working type, xterm's.
  const TerminalType unknown = TerminalType::lookUp("no-such-terminal", known);
  EXPECT_FALSE(known);
  EXPECT_EQ(unknown.altScreenOn, xterm.altScreenOn);
  EXPECT_TRUE(unknown.keyboardExtensions);
}

// tmux's panes say TERM=screen unless it is told otherwise; TMUX tells them apart.
TEST(TerminalTypes, TmuxThatSaysScreen) {
  const char* term = std::getenv("TERM");
  const char* tmux = std::getenv("TMUX");
  // Copied before the environment changes, since setenv may invalidate what getenv returned.
  const std::string savedTerm = term ? term : "", savedTmux = tmux ? tmux : "";
  std::string note;
  ::setenv("TERM", "screen", 1);
  ::unsetenv("TMUX");
  TerminalType t = TerminalType::ofEnvironment(note);
  EXPECT_FALSE(t.keyboardExtensions) << "GNU screen";
  EXPECT_EQ(t.colours, TerminalType::Colours::Eight);
  EXPECT_EQ(note, "");
  ::setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
  // TERM is still screen; TMUX alone turns the answer to tmux's keyboard and sixteen colours.
  t = TerminalType::ofEnvironment(note);
  EXPECT_TRUE(t.keyboardExtensions) << "tmux";
  EXPECT_EQ(t.colours, TerminalType::Colours::Sixteen);
  ::setenv("TERM", "no-such-terminal", 1);
  ::unsetenv("TMUX");
  t = TerminalType::ofEnvironment(note);
  EXPECT_EQ(note,
            "the terminal type TERM=no-such-terminal is not in the terminfo database: "
            "the screen is sent as to an xterm");
  ::unsetenv("TERM");
  t = TerminalType::ofEnvironment(note);
  // The whole text is compared, so the note of the call before must have been replaced and not
  // added to.
  EXPECT_EQ(note, "TERM is not set: the screen is sent as to an xterm");
  // TERM is already unset at this point, so only a former value has to be put back.
  if (term) ::setenv("TERM", savedTerm.c_str(), 1);
  if (tmux) ::setenv("TMUX", savedTmux.c_str(), 1);
  else ::unsetenv("TMUX");
}

TEST(TerminalTypes, EnterAndLeave) {
  bool known = false;
  TerminalOptions o;
  // The alternate screen comes first, since terminals with the kitty keyboard protocol keep its
  // flags separately for each screen. Autowrap goes off so that writing the last cell cannot
  // scroll the picture. The reset stands before the clear, which may fill with the current
  // background.
  EXPECT_EQ(enterSequence(o),
            "\x1b[?1049h\x1b=\x1b[?7l\x1b[?25l\x1b[>31u\x1b[>4;2m\x1b[?9001h\x1b[0m\x1b[2J");
  // The exact reverse of entering: keyboard modes first, while the alternate screen is still up,
  // and the switch back to the main screen last.
  EXPECT_EQ(leaveSequence(o), "\x1b[?9001l\x1b[>4m\x1b[<u\x1b[0m\x1b[?25h\x1b[?7h\x1b>\x1b[?1049l");
  o.type = TerminalType::lookUp("linux", known);
  o.charset = ScreenCharset::ascii();
  // The console's empty strings and the keyboard requests drop out, and the G1 setup comes in.
  EXPECT_EQ(enterSequence(o), "\x1b[?7l\x1b[?25l\x1b)0\x1b[0m\x1b[2J");
  // Shift In first, so the shell does not inherit line drawing. With no alternate screen to leave,
  // the screen is cleared and the cursor sent home.
  EXPECT_EQ(leaveSequence(o), "\x0f\x1b[0m\x1b[?25h\x1b[?7h\x1b[2J\x1b[H");
}

// ---- the frame writer ------------------------------------------------------------------

TEST(FrameWriterSets, LineDrawingRunsEndWithTheirSwitch) {
  FrameWriter w(false, TerminalType::xterm(), ScreenCharset::latin1());
  Screen s;
  // The first frame's output is not looked at; it makes the blank screen the state the next frame
  // is compared with.
  w.frame(s);
  s.at(2, 1) = Cell{0xC9, 0x1F};  // ╔═╗ then é, all in one run
  s.at(2, 2) = Cell{0xCD, 0x1F};
  s.at(2, 3) = Cell{0xBB, 0x1F};
  s.at(2, 4) = Cell{0x82, 0x1F};
  s.at(2, 10) = Cell{0xBA, 0x70};  // ║ further on, in another colour
  // Only changed cells are sent. The switch back, ESC ( B, must come before é, whose byte belongs
  // to the ordinary set. Columns 5 to 9 are unchanged, so the cursor jumps to 10, and the last run
  // too ends with its switch back.
  EXPECT_EQ(w.frame(s),
            "\x1b[2;1H\x1b[0;97;44m\x1b(0lqk\x1b(B\xe9"
            "\x1b[2;10H\x1b[0;30;47m\x1b(0x\x1b(B");
}

TEST(FrameWriterSets, ColoursWithoutTheBrightSet) {
  using Colours = TerminalType::Colours;
  struct Case {
    std::uint8_t attr;
    Colours colours;
    bool blinkAsBright;
    const char* sgr;
  };
  // The low four bits are the foreground, with 8 for bright; the next three are the background,
  // and the top bit is blink or a bright background. 0xCF is thus 15 on red with the top bit set:
  // bold, 37, 41, and 5 for blink unless that bit means bright. DOS numbers blue 1 and red 4, ANSI
  // the other way round, so 0x1F gives 44.
  const Case cases[] = {
      {0x1F, Colours::Eight, false, "\x1b[0;1;37;44m"},  // bright white on blue: bold
      {0x17, Colours::Eight, false, "\x1b[0;37;44m"},
      {0xCF, Colours::Eight, true, "\x1b[0;1;37;41m"},  // no bright background
      {0xCF, Colours::Eight, false, "\x1b[0;1;37;41;5m"},
      {0x1F, Colours::None, false, "\x1b[0;1m"},  // light on dark: plain, bold
      {0x70, Colours::None, false, "\x1b[0;7m"},  // the bar, dark on light: reverse
      {0x07, Colours::None, false, "\x1b[0m"},
      {0x4E, Colours::None, false, "\x1b[0;1m"},
      {0x30, Colours::None, false, "\x1b[0;7m"},  // black on cyan
  };
  for (const auto& c : cases)
    EXPECT_EQ(sgrFor(c.attr, c.blinkAsBright, c.colours), c.sgr) << int(c.attr);
}

}  // namespace
