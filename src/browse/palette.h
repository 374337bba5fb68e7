// The colours the program's tables and forms share, by what they are for.
#pragma once
#include "runtime/screen/palette.h"

namespace vend::palette {

using enum rt::Colour;
using rt::on;

inline constexpr rt::Attr BlueWindow = on(White, Blue);   // 0x1F: tables, terms form
inline constexpr rt::Attr Shadow = on(Black, Black);       // 0x00
inline constexpr rt::Attr Title = on(White, Brown);        // 0x6F: a title in a frame gap
inline constexpr rt::Attr Face = on(Black, LightGrey);     // 0x70: lists and form faces
inline constexpr rt::Attr LegendKey = on(LightMagenta, Black);  // 0x0D: a key in a legend
inline constexpr rt::Attr Legend = on(Yellow, Black);      // 0x0E: a legend's words
inline constexpr rt::Attr Editing = on(Yellow, Black);     // 0x0E: an entry being edited

}  // namespace vend::palette
