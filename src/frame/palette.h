// The colours the program's windows share, by what they are for. A colour only one window
// uses is named where that window is declared, written with rt::on as these are.
#pragma once
#include "runtime/screen/palette.h"

namespace vend::palette {

using enum rt::Colour;
using rt::on;

inline constexpr rt::Attr Plain = on(LightGrey, Black);    // 0x07: the screen as DOS left it
inline constexpr rt::Attr Shadow = on(Black, Black);       // 0x00
inline constexpr rt::Attr BlueWindow = on(White, Blue);    // 0x1F: tables, terms form; a bar
inline constexpr rt::Attr Title = on(White, Brown);        // 0x6F: a title in a frame gap
inline constexpr rt::Attr Face = on(Black, LightGrey);     // 0x70: lists and form faces
inline constexpr rt::Attr RedOnFace = on(Red, LightGrey);  // 0x74: labels and headings on a face
inline constexpr rt::Attr LegendKey = on(LightMagenta, Black);  // 0x0D: a key in a legend
inline constexpr rt::Attr Legend = on(Yellow, Black);           // 0x0E: a legend's words
inline constexpr rt::Attr Editing = on(Yellow, Black);          // 0x0E: an entry being edited
inline constexpr rt::Attr Clash = on(Yellow, Red);  // 0x4E: a field two stations changed

// The blue dialogs: questions, the destination, the printer's, the logon, the search.
inline constexpr rt::Attr Dialog = on(LightGrey, Blue);       // 0x17: the window
inline constexpr rt::Attr DialogTitle = on(Black, Cyan);      // 0x30: its title; a choice lit
inline constexpr rt::Attr DialogLine = on(Cyan, Blue);        // 0x13: lines; choices not lit
inline constexpr rt::Attr DialogLabel = on(LightCyan, Blue);  // 0x1B: labels and keys
inline constexpr rt::Attr DialogValue = on(Yellow, Blue);     // 0x1E: values and entries
inline constexpr rt::Attr DialogEditing = Face;               // 0x70: an entry being edited

}  // namespace vend::palette
