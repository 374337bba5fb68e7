// The character set of the terminal: how the screen's code page 437 bytes reach it and how
// the bytes it sends for typed characters come back.
//
// UTF-8 (what nearly every terminal speaks today) shows every glyph as its Unicode
// character. A single-byte set (ISO-8859-1 of an older PuTTY set to Latin-1, a serial
// terminal, plain ASCII of the C locale, a terminal set to code page 437 itself) shows the
// glyphs it has as its own bytes; what it lacks goes through the terminal's line-drawing set
// (lines, boxes, corners) or shows as a plain ASCII stand-in (blocks, arrows, shades). The
// screen's bytes never change: only what is sent for them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

class ScreenCharset {
 public:
  // The choices of the SCREEN_CHARSET setting; "auto" is the locale's.
  static constexpr std::string_view kChoices = "auto utf-8 latin1 ascii cp437";

  static ScreenCharset utf8();
  static ScreenCharset latin1();
  static ScreenCharset ascii();
  static ScreenCharset cp437();
  // The set a locale's code set name stands for (nl_langinfo(CODESET)): UTF-8, else the
  // bytes the system's converter gives for each character; nothing when it knows no such set.
  static std::optional<ScreenCharset> forCodeset(std::string_view codeset);
  // The set of the program's locale (LC_ALL, LC_CTYPE, LANG), read once; ASCII when the
  // locale names a set the converter does not know. The program itself goes on in the C
  // locale, so that nothing else changes with the user's locale.
  static ScreenCharset ofLocale();
  // The set a SCREEN_CHARSET value names (one of kChoices, in any case); nothing for another.
  static std::optional<ScreenCharset> fromSetting(std::string_view value);

  bool isUtf8() const { return utf8_; }
  // A short name for messages: "UTF-8", "ISO-8859-1", "ASCII", "CP437" or the locale's.
  const std::string& name() const { return name_; }
  // The character a byte stands for in this set, 0 for none (a control byte, a byte the set
  // leaves out). For UTF-8 only the bytes below 0x80 stand for a character of their own.
  char32_t character(std::uint8_t byte) const { return chars_[byte]; }
  // The byte that shows this character in this set; nothing when the set lacks it.
  std::optional<std::uint8_t> byteFor(char32_t ch) const;

 private:
  ScreenCharset() = default;
  bool utf8_ = false;
  std::string name_;
  std::array<char32_t, 256> chars_{};
};

// What the terminal gets for one code page 437 byte.
struct Glyph {
  char bytes[4] = {};
  std::uint8_t size = 0;
  bool lineDrawing = false;  // bytes of the line-drawing set, between its on and off
};

// The line-drawing letter of the VT100 set for a line, box or corner glyph (l, q, k, x,
// m, j, t, u, w, v, n; double lines as single ones), 0 for any other glyph.
char lineDrawingLetter(std::uint8_t byte);
// The plain ASCII character that stands in for a glyph where the terminal cannot show it.
char standIn(std::uint8_t byte);

// What each code page 437 byte sends, for this character set and a terminal whose
// line-drawing set maps the VT100 letters as `acsc` says (terminfo's pairs of letter and
// byte sent; empty when the terminal has none).
std::array<Glyph, 256> glyphTable(const ScreenCharset& charset, std::string_view acsc);

}  // namespace rt
