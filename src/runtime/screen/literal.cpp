#include "runtime/screen/literal.h"

namespace rt {

namespace {

// The byte a key stands for when it is typed straight after Ctrl-V.
std::optional<std::uint8_t> ownByte(KeyCode k) {
  if (key::isCharacter(k)) return static_cast<std::uint8_t>(k);
  if (k >= key::ctrl('@') && k <= key::ctrl('_'))
    return static_cast<std::uint8_t>(k - key::ctrl('@'));
  switch (k) {
    case key::Esc: return 27;
    case key::Enter: return 13;
    case key::Tab: return 9;
    case key::Backspace: return 8;
    case key::CtrlSpace:
    case key::ctrl('2'): return 0;
    case key::ctrl('6'): return 30;
    case key::ctrl('-'): return 31;
    default: return std::nullopt;
  }
}

}  // namespace

LiteralInput::Step LiteralInput::finish(std::optional<KeyCode> then) {
  Step s;
  // A Ctrl-V that ends a code starts the next one.
  const bool again = then == key::ctrl('V');
  if (again) then.reset();
  if (value_ > 255) s.refused = true;
  else if (digits_ > 0) s.byte = static_cast<std::uint8_t>(value_);
  s.key = then;
  reset();
  if (again) mode_ = Mode::CtrlV;
  return s;
}

std::optional<LiteralInput::Step> LiteralInput::feed(KeyCode k) {
  switch (mode_) {
    case Mode::Idle:
      if (k == key::ctrl('V')) {
        mode_ = Mode::CtrlV;
        return Step{};
      }
      if (key::isAltPad(k)) {
        mode_ = Mode::AltPad;
        value_ = k - key::altPad(0);
        digits_ = 1;
        return Step{};
      }
      if (key::isAltDigit(k)) {
        mode_ = Mode::AltDigits;
        value_ = k - key::alt('0');
        digits_ = 1;
        return Step{};
      }
      if (k == key::AltReleased) return Step{};  // Alt let go on its own: nothing to type
      return std::nullopt;
    case Mode::CtrlV:
      if (k >= '0' && k <= '9') {
        value_ = value_ * 10 + (k - '0');
        if (++digits_ == 3) return finish(std::nullopt);
        return Step{};
      }
      if (digits_ == 0) {
        Step s;
        s.byte = ownByte(k);
        if (!s.byte) s.key = k;
        reset();
        return s;
      }
      return finish(k);
    case Mode::AltPad:
      if (key::isAltPad(k)) {
        // The value goes on growing as long as Alt is held, as the PC keyboard does; only
        // its low byte counts.
        value_ = (value_ * 10 + (k - key::altPad(0))) % 256;
        ++digits_;
        return Step{};
      }
      if (k == key::AltReleased) return finish(std::nullopt);
      return finish(k);
    case Mode::AltDigits:
      if (key::isAltDigit(k)) {
        value_ = value_ * 10 + (k - key::alt('0'));
        if (++digits_ == 3) return finish(std::nullopt);
        return Step{};
      }
      if (k == key::AltReleased) return Step{};  // Alt let go between the digits
      return finish(k);
  }
  return std::nullopt;
}

}  // namespace rt
