// A byte typed by its code in an entry field, for the control codes of printers:
// - Ctrl-V, then up to three decimal digits: the byte of that value, entered at the third
//   digit or at the first other key (which then acts as usual). Ctrl-V followed at once by
//   another key enters that key's own byte: a character, a Ctrl letter (Ctrl-A 1 ...
//   Ctrl-Z 26, Ctrl-[ 27 ...), Esc 27, Enter 13, Tab 9, Backspace 8.
//   A value above 255 enters nothing and is refused.
// - Alt held while digits are typed on the numeric keypad: the byte of that value (its low
//   byte, as the PC keyboard gives it), entered when Alt is let go (where the terminal
//   reports keypad keys and the release of Alt); another key ends it as well.
// - Three Alt-digits in a row (Alt-0 to Alt-9, as terminals that send Alt as an Escape
//   prefix deliver Alt with the digits of the keyboard or the keypad): the byte of that
//   value, entered at the third digit. Fewer, then another key: the value typed so far is
//   entered and the key acts as usual. A value above 255 enters nothing and is refused.
#pragma once
#include <cstdint>
#include <optional>

#include "runtime/screen/keys.h"

namespace rt {

namespace key {
// A digit typed on the numeric keypad while Alt is held, and Alt let go (from terminals
// that report keypad keys and key releases).
constexpr KeyCode altPad(int digit) { return static_cast<KeyCode>(0x1000 + digit); }
inline constexpr KeyCode AltReleased = 0x100A;
constexpr bool isAltPad(KeyCode k) { return k >= 0x1000 && k <= 0x1009; }
constexpr bool isAltDigit(KeyCode k) { return k >= alt('0') && k <= alt('9'); }
}  // namespace key

class LiteralInput {
 public:
  struct Step {
    std::optional<std::uint8_t> byte{};  // a byte to enter
    std::optional<KeyCode> key{};        // a key that acts as usual afterwards
    bool refused = false;                // a value above 255
  };
  // Nothing when the key is none of this piece's business (it acts as usual); otherwise
  // what the key amounts to.
  std::optional<Step> feed(KeyCode k);
  bool composing() const { return mode_ != Mode::Idle; }
  void reset() { *this = LiteralInput{}; }

 private:
  enum class Mode { Idle, CtrlV, AltPad, AltDigits };
  Step finish(std::optional<KeyCode> then);
  Mode mode_ = Mode::Idle;
  int digits_ = 0;
  int value_ = 0;
};

}  // namespace rt
