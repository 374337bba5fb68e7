// The key decoder: the bytes a terminal sends for key presses in, the program's key codes
// (runtime/screen/keys.h) out. It is pure: no clock and no I/O. The terminal backend feeds it what
// it reads and calls timeout() when no byte came for the Esc delay while pending(): that is
// how a lone Esc is told apart from an Alt key sent as Esc plus a character, or from the
// start of an escape sequence.
//
// Understood: the legacy control bytes and printable characters (UTF-8, or the terminal's
// single-byte set; mapped back to code page 437, characters the code page lacks are
// dropped), the xterm and VT sequences for the
// cursor, editing, keypad and function keys with their modifier parameter, the kitty
// keyboard protocol's CSI u form (colon fields, release events dropped), xterm's
// modifyOtherKeys (CSI 27;m;k ~), win32-input-mode (CSI Vk;Sc;Uc;Kd;Cs;Rc _), and Alt as an
// Esc prefix. Replies a terminal may send (cursor position, device attributes, keyboard
// flags, focus events, paste brackets) and sequences nobody asked for are dropped.
//
// A key held with a modifier that has no code of its own falls back: Ctrl first, then Alt,
// then Shift, then the plain key (Ctrl-Up is Up, Ctrl-Shift-Left is Ctrl-Left); a character
// key with Ctrl or Alt and no code of its own gives nothing.
//
// Second bindings, for keys that not every terminal can send:
//   Alt-M              -> Ctrl-M          (Ctrl-M is Enter without extended key reports)
//   Alt-Enter          -> Ctrl-Enter
//   Alt-Esc (Esc Esc)  -> Shift-Esc
//   Alt-Backspace      -> Ctrl-Backspace
//   Alt-Home, Alt-End, Alt-PgUp, Alt-PgDn, Alt-Left, Alt-Right
//                      -> the same key with Ctrl (terminals often keep Ctrl-PgUp/PgDn)
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/charset.h"
#include "runtime/screen/keynames.h"
#include "runtime/screen/keys.h"

namespace rt {

// Modifier bits as terminals count them (a modifier parameter is 1 plus these bits).
namespace kmod {
inline constexpr unsigned Shift = 1;
inline constexpr unsigned Alt = 2;
inline constexpr unsigned Ctrl = 4;
}  // namespace kmod

class KeyDecoder {
 public:
  void feed(std::string_view bytes);
  void feed(std::uint8_t byte);
  // No byte came for the Esc delay: what is pending is complete as it stands (Esc alone is
  // Esc, Esc Esc is Alt-Esc, Esc O is Alt-O); an unfinished sequence is dropped.
  void timeout();
  // True while an unfinished sequence (or a lone Esc) is held.
  bool pending() const { return state_ != State::Ground; }
  bool hasKey() const { return !keys_.empty(); }
  std::size_t queued() const { return keys_.size(); }
  // Takes the oldest decoded key.
  std::optional<KeyCode> next();
  // Forgets pending bytes and queued keys.
  void reset();
  // The terminal's erase character is DEL (0x7F), so its Backspace sends DEL and a BS
  // (0x08) comes from Ctrl-Backspace (xterm, alacritty). Off: BS is Backspace too.
  void setEraseIsDel(bool on) { eraseIsDel_ = on; }
  // The terminal types in a single-byte set (charset.h): a byte from 0x80 up is the
  // character it stands for there, not a part of UTF-8. A UTF-8 set puts UTF-8 back.
  void setCharset(const ScreenCharset& charset);

  // The longest sequence kept; longer ones are dropped as garbage.
  static constexpr std::size_t kMaxSequence = 96;
  // The most keys one win32-input-mode event may repeat.
  static constexpr int kMaxRepeat = 64;

  // Keys without a code of their own that the decoder knows by name.
  enum class Fn : std::uint8_t {
    None,
    Esc,
    Enter,
    Backspace,
    Tab,
    Space,
    Home,
    End,
    PgUp,
    PgDn,
    Up,
    Down,
    Left,
    Right,
    Ins,
    Del,
    PadStar,
    PadMinus,
    PadPlus,
    Begin,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
  };

 private:
  enum class State : std::uint8_t { Ground, Esc, Csi, Ss3, CsiBracket, Utf8 };

  void ground(std::uint8_t b, unsigned mods);
  void push(KeyCode k);
  void emitFn(Fn fn, unsigned mods);
  // A character key; `text` when the terminal says the press produced this text (then a
  // Ctrl or Alt combination without a code of its own still types the character).
  void emitChar(char32_t ch, unsigned mods, bool text);
  void dispatchCsi(char final);
  void dispatchSs3(char final);
  void kitty();
  void win32();
  bool altPadKitty(long code, long event, unsigned mods);
  bool altPadWin32(long vkCode, long down, long state);
  void toGround() {
    state_ = State::Ground;
    altPrefix_ = false;
    seq_.clear();
  }

  // Parameters of the sequence in seq_: up to 8 fields of up to 4 colon parts; -1 is empty.
  struct Params {
    std::array<std::array<long, 4>, 8> v{};
    int count = 0;
    char marker = 0;  // a leading < = > ?
    bool intermediate = false;
    long get(int i, int sub = 0, long dflt = -1) const {
      if (i >= count) return dflt;
      long x = v[static_cast<std::size_t>(i)][static_cast<std::size_t>(sub)];
      return x < 0 ? dflt : x;
    }
  };
  static Params parse(std::string_view s);

  bool eraseIsDel_ = false;
  bool singleByte_ = false;
  std::array<char32_t, 128> upperHalf_{};  // what the bytes 0x80-0xFF stand for (0: none)
  State state_ = State::Ground;
  bool altPrefix_ = false;  // an Esc came before what is being decoded
  bool altPad_ = false;     // keypad digits came while Alt is held (literal.h)
  std::string seq_;
  char32_t cp_ = 0;
  int need_ = 0;
  char32_t min_ = 0;
  Params p_{};
  std::deque<KeyCode> keys_;
};

// Feeds the bytes to a fresh decoder, ends with timeout() and returns every key.
std::vector<KeyCode> decodeKeys(std::string_view bytes);

}  // namespace rt
