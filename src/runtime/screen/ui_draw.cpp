// Drawing inside an open window: text, fills, boxes and areas in window coordinates
// (clipped to the window and the screen), and each kind of input field as it shows, with a
// point field's bar and the colours it covers.
#include "internal/ui_draw.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/screen/literal.h"

namespace rt::draw {

// Window row 1 of a rect at screen row 5 maps to screen row 5 (5 + 1 - 1). A null result means the
// place lies outside the window or the screen; the drawing functions skip such cells, and that is
// how they clip.
Cell* cellAt(Screen& s, const Rect& r, int row, int col) {
  if (row < 1 || row > r.rows || col < 1 || col > r.cols) return nullptr;
  const int sr = r.row + row - 1, sc = r.col + col - 1;
  if (!Screen::inside(sr, sc)) return nullptr;
  return &s.at(sr, sc);
}

void putText(Screen& s, const Rect& r, int row, int col, std::string_view text,
             std::optional<Attr> attr) {
  // Clipping goes character by character, so text starting at column -1 still shows its third
  // character in column 1. Nothing wraps to the next row.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Cell* c = cellAt(s, r, row, col + static_cast<int>(i))) {
      c->ch = static_cast<std::uint8_t>(text[i]);
      if (attr) c->attr = *attr;
    }
  }
}

void fillRect(Screen& s, const Rect& r, int row, int col, int rows, int cols,
              std::optional<std::uint8_t> ch, std::optional<Attr> attr) {
  // A zero or negative size makes the loops run no times. With no ch or no attr, that half of each
  // cell stays as it was.
  for (int y = row; y < row + rows; ++y)
    for (int x = col; x < col + cols; ++x)
      if (Cell* c = cellAt(s, r, y, x)) {
        if (ch) c->ch = *ch;
        if (attr) c->attr = *attr;
      }
}

void drawBox(Screen& s, const Rect& r, const Box& b) {
  struct Set {
    std::uint8_t tl, h, tr, v, bl, br;
  };
  Set set{};
  switch (b.line) {
    case Box::Line::Double: set = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC}; break;
    case Box::Line::Single: set = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9}; break;
    case Box::Line::DoubleSide: set = {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD}; break;
    case Box::Line::SingleSide: set = {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE}; break;
  }
  // The four corners need two rows and two columns; stopping here also keeps inner from going
  // negative.
  if (b.rows < 2 || b.cols < 2) return;
  const int inner = b.cols - 2;
  putText(s, r, b.row, b.col, boxRun(set.tl, set.h, inner, set.tr), b.attr);
  putText(s, r, b.row + b.rows - 1, b.col, boxRun(set.bl, set.h, inner, set.br), b.attr);
  const std::string side(1, static_cast<char>(set.v));
  // The sides run strictly between the corner rows, so a box of two rows has none.
  for (int y = b.row + 1; y < b.row + b.rows - 1; ++y) {
    putText(s, r, y, b.col, side, b.attr);
    putText(s, r, y, b.col + b.cols - 1, side, b.attr);
  }
}

void drawArea(Screen& s, const Rect& r, const Area& a, int rowOffset) {
  switch (a.kind) {
    case Area::Kind::Fill:
      fillRect(s, r, a.row + rowOffset, a.col, a.rows, a.cols, a.ch, a.attr);
      break;
    case Area::Kind::Paint:
    // Both kinds change only the colour. A shadow therefore shows whatever characters the cells
    // already hold, so those must be in place before this runs.
    case Area::Kind::Shadow:
      fillRect(s, r, a.row + rowOffset, a.col, a.rows, a.cols, std::nullopt, a.attr);
      break;
    case Area::Kind::Through: break;
  }
}

OpenWin& need(OpenWin* w) {
  if (!w) throw std::logic_error("screen service called without an open window");
  return *w;
}

const OpenWin& need(const OpenWin* w) {
  if (!w) throw std::logic_error("screen service called without an open window");
  return *w;
}

const Field& fieldOf(const OpenWin& w, int n) {
  // Field numbers start at 1, so 0 is refused as well; the check must come before n - 1 is turned
  // into an unsigned index.
  if (n < 1 || n > static_cast<int>(w.def.fields.size()))
    throw std::out_of_range("no input field " + std::to_string(n) + " in this window");
  return w.def.fields[static_cast<std::size_t>(n - 1)];
}

Attr fieldAttr(const OpenWin& w, const Field& f) { return f.attr.value_or(w.def.attr); }

// A point field's bar: a row `width` columns wide moving over `rows` rows, or (across) a
// column `rows` rows high moving over `width` columns. Its positions, its length and the
// window place of its cell i at position pos.
int positions(const Field& f) { return f.across ? f.width : f.rows; }
int barLength(const Field& f) { return f.across ? f.rows : f.width; }
// pos counts from 1 and i from 0. For a field at (5, 10), position 3 and cell 4 give (7, 14), or
// (9, 12) when across.
std::pair<int, int> barCell(const Field& f, int pos, int i) {
  if (f.across) return {f.row + i, f.col + pos - 1};
  return {f.row + pos - 1, f.col + i};
}

bool rowFilled(const Screen& s, const OpenWin& w, const Field& f, int pos) {
  // A bar without cells has nothing to inspect, and its position counts as filled.
  if (barLength(f) <= 0) return true;
  for (int i = 0; i < barLength(f); ++i) {
    const auto [y, x] = barCell(f, pos, i);
    // The same conversion as in cellAt, which takes a writable Screen and so can't be used on this
    // const one.
    const int sr = w.rect.row + y - 1, sc = w.rect.col + x - 1;
    if (Screen::inside(sr, sc) && s.at(sr, sc).ch != ' ') return true;
  }
  return false;
}

// Puts back the colours paintBar saved, at the position it recorded in barRow, so a choice changed
// since then does no harm. Characters are left alone, and barField 0 means no bar is painted.
void unpaintBar(Screen& s, OpenWin& w) {
  if (w.barField == 0) return;
  const Field& f = fieldOf(w, w.barField);
  for (int i = 0; i < barLength(f); ++i) {
    const auto [y, x] = barCell(f, w.barRow, i);
    if (Cell* c = cellAt(s, w.rect, y, x)) c->attr = w.barUnder[static_cast<std::size_t>(i)];
  }
  w.barField = 0;
}

void paintBar(Screen& s, OpenWin& w, int n) {
  // The old bar has to go first: barUnder has room for one bar, and painting over a highlighted
  // cell would save the highlight as the colour beneath.
  unpaintBar(s, w);
  const Field& f = fieldOf(w, n);
  const int pos = w.choices[static_cast<std::size_t>(n - 1)];
  // One slot per bar cell, including clipped ones, keeps index i the same here and in unpaintBar.
  w.barUnder.assign(static_cast<std::size_t>(std::max(barLength(f), 0)), 0);
  for (int i = 0; i < barLength(f); ++i) {
    const auto [y, x] = barCell(f, pos, i);
    if (Cell* c = cellAt(s, w.rect, y, x)) {
      w.barUnder[static_cast<std::size_t>(i)] = c->attr;
      c->attr = f.hiAttr.value_or(kDefaultHighlight);
    }
  }
  w.barField = n;
  w.barRow = pos;
}

void drawMenu(Screen& s, const OpenWin& w, const Field& f, int choice) {
  for (std::size_t i = 0; i < f.items.size(); ++i) {
    const MenuItem& it = f.items[i];
    // choice counts from 1, so a choice of 0 highlights no item. Every item is redrawn, which also
    // removes the previous highlight.
    const Attr a =
        static_cast<int>(i) + 1 == choice ? f.hiAttr.value_or(kDefaultHighlight) : fieldAttr(w, f);
    putText(s, w.rect, it.row, it.col, it.text, a);
  }
}

void drawField(Screen& s, OpenWin& w, int n, std::optional<Attr> override) {
  const Field& f = fieldOf(w, n);
  const auto i = static_cast<std::size_t>(n - 1);
  switch (f.kind) {
    case Field::Kind::Entry:
      putText(s, w.rect, f.row, f.col, w.texts[i], override.value_or(fieldAttr(w, f)));
      break;
    case Field::Kind::Menu: drawMenu(s, w, f, w.choices[i]); break;
    case Field::Kind::Pause:
    case Field::Kind::Stop:
      if (!f.text.empty()) putText(s, w.rect, f.row, f.col, f.text, fieldAttr(w, f));
      break;
    case Field::Kind::Point:
      if (f.attr) {
        // The bar comes off before the fill; otherwise a later unpaintBar would bring back colours
        // saved before it. The bar then stays off until paintBar is called again.
        if (w.barField == n) unpaintBar(s, w);
        fillRect(s, w.rect, f.row, f.col, f.rows, f.width, std::nullopt, f.attr);
      }
      break;
  }
}

}  // namespace rt::draw
