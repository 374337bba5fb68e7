// The PC's sixteen text colours and the attribute byte they make: background in the high
// nibble, foreground in the low one (bright colours are 8 to 15; a bright background is
// the blink bit, shown as the terminal backend's setting says).
#pragma once
#include <cstdint>

#include "runtime/screen/window.h"

namespace rt {

enum class Colour : std::uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGrey,
  DarkGrey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
};

constexpr Attr on(Colour fg, Colour bg) {
  return static_cast<Attr>(static_cast<unsigned>(bg) << 4 | static_cast<unsigned>(fg));
}

}  // namespace rt
