#include "runtime/screen/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "runtime/base/text.h"
#include "runtime/screen/cp437.h"

namespace rt {
namespace {

// The ASCII character shown for each glyph where the terminal has no better one: the
// letter without its accent, a sign that looks alike, + for a corner or a crossing.
constexpr char kStandIns[] =
    // 0x00: the blank, ☺☻♥♦♣♠•◘○◙♂♀♪♫☼, then ►◄↕‼¶§▬↨↑↓→←∟↔▲▼
    " oo*****#o#mfdd*"
    "><|!PS_|^v><L-^v"
    // 0x20 to 0x7E are themselves; 0x7F is the house
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    // 0x80: ÇüéâäàåçêëèïîìÄÅ, ÉæÆôöòûùÿÖÜ¢£¥₧ƒ, áíóúñÑªº¿⌐¬½¼¡«»
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    // 0xB0: shades, lines, boxes and corners, then the blocks █▄▌▐▀
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#_||~"
    // 0xE0: αßΓπΣσµτΦΘΩδ∞φε∩, ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ and the no-break space
    "aBGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(sizeof kStandIns == 257);

// The VT100 line-drawing letter of each line, box and corner glyph from 0xB0 to 0xDF
// (blank: none). Double lines are drawn single.
constexpr char kLineLetters[] =
    "   xuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl     ";
static_assert(sizeof kLineLetters == 49);

// A character a single-byte set shows as a byte of its own: not a control (C0, DEL, C1).
bool shown(char32_t ch) { return (ch >= 0x20 && ch < 0x7F) || ch >= 0xA0; }

// "UTF-8", "utf8", "UTF8" ...
bool namesUtf8(std::string_view codeset) {
  std::string s;
  for (char c : codeset)
    if (c != '-' && c != '_') s.push_back(text::upper(c));
  return s == "UTF8";
}

}  // namespace

ScreenCharset ScreenCharset::utf8() {
  ScreenCharset cs;
  cs.utf8_ = true;
  cs.name_ = "UTF-8";
  for (char32_t c = 0x20; c < 0x7F; ++c) cs.chars_[c] = c;
  return cs;
}

ScreenCharset ScreenCharset::ascii() {
  ScreenCharset cs;
  cs.name_ = "ASCII";
  for (char32_t c = 0x20; c < 0x7F; ++c) cs.chars_[c] = c;
  return cs;
}

ScreenCharset ScreenCharset::latin1() {
  ScreenCharset cs = ascii();
  cs.name_ = "ISO-8859-1";
  for (char32_t c = 0xA0; c <= 0xFF; ++c) cs.chars_[c] = c;
  return cs;
}

ScreenCharset ScreenCharset::cp437() {
  ScreenCharset cs;
  cs.name_ = "CP437";
  // The control bytes below 0x20 and DEL are the terminal's controls, not glyphs.
  for (int b = 0x20; b < 0x100; ++b)
    if (b != 0x7F)
      cs.chars_[static_cast<std::size_t>(b)] = cp437::toUnicode(static_cast<std::uint8_t>(b));
  return cs;
}

std::optional<ScreenCharset> ScreenCharset::forCodeset(std::string_view codeset) {
  if (namesUtf8(codeset)) return utf8();
  const std::string name(codeset);
  iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  ScreenCharset cs;
  cs.name_ = name;
  for (int b = 0x20; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) continue;
    if (sizeof out - outLeft != 4) continue;  // a byte that is no character alone
    const char32_t ch = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    if (shown(ch)) cs.chars_[static_cast<std::size_t>(b)] = ch;
  }
  ::iconv_close(cd);
  return cs;
}

ScreenCharset ScreenCharset::ofLocale() {
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = was ? was : "C";
  std::optional<ScreenCharset> found;
  if (std::setlocale(LC_CTYPE, "")) {
    found = forCodeset(::nl_langinfo(CODESET));
  } else {
    // A locale this system has not installed: its name still tells the set meant.
    std::string locale;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        locale = v;
        break;
      }
    }
    const auto dot = locale.find('.');
    if (dot != std::string::npos) {
      const std::string codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
      found = forCodeset(codeset);
    }
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return found ? *found : ascii();
}

std::optional<ScreenCharset> ScreenCharset::fromSetting(std::string_view value) {
  const std::string v = text::upper(std::string(value));
  if (v == "AUTO") return ofLocale();
  if (v == "UTF-8") return utf8();
  if (v == "LATIN1") return latin1();
  if (v == "ASCII") return ascii();
  if (v == "CP437") return cp437();
  return std::nullopt;
}

std::optional<std::uint8_t> ScreenCharset::byteFor(char32_t ch) const {
  if (ch == 0) return std::nullopt;
  for (std::size_t b = 0; b < chars_.size(); ++b)
    if (chars_[b] == ch) return static_cast<std::uint8_t>(b);
  return std::nullopt;
}

char lineDrawingLetter(std::uint8_t byte) {
  if (byte < 0xB0 || byte > 0xDF) return 0;
  const char c = kLineLetters[byte - 0xB0];
  return c == ' ' ? 0 : c;
}

char standIn(std::uint8_t byte) { return kStandIns[byte]; }

std::array<Glyph, 256> glyphTable(const ScreenCharset& charset, std::string_view acsc) {
  // What the terminal sends in its line-drawing set for each VT100 letter.
  std::array<char, 128> drawn{};
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < drawn.size()) drawn[letter] = acsc[i + 1];
  }
  std::array<Glyph, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    Glyph& g = table[b];
    const char32_t ch = cp437::toUnicode(byte);
    if (charset.isUtf8()) {
      std::string s;
      cp437::appendUtf8(s, ch);
      std::copy(s.begin(), s.end(), g.bytes);
      g.size = static_cast<std::uint8_t>(s.size());
      continue;
    }
    g.size = 1;
    if (const auto own = charset.byteFor(ch)) {
      g.bytes[0] = static_cast<char>(*own);
    } else if (const char letter = lineDrawingLetter(byte);
               letter && drawn[static_cast<unsigned char>(letter)]) {
      g.bytes[0] = drawn[static_cast<unsigned char>(letter)];
      g.lineDrawing = true;
    } else {
      g.bytes[0] = standIn(byte);
    }
  }
  return table;
}

}  // namespace rt
