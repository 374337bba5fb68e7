// Drawing inside an open window, for the screen services' own files (ui.cpp, ui_draw.cpp
// and ui_accept.cpp): the open window itself; text, fills, boxes and areas in window
// coordinates, clipped to the window and the screen; and the input fields as they show,
// with a point field's bar.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/memory.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/ui.h"
#include "runtime/screen/window.h"

namespace rt {

// An open window: its definition, where it stands, what it covers, and the state of its
// input fields.
struct OpenWin {
  OpenWin(int id_, WindowDef def_, Rect rect_)
      : id(id_),
        def(std::move(def_)),
        rect(rect_),
        hold(static_cast<std::int64_t>(rect_.rows) * rect_.cols * 2) {}

  int id;
  WindowDef def;
  Rect rect;
  std::vector<Cell> under;                    // the screen under the window, row by row
  memory::Hold hold;                          // counts `under` against the budget
  std::vector<std::optional<Picture>> pics;   // per input field: an entry's picture
  std::vector<std::optional<Picture>> dpics;  // per display field
  std::vector<std::string> texts;             // per input field: an entry's text as shown
  std::vector<int> choices;                   // per input field: menu item or bar row
  int last = 0;                               // FIELD
  int next = 1;                               // where the next ACCEPT starts
  bool completing = false;                    // SELECT(): complete the remaining fields
  std::vector<bool> hidden;                   // per input field: HIDE
  bool back = false;                          // the last input went back a field
  int barField = 0;                           // a point field's bar painted on screen
  int barRow = 0;
  std::vector<Attr> barUnder;          // the colours under the bar
  int cursorRow = -1, cursorCol = -1;  // the opener's cursor, back at CLOSE
};

namespace draw {

inline constexpr Attr kDefaultHighlight =
    0x70;  // a menu's item or a bar, unless the field names one

// The screen cell at a window place, or null outside the window or the screen.
Cell* cellAt(Screen& s, const Rect& r, int row, int col);
void putText(Screen& s, const Rect& r, int row, int col, std::string_view text,
             std::optional<Attr> attr);
void fillRect(Screen& s, const Rect& r, int row, int col, int rows, int cols,
              std::optional<std::uint8_t> ch, std::optional<Attr> attr);
void drawBox(Screen& s, const Rect& r, const Box& b);
void drawArea(Screen& s, const Rect& r, const Area& a, int rowOffset);

// The window on top, for a service that needs one (a logic error without).
OpenWin& need(OpenWin* w);
const OpenWin& need(const OpenWin* w);
// Input field n (1-based) of the window; out of range without.
const Field& fieldOf(const OpenWin& w, int n);
Attr fieldAttr(const OpenWin& w, const Field& f);

int positions(const Field& f);
int barLength(const Field& f);
std::pair<int, int> barCell(const Field& f, int pos, int i);
bool rowFilled(const Screen& s, const OpenWin& w, const Field& f, int pos);
void unpaintBar(Screen& s, OpenWin& w);
void paintBar(Screen& s, OpenWin& w, int n);
void drawMenu(Screen& s, const OpenWin& w, const Field& f, int choice);
void drawField(Screen& s, OpenWin& w, int n, std::optional<Attr> override = std::nullopt);

}  // namespace draw
}  // namespace rt
