#include "runtime/screen/keydecoder.h"

#include <cstdio>

#include "runtime/base/text.h"
#include "runtime/screen/cp437.h"
#include "runtime/screen/literal.h"

namespace rt {
namespace {

using Fn = KeyDecoder::Fn;

// What a named key gives alone and with Shift, Ctrl or Alt (0: no code of its own). The
// Alt column holds the second bindings.
struct FnRow {
  KeyCode base, shift, ctrl, alt;
};

constexpr FnRow fnFunction(int n) {
  return {key::F(n), key::shiftF(n), key::ctrlF(n), key::altF(n)};
}

constexpr FnRow kFnRows[] = {
    /* None      */ {0, 0, 0, 0},
    /* Esc       */ {key::Esc, key::ShiftEsc, key::CtrlEsc, key::ShiftEsc},
    /* Enter     */ {key::Enter, key::ShiftEnter, key::CtrlEnter, key::CtrlEnter},
    /* Backspace */ {key::Backspace, key::ShiftBackspace, key::CtrlBackspace, key::CtrlBackspace},
    /* Tab       */ {key::Tab, key::ShiftTab, 0, 0},
    /* Space     */ {' ', key::ShiftSpace, key::CtrlSpace, 0},
    /* Home      */ {key::Home, 0, key::CtrlHome, key::CtrlHome},
    /* End       */ {key::End, 0, key::CtrlEnd, key::CtrlEnd},
    /* PgUp      */ {key::PgUp, 0, key::CtrlPgUp, key::CtrlPgUp},
    /* PgDn      */ {key::PgDn, 0, key::CtrlPgDn, key::CtrlPgDn},
    /* Up        */ {key::Up, 0, 0, 0},
    /* Down      */ {key::Down, 0, 0, 0},
    /* Left      */ {key::Left, 0, key::CtrlLeft, key::CtrlLeft},
    /* Right     */ {key::Right, 0, key::CtrlRight, key::CtrlRight},
    /* Ins       */ {key::Ins, 0, 0, 0},
    /* Del       */ {key::Del, 0, 0, 0},
    /* PadStar   */ {key::PadStar, 0, key::CtrlPrtSc, 0},
    /* PadMinus  */ {key::PadMinus, key::ShiftPadMinus, 0, 0},
    /* PadPlus   */ {key::PadPlus, key::ShiftPadPlus, 0, 0},
    /* Begin     */ {0, 0, 0, 0},
    fnFunction(1),
    fnFunction(2),
    fnFunction(3),
    fnFunction(4),
    fnFunction(5),
    fnFunction(6),
    fnFunction(7),
    fnFunction(8),
    fnFunction(9),
    fnFunction(10),
    fnFunction(11),
    fnFunction(12),
};
static_assert(std::size(kFnRows) == static_cast<std::size_t>(Fn::F12) + 1);

// The sequence table: which bytes stand for which key.
enum class Form : std::uint8_t {
  Control,  // a single byte below 0x20, or 0x7F
  Csi,      // Esc [ params final: `final` and the first parameter
  Ss3,      // Esc O final
  Number,   // a key number in the kitty CSI u form and in modifyOtherKeys (CSI 27;m;k ~)
  Vk,       // a win32-input-mode virtual-key code
};

struct SeqRow {
  Form form;
  char final;   // Csi and Ss3
  long number;  // Control byte, Csi first parameter (1 for the letter finals), key number, Vk
  Fn fn;        // the key, or Fn::None for the character `ch`
  char32_t ch;
  unsigned mods;  // modifiers the sequence itself carries (CSI Z is Shift-Tab)
};

constexpr SeqRow ctl(long byte, Fn fn, unsigned mods = 0) {
  return {Form::Control, 0, byte, fn, 0, mods};
}
constexpr SeqRow ctlChar(long byte, char32_t ch) {
  return {Form::Control, 0, byte, Fn::None, ch, kmod::Ctrl};
}
constexpr SeqRow csi(char final, long n, Fn fn, unsigned mods = 0) {
  return {Form::Csi, final, n, fn, 0, mods};
}
constexpr SeqRow ss3(char final, Fn fn, unsigned mods = 0) {
  return {Form::Ss3, final, 0, fn, 0, mods};
}
constexpr SeqRow ss3Char(char final, char32_t ch) { return {Form::Ss3, final, 0, Fn::None, ch, 0}; }
constexpr SeqRow num(long n, Fn fn) { return {Form::Number, 0, n, fn, 0, 0}; }
constexpr SeqRow numChar(long n, char32_t ch) { return {Form::Number, 0, n, Fn::None, ch, 0}; }
constexpr SeqRow vk(long n, Fn fn) { return {Form::Vk, 0, n, fn, 0, 0}; }
constexpr SeqRow vkChar(long n, char32_t ch) { return {Form::Vk, 0, n, Fn::None, ch, 0}; }

constexpr SeqRow kSequences[] = {
    // Legacy control bytes. 0x01-0x1A not listed here are Ctrl with a letter.
    ctl(0x00, Fn::Space, kmod::Ctrl),  // Ctrl-Space (and Ctrl-2, which sends the same)
    ctl(0x08, Fn::Backspace),
    ctl(0x09, Fn::Tab),
    ctl(0x0A, Fn::Enter),  // LF: the keypad's Enter in some terminals (alacritty)
    ctl(0x0D, Fn::Enter),
    ctlChar(0x1C, '\\'),
    ctlChar(0x1D, ']'),
    ctlChar(0x1E, '6'),
    ctlChar(0x1F, '-'),
    ctl(0x7F, Fn::Backspace),

    // Cursor and editing keys: CSI [1;m] final, SS3 final.
    csi('A', 1, Fn::Up),
    csi('B', 1, Fn::Down),
    csi('C', 1, Fn::Right),
    csi('D', 1, Fn::Left),
    csi('H', 1, Fn::Home),
    csi('F', 1, Fn::End),
    csi('E', 1, Fn::Begin),
    csi('P', 1, Fn::F1),
    csi('Q', 1, Fn::F2),
    csi('R', 1, Fn::F3),
    csi('S', 1, Fn::F4),
    csi('Z', 1, Fn::Tab, kmod::Shift),
    ss3('A', Fn::Up),
    ss3('B', Fn::Down),
    ss3('C', Fn::Right),
    ss3('D', Fn::Left),
    ss3('H', Fn::Home),
    ss3('F', Fn::End),
    ss3('E', Fn::Begin),
    ss3('P', Fn::F1),
    ss3('Q', Fn::F2),
    ss3('R', Fn::F3),
    ss3('S', Fn::F4),
    // rxvt: Shift with the arrows as CSI a-d, Ctrl as SS3 a-d.
    csi('a', 1, Fn::Up, kmod::Shift),
    csi('b', 1, Fn::Down, kmod::Shift),
    csi('c', 1, Fn::Right, kmod::Shift),
    csi('d', 1, Fn::Left, kmod::Shift),
    ss3('a', Fn::Up, kmod::Ctrl),
    ss3('b', Fn::Down, kmod::Ctrl),
    ss3('c', Fn::Right, kmod::Ctrl),
    ss3('d', Fn::Left, kmod::Ctrl),
    // CSI n ~ (rxvt sends the same numbers with ^ for Ctrl and @ for Ctrl-Shift).
    csi('~', 1, Fn::Home),
    csi('~', 2, Fn::Ins),
    csi('~', 3, Fn::Del),
    csi('~', 4, Fn::End),
    csi('~', 5, Fn::PgUp),
    csi('~', 6, Fn::PgDn),
    csi('~', 7, Fn::Home),
    csi('~', 8, Fn::End),
    csi('~', 11, Fn::F1),
    csi('~', 12, Fn::F2),
    csi('~', 13, Fn::F3),
    csi('~', 14, Fn::F4),
    csi('~', 15, Fn::F5),
    csi('~', 17, Fn::F6),
    csi('~', 18, Fn::F7),
    csi('~', 19, Fn::F8),
    csi('~', 20, Fn::F9),
    csi('~', 21, Fn::F10),
    csi('~', 23, Fn::F11),
    csi('~', 24, Fn::F12),
    // Application keypad.
    ss3('j', Fn::PadStar),
    ss3('m', Fn::PadMinus),
    ss3('k', Fn::PadPlus),
    ss3('M', Fn::Enter),
    ss3Char('o', '/'),
    ss3Char('n', '.'),
    ss3Char('l', ','),
    ss3Char('X', '='),
    ss3Char('p', '0'),
    ss3Char('q', '1'),
    ss3Char('r', '2'),
    ss3Char('s', '3'),
    ss3Char('t', '4'),
    ss3Char('u', '5'),
    ss3Char('v', '6'),
    ss3Char('w', '7'),
    ss3Char('x', '8'),
    ss3Char('y', '9'),

    // Key numbers of the kitty protocol (CSI n u) and of modifyOtherKeys (CSI 27;m;n ~).
    // Other numbers are Unicode characters.
    num(27, Fn::Esc),
    num(13, Fn::Enter),
    num(9, Fn::Tab),
    num(127, Fn::Backspace),
    num(8, Fn::Backspace),
    num(32, Fn::Space),
    num(57361, Fn::PadStar),  // Print Screen
    numChar(57399, '0'),
    numChar(57400, '1'),
    numChar(57401, '2'),
    numChar(57402, '3'),
    numChar(57403, '4'),
    numChar(57404, '5'),
    numChar(57405, '6'),
    numChar(57406, '7'),
    numChar(57407, '8'),
    numChar(57408, '9'),
    numChar(57409, '.'),
    numChar(57410, '/'),
    num(57411, Fn::PadStar),
    num(57412, Fn::PadMinus),
    num(57413, Fn::PadPlus),
    num(57414, Fn::Enter),
    numChar(57415, '='),
    numChar(57416, ','),
    num(57417, Fn::Left),
    num(57418, Fn::Right),
    num(57419, Fn::Up),
    num(57420, Fn::Down),
    num(57421, Fn::PgUp),
    num(57422, Fn::PgDn),
    num(57423, Fn::Home),
    num(57424, Fn::End),
    num(57425, Fn::Ins),
    num(57426, Fn::Del),
    num(57427, Fn::Begin),

    // win32-input-mode virtual-key codes. Letters (0x41-0x5A) and digits (0x30-0x39) are
    // their characters; keys not listed give the character the event carries.
    vk(0x08, Fn::Backspace),
    vk(0x09, Fn::Tab),
    vk(0x0D, Fn::Enter),
    vk(0x1B, Fn::Esc),
    vk(0x20, Fn::Space),
    vk(0x21, Fn::PgUp),
    vk(0x22, Fn::PgDn),
    vk(0x23, Fn::End),
    vk(0x24, Fn::Home),
    vk(0x25, Fn::Left),
    vk(0x26, Fn::Up),
    vk(0x27, Fn::Right),
    vk(0x28, Fn::Down),
    vk(0x2C, Fn::PadStar),
    vk(0x2D, Fn::Ins),
    vk(0x2E, Fn::Del),
    vk(0x0C, Fn::Begin),
    vk(0x6A, Fn::PadStar),
    vk(0x6B, Fn::PadPlus),
    vk(0x6D, Fn::PadMinus),
    vk(0x70, Fn::F1),
    vk(0x71, Fn::F2),
    vk(0x72, Fn::F3),
    vk(0x73, Fn::F4),
    vk(0x74, Fn::F5),
    vk(0x75, Fn::F6),
    vk(0x76, Fn::F7),
    vk(0x77, Fn::F8),
    vk(0x78, Fn::F9),
    vk(0x79, Fn::F10),
    vk(0x7A, Fn::F11),
    vk(0x7B, Fn::F12),
    vkChar(0xBD, '-'),
    vkChar(0xBB, '='),
    vkChar(0xDB, '['),
    vkChar(0xDC, '\\'),
    vkChar(0xDD, ']'),
    // Modifier and lock keys alone give nothing.
    vk(0x10, Fn::None),
    vk(0x11, Fn::None),
    vk(0x12, Fn::None),
    vk(0x14, Fn::None),
    vk(0x5B, Fn::None),
    vk(0x5C, Fn::None),
    vk(0x5D, Fn::None),
    vk(0x90, Fn::None),
    vk(0x91, Fn::None),
    vk(0xA0, Fn::None),
    vk(0xA1, Fn::None),
    vk(0xA2, Fn::None),
    vk(0xA3, Fn::None),
    vk(0xA4, Fn::None),
    vk(0xA5, Fn::None),
};

const SeqRow* find(Form form, char final, long number) {
  for (const auto& row : kSequences)
    if (row.form == form && row.final == final && row.number == number) return &row;
  return nullptr;
}

// win32-input-mode control-key state bits.
constexpr long kRightAlt = 0x0001, kLeftAlt = 0x0002, kRightCtrl = 0x0004, kLeftCtrl = 0x0008,
               kShiftPressed = 0x0010;

using text::isDigit;
using text::isLetter;
// The upper case of an ASCII character.
char upper(char32_t c) { return text::upper(static_cast<char>(c)); }

// Ctrl with a character: a letter, [ \ ], 2, 6 or minus; 0 for any other.
KeyCode ctrlCode(char32_t c) {
  if (isLetter(c)) return key::ctrl(upper(c));
  switch (c) {
    case '[':
    case '\\':
    case ']':
    case '2':
    case '6':
    case '-': return key::ctrl(static_cast<char>(c));
    case '@': return key::ctrl('2');  // the shifted 2 of the US layout
    case '^': return key::ctrl('6');
    case '_': return key::ctrl('-');
    default: return 0;
  }
}

// Alt with a letter, digit, minus or equals; 0 for any other. Alt-M is Ctrl-M.
KeyCode altCode(char32_t c) {
  if (c == 'm' || c == 'M') return key::ctrl('M');
  if (isLetter(c) || isDigit(c) || c == '-' || c == '=') return key::alt(upper(c));
  return 0;
}

// A modifier parameter no terminal sends (the kitty protocol's largest is 256).
bool badMods(long param) { return param > 256; }

unsigned modBits(long param) {
  if (param < 1) return 0;
  return static_cast<unsigned>(param - 1) & (kmod::Shift | kmod::Alt | kmod::Ctrl);
}

}  // namespace

void KeyDecoder::push(KeyCode k) {
  if (k != key::None) keys_.push_back(k);
}

std::optional<KeyCode> KeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  KeyCode k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::reset() {
  toGround();
  need_ = 0;
  keys_.clear();
}

void KeyDecoder::emitFn(Fn fn, unsigned mods) {
  const FnRow& r = kFnRows[static_cast<std::size_t>(fn)];
  KeyCode k = 0;
  if ((mods & kmod::Ctrl) && r.ctrl) k = r.ctrl;
  else if ((mods & kmod::Alt) && r.alt) k = r.alt;
  else if ((mods & kmod::Shift) && r.shift) k = r.shift;
  else k = r.base;
  push(k);
}

void KeyDecoder::emitChar(char32_t ch, unsigned mods, bool text) {
  if (mods & (kmod::Ctrl | kmod::Alt)) {
    KeyCode k = 0;
    if (mods & kmod::Ctrl) k = ctrlCode(ch);
    if (!k && (mods & kmod::Alt)) k = altCode(ch);
    if (k || !text) {
      push(k);
      return;
    }
  }
  if (auto b = cp437::fromUnicode(ch); b && *b >= 32 && *b <= 254) push(*b);
}

void KeyDecoder::setCharset(const ScreenCharset& charset) {
  singleByte_ = !charset.isUtf8();
  for (std::size_t b = 0; b < upperHalf_.size(); ++b)
    upperHalf_[b] = singleByte_ ? charset.character(static_cast<std::uint8_t>(0x80 + b)) : 0;
}

void KeyDecoder::feed(std::string_view bytes) {
  for (char c : bytes) feed(static_cast<std::uint8_t>(c));
}

void KeyDecoder::ground(std::uint8_t b, unsigned mods) {
  if (b == 0x1B) {
    state_ = State::Esc;
    altPrefix_ = false;
    return;
  }
  if (b < 0x20 || b == 0x7F) {
    if (b == 0x08 && eraseIsDel_) {
      emitFn(Fn::Backspace, mods | kmod::Ctrl);
      return;
    }
    if (const SeqRow* row = find(Form::Control, 0, b)) {
      if (row->fn != Fn::None) emitFn(row->fn, mods | row->mods);
      else emitChar(row->ch, mods | row->mods, false);
    } else {
      emitChar(static_cast<char32_t>('a' + b - 1), mods | kmod::Ctrl, false);
    }
    return;
  }
  if (b < 0x80) {
    if (b == ' ') emitFn(Fn::Space, mods);
    else emitChar(b, mods, false);
    return;
  }
  if (singleByte_) {
    if (const char32_t ch = upperHalf_[b - 0x80u]) emitChar(ch, mods, false);
    return;
  }
  // A UTF-8 lead byte starts a character; stray continuation bytes are dropped.
  if (b >= 0xC2 && b <= 0xDF) {
    cp_ = b & 0x1Fu;
    need_ = 1;
    min_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    cp_ = b & 0x0Fu;
    need_ = 2;
    min_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    cp_ = b & 0x07u;
    need_ = 3;
    min_ = 0x10000;
  } else return;
  state_ = State::Utf8;
  altPrefix_ = (mods & kmod::Alt) != 0;
}

void KeyDecoder::feed(std::uint8_t b) {
  switch (state_) {
    case State::Ground: ground(b, 0); return;

    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        seq_.clear();
      } else if (b == 'O') {
        state_ = State::Ss3;
        seq_.clear();
      } else if (b == 0x1B) {
        if (altPrefix_) {  // Esc Esc Esc: Alt-Esc, and a new Esc waits
          emitFn(Fn::Esc, kmod::Alt);
          altPrefix_ = false;
        } else {
          altPrefix_ = true;
        }
      } else if (altPrefix_) {  // Esc Esc then a key: Alt-Esc, then that key
        emitFn(Fn::Esc, kmod::Alt);
        toGround();
        ground(b, 0);
      } else {  // Esc then a key: Alt with that key
        toGround();
        ground(b, kmod::Alt);
      }
      return;

    case State::Csi:
      if (seq_.empty() && b == '[') {  // the Linux console's F1-F5: Esc [ [ A-E
        state_ = State::CsiBracket;
      } else if (b >= 0x20 && b <= 0x3F) {
        seq_.push_back(static_cast<char>(b));
        if (seq_.size() > kMaxSequence) toGround();
      } else if (b >= 0x40 && b <= 0x7E) {
        dispatchCsi(static_cast<char>(b));
        toGround();
      } else {  // not part of a sequence: drop what came so far and start over
        toGround();
        ground(b, 0);
      }
      return;

    case State::CsiBracket:
      if (b >= 'A' && b <= 'E') {
        emitFn(static_cast<Fn>(static_cast<int>(Fn::F1) + (b - 'A')), altPrefix_ ? kmod::Alt : 0);
        toGround();
      } else {
        toGround();
        ground(b, 0);
      }
      return;

    case State::Ss3:
      if (b >= 0x30 && b <= 0x3F) {
        seq_.push_back(static_cast<char>(b));
        if (seq_.size() > kMaxSequence) toGround();
      } else if (b >= 0x40 && b <= 0x7E) {
        dispatchSs3(static_cast<char>(b));
        toGround();
      } else {
        if (seq_.empty()) emitChar('O', kmod::Alt, false);  // Alt-O, then this byte
        toGround();
        ground(b, 0);
      }
      return;

    case State::Utf8:
      if (b >= 0x80 && b <= 0xBF) {
        cp_ = (cp_ << 6) | (b & 0x3Fu);
        if (--need_ == 0) {
          const bool alt = altPrefix_;
          toGround();
          if (cp_ >= min_ && cp_ <= 0x10FFFF && !(cp_ >= 0xD800 && cp_ <= 0xDFFF))
            emitChar(cp_, alt ? kmod::Alt : 0, false);
        }
      } else {  // broken character: dropped
        toGround();
        ground(b, 0);
      }
      return;
  }
}

void KeyDecoder::timeout() {
  switch (state_) {
    case State::Ground: return;
    case State::Esc: emitFn(Fn::Esc, altPrefix_ ? kmod::Alt : 0); break;
    case State::Ss3:
      if (seq_.empty()) emitChar('O', kmod::Alt, false);
      break;
    case State::Csi:  // Esc [ alone would be Alt-[, which has no code
    case State::CsiBracket:
    case State::Utf8: break;
  }
  toGround();
}

KeyDecoder::Params KeyDecoder::parse(std::string_view s) {
  Params p;
  for (auto& field : p.v) field.fill(-1);
  std::size_t i = 0;
  if (!s.empty() && s[0] >= 0x3C && s[0] <= 0x3F) p.marker = s[i++];
  if (i == s.size()) return p;
  int field = 0, sub = 0;
  p.count = 1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      auto& v = p.v[static_cast<std::size_t>(field)][static_cast<std::size_t>(sub)];
      if (v < 0) v = 0;
      if (v < 10'000'000) v = v * 10 + (c - '0');
    } else if (c == ';') {
      if (field + 1 < static_cast<int>(p.v.size())) {
        ++field;
        p.count = field + 1;
      } else {
        field = static_cast<int>(p.v.size()) - 1;  // further fields are not looked at
      }
      sub = 0;
    } else if (c == ':') {
      if (sub + 1 < 4) ++sub;
    } else if (c >= 0x20 && c <= 0x2F) {
      p.intermediate = true;
    } else {
      p.intermediate = true;  // a marker in the middle: not a key
    }
  }
  return p;
}

void KeyDecoder::dispatchSs3(char final) {
  p_ = parse(seq_);
  if (p_.marker || p_.intermediate) return;
  // Old xterm and others put the modifier into the SS3 form: Esc O 2 P, Esc O 1;2 P.
  const long m = p_.count >= 2 ? p_.get(1) : p_.get(0);
  if (badMods(m)) return;
  unsigned mods = modBits(m) | (altPrefix_ ? kmod::Alt : 0u);
  const SeqRow* row = find(Form::Ss3, final, 0);
  if (!row) return;
  mods |= row->mods;
  if (row->fn != Fn::None) emitFn(row->fn, mods);
  else emitChar(row->ch, mods, false);
}

void KeyDecoder::dispatchCsi(char final) {
  p_ = parse(seq_);
  // Replies (CSI ? ... u, CSI ? ... c, CSI > ... c, mouse reports, DECRPM) carry a marker or
  // an intermediate byte; no key does.
  if (p_.marker || p_.intermediate) return;
  if (final == 'u') return kitty();
  if (final == '_') return win32();

  const long event = p_.get(1, 1, 1);
  if (event == 3 || badMods(p_.get(1))) return;  // a key release, or not a key
  unsigned mods = modBits(p_.get(1, 0, 1)) | (altPrefix_ ? kmod::Alt : 0u);

  if (final == '~' || final == '^' || final == '@') {
    const long n = p_.get(0);
    if (final == '~' && n == 27) {  // modifyOtherKeys: CSI 27 ; mods ; key ~
      const long code = p_.get(2);
      if (code < 0) return;
      mods = modBits(p_.get(1, 0, 1)) | (altPrefix_ ? kmod::Alt : 0u);
      if (const SeqRow* row = find(Form::Number, 0, code)) {
        if (row->fn != Fn::None) emitFn(row->fn, mods);
        else emitChar(row->ch, mods, false);
        return;
      }
      char32_t ch = static_cast<char32_t>(code);
      if ((mods & kmod::Shift) && ch >= 'a' && ch <= 'z') ch = static_cast<char32_t>(upper(ch));
      emitChar(ch, mods, false);
      return;
    }
    if (final == '^') mods |= kmod::Ctrl;
    if (final == '@') mods |= kmod::Ctrl | kmod::Shift;
    const SeqRow* row = find(Form::Csi, '~', n);
    if (row) emitFn(row->fn, mods | row->mods);
    return;  // 200~/201~ (paste brackets) and unknown numbers
  }

  // Letter finals: CSI final or CSI 1 ; mods final. Anything else (CSI 12;40R, a cursor
  // position report) is not a key.
  const long first = p_.get(0, 0, 1);
  if (first != 1 || p_.count > 2) return;
  if (const SeqRow* row = find(Form::Csi, final, 1)) {
    if (row->fn != Fn::None) emitFn(row->fn, mods | row->mods);
  }
}

// CSI code[:shifted[:base]] ; mods[:event] ; text u
void KeyDecoder::kitty() {
  const long code = p_.get(0);
  if (code < 0) return;
  const long event = p_.get(1, 1, 1);
  const long modParam = p_.get(1, 0, 1);
  if (badMods(modParam)) return;
  unsigned mods = modBits(modParam) | (altPrefix_ ? kmod::Alt : 0u);
  if (altPadKitty(code, event, mods)) return;
  if (event == 3) return;
  const bool capsLock = modParam >= 1 && ((modParam - 1) & 64) != 0;

  if (const SeqRow* row = find(Form::Number, 0, code)) {
    if (row->fn != Fn::None) emitFn(row->fn, mods);
    else emitChar(row->ch, mods, false);
    return;
  }
  if (code >= 57344 && code <= 63743) return;  // other functional keys: modifiers, media, F13+
  if (code > 0x10FFFF) return;

  const bool hasText = p_.count >= 3 && p_.get(2) > 0;
  if (mods & (kmod::Ctrl | kmod::Alt)) {
    char32_t ch = static_cast<char32_t>(code);
    // On a non-Latin layout the base-layout key names the letter.
    const long base = p_.get(0, 2);
    if (!isLetter(ch) && !isDigit(ch) && ctrlCode(ch) == 0 && base > 0 && base < 128)
      ch = static_cast<char32_t>(base);
    KeyCode k = 0;
    if (mods & kmod::Ctrl) k = ctrlCode(ch);
    if (!k && (mods & kmod::Alt)) k = altCode(ch);
    if (k) {
      push(k);
      return;
    }
    if (!hasText) return;
    mods &= ~(kmod::Ctrl | kmod::Alt);
  }
  if (hasText) {
    for (int sub = 0; sub < 4; ++sub) {
      const long t = p_.get(2, sub);
      if (t > 0 && t <= 0x10FFFF) emitChar(static_cast<char32_t>(t), 0, true);
    }
    return;
  }
  char32_t ch = static_cast<char32_t>(code);
  const long shifted = p_.get(0, 1);
  if ((mods & kmod::Shift) && shifted > 0 && shifted <= 0x10FFFF)
    ch = static_cast<char32_t>(shifted);
  else if (((mods & kmod::Shift) != 0) != capsLock && ch >= 'a' && ch <= 'z')
    ch = static_cast<char32_t>(upper(ch));
  emitChar(ch, 0, false);
}

// CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _
void KeyDecoder::win32() {
  const long vkCode = p_.get(0, 0, 0);
  const long uc = p_.get(2, 0, 0);
  const long down = p_.get(3, 0, 0);
  const long state = p_.get(4, 0, 0);
  long repeat = p_.get(5, 0, 1);
  if (altPadWin32(vkCode, down, state)) return;
  if (down == 0) return;  // key up
  if (repeat < 1) repeat = 1;
  if (repeat > kMaxRepeat) repeat = kMaxRepeat;

  unsigned mods = 0;
  if (state & kShiftPressed) mods |= kmod::Shift;
  if (state & (kLeftAlt | kRightAlt)) mods |= kmod::Alt;
  if (state & (kLeftCtrl | kRightCtrl)) mods |= kmod::Ctrl;
  if (altPrefix_) mods |= kmod::Alt;
  const bool printable =
      uc >= 0x20 && uc != 0x7F && !(uc >= 0xD800 && uc <= 0xDFFF) && uc <= 0xFFFF;
  // AltGr arrives as right Alt with left Ctrl and carries the character it typed.
  const bool altGr = (mods & kmod::Ctrl) && (mods & kmod::Alt) && printable;

  for (long i = 0; i < repeat; ++i) {
    const SeqRow* row = find(Form::Vk, 0, vkCode);
    if (row && row->fn != Fn::None && !altGr) {
      emitFn(row->fn, mods);
      continue;
    }
    if (row && row->fn == Fn::None && row->ch == 0) return;  // a modifier key alone
    if ((mods & (kmod::Ctrl | kmod::Alt)) && !altGr) {
      char32_t ch = 0;
      if (vkCode >= 0x41 && vkCode <= 0x5A) ch = static_cast<char32_t>(vkCode);
      else if (vkCode >= 0x30 && vkCode <= 0x39) ch = static_cast<char32_t>(vkCode);
      else if (row) ch = row->ch;
      else if (printable) ch = static_cast<char32_t>(uc);
      emitChar(ch, mods, false);
      continue;
    }
    if (printable) emitChar(static_cast<char32_t>(uc), 0, true);
  }
}

// Alt held with digits on the numeric keypad types a byte by its code: the digits arrive
// as key::altPad, and letting go of Alt after them as key::AltReleased.
bool KeyDecoder::altPadKitty(long code, long event, unsigned mods) {
  constexpr long kPad0 = 57399, kPad9 = 57408, kLeftAltKey = 57443, kRightAltKey = 57449;
  if (code >= kPad0 && code <= kPad9 && event != 3 && (mods & kmod::Alt) && !(mods & kmod::Ctrl)) {
    push(key::altPad(static_cast<int>(code - kPad0)));
    altPad_ = true;
    return true;
  }
  if ((code == kLeftAltKey || code == kRightAltKey) && event == 3) {
    if (altPad_) push(key::AltReleased);
    altPad_ = false;
    return true;
  }
  return false;
}

bool KeyDecoder::altPadWin32(long vkCode, long down, long state) {
  constexpr long kMenu = 0x12, kNumpad0 = 0x60, kNumpad9 = 0x69, kEnhanced = 0x0100;
  if (vkCode == kMenu && down == 0) {
    if (altPad_) push(key::AltReleased);
    altPad_ = false;
    return true;
  }
  if (down == 0 || !(state & (kLeftAlt | kRightAlt)) || (state & (kLeftCtrl | kRightCtrl)))
    return false;
  int digit = -1;
  if (vkCode >= kNumpad0 && vkCode <= kNumpad9) {
    digit = static_cast<int>(vkCode - kNumpad0);
  } else if (!(state & kEnhanced)) {
    // Num Lock off: the keypad's own keys (not the separate arrow block) stand for digits.
    constexpr long kNav[10] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};
    for (int d = 0; d < 10; ++d)
      if (kNav[d] == vkCode) digit = d;
  }
  if (digit < 0) return false;
  push(key::altPad(digit));
  altPad_ = true;
  return true;
}

std::vector<KeyCode> decodeKeys(std::string_view bytes) {
  KeyDecoder d;
  d.feed(bytes);
  d.timeout();
  std::vector<KeyCode> out;
  while (auto k = d.next()) out.push_back(*k);
  return out;
}

}  // namespace rt
