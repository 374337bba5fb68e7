// The screen services: set-up, the window stack (open, draw, close), the services on the
// fields of the window on top (SELECT, HIDE, DISPLAY, UPDATE, ERASE and their values),
// writing on the screen, alerts and aliases, the keys and the help window. ACCEPT is in
// ui_accept.cpp, the drawing inside a window in ui_draw.cpp.
#include "runtime/screen/ui.h"

#include <algorithm>
#include <stdexcept>

#include "internal/ui_draw.h"
#include "runtime/base/text.h"
#include "runtime/screen/help.h"
#include "runtime/screen/picture.h"

namespace rt {

using namespace draw;

namespace {

// Attributes are laid out as in makeAttr: 0x70 is colour 0 on background 7, and 0x4F below is
// colour 15 on background 4.
constexpr Attr kHelpAttr = 0x70;
constexpr Attr kRefusalAttr = 0x4F;

// An unknown picture throws. open calls this before the window goes on the stack, so a bad
// definition leaves stack and screen as they were.
Picture parsePicture(const std::string& token) {
  auto p = Picture::parse(token);
  if (!p) throw std::invalid_argument("window field with an unknown picture: \"" + token + "\"");
  return *p;
}

using text::sameNoCase;

// The item a menu's variable names: the item whose text matches it (blanks around either
// do not count), else the first item the value begins (so "Y" names " Yes "), else item 1.
int menuChoiceFor(const Field& f) {
  const std::string v(text::trim(f.var.getText()));
  // A blank value settles on item 1 here; otherwise a blank item further down the menu would match
  // it first.
  if (v.empty()) return 1;
  for (std::size_t i = 0; i < f.items.size(); ++i)
    if (sameNoCase(text::trim(f.items[i].text), v)) return static_cast<int>(i) + 1;
  // Prefixes get their turn only after all items have failed the whole match: with items "None"
  // and "No", the value "no" names item 2, not item 1.
  for (std::size_t i = 0; i < f.items.size(); ++i) {
    const std::string t(text::trim(f.items[i].text));
    if (t.size() >= v.size() && sameNoCase(std::string_view(t).substr(0, v.size()), v))
      return static_cast<int>(i) + 1;
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------------
Rect placeBeside(const Rect& last, int rows, int cols) {
  // Tries below and to the right of the last window's corner, then above and to the left, then the
  // middle. With the last window at row 3, column 10, 5 x 20, a new 10 x 30 one goes to row 4,
  // column 30. One of 60 columns fits on neither side (10 + 20 + 60 - 1 = 89, and 10 - 60 + 1 is
  // below 1) and is centred at column 11.
  Rect r{1, 1, rows, cols};
  if (last.row + 1 + rows - 1 <= kRows) r.row = last.row + 1;
  else if (last.row - rows >= 1) r.row = last.row - rows;
  else r.row = std::max((kRows - rows) / 2 + 1, 1);
  if (last.col + last.cols + cols - 1 <= kCols) r.col = last.col + last.cols;
  else if (last.col - cols + 1 >= 1) r.col = last.col - cols + 1;
  else r.col = std::max((kCols - cols) / 2 + 1, 1);
  return r;
}

// ---------------------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------------------
Ui::Ui() = default;
Ui::~Ui() = default;

// One instance for the whole program, made at the first call.
Ui& ui() {
  static Ui instance;
  return instance;
}

// The pointer is kept but not owned, so the backend must live as long as it is set here. Keys
// already fetched from the old backend are dropped, and the idle interval starts again on the new
// one's clock.
void Ui::setBackend(Backend* backend) {
  backend_ = backend;
  pending_.clear();
  idleLast_ = backend_ ? backend_->nowMs() : 0;
}

// The windows go without putting back the cells under them, since the grid is replaced as a whole.
// The backend stays, and so does nextId_, so an id from before the reset does not come to name a
// new window.
void Ui::reset() {
  stack_.clear();
  screen_ = Screen{};
  // An area of no size at the corner: placeBeside then puts the first window without a place of
  // its own at row 2, column 1 (if it has at most 24 rows).
  lastArea_ = Rect{1, 1, 0, 0};
  keyCode_ = key::None;
  color_.reset();
  alerts_.clear();
  aliases_.clear();
  pending_.clear();
  idle_ = nullptr;
  beforeKey_ = nullptr;
  refusalNotice_ = nullptr;
  idleEvery_ = std::chrono::milliseconds(1000);
  idleLast_ = backend_ ? backend_->nowMs() : 0;
  inIdle_ = false;
  insertMode_ = false;
  cursorRow_ = cursorCol_ = -1;
}

void Ui::present() {
  if (backend_) backend_->present(screen_);
}

OpenWin* Ui::top() { return stack_.empty() ? nullptr : stack_.back().get(); }
const OpenWin* Ui::top() const { return stack_.empty() ? nullptr : stack_.back().get(); }

// Later layers cover earlier ones: background, areas, boxes, texts, repeated groups, then the
// display fields and fields. The last two are drawn through displayField and display, which work
// on top(), so w must already be the window on top.
void Ui::drawWindow(OpenWin& w) {
  const Rect& r = w.rect;
  const WindowDef& d = w.def;
  // Cells under see-through areas keep what lies under the window.
  std::vector<bool> through(static_cast<std::size_t>(std::max(r.rows * r.cols, 0)), false);
  // The mask holds one flag per window cell, row by row. Areas are cut to the window here, so one
  // that sticks out cannot index past the mask.
  for (const Area& a : d.areas) {
    if (a.kind != Area::Kind::Shadow && a.kind != Area::Kind::Through) continue;
    for (int y = std::max(a.row, 1); y < a.row + a.rows && y <= r.rows; ++y)
      for (int x = std::max(a.col, 1); x < a.col + a.cols && x <= r.cols; ++x)
        through[static_cast<std::size_t>((y - 1) * r.cols + (x - 1))] = true;
  }
  for (int y = 1; y <= r.rows; ++y)
    for (int x = 1; x <= r.cols; ++x)
      if (!through[static_cast<std::size_t>((y - 1) * r.cols + (x - 1))])
        if (Cell* c = cellAt(screen_, r, y, x)) *c = Cell{' ', d.attr};
  for (const Area& a : d.areas) drawArea(screen_, r, a, 0);
  for (const Box& b : d.boxes) drawBox(screen_, r, b);
  for (const Text& t : d.texts) putText(screen_, r, t.row, t.col, t.text, t.attr);
  // Copy k of a group stands k * step rows lower: a text at row 5 with step 2 appears at rows 5, 7
  // and 9 for three times.
  for (const Repeat& g : d.repeats)
    for (int k = 0; k < g.times; ++k) {
      for (const Area& a : g.areas) drawArea(screen_, r, a, k * g.step);
      for (const Text& t : g.texts) putText(screen_, r, t.row + k * g.step, t.col, t.text, t.attr);
    }
  for (std::size_t i = 0; i < d.displays.size(); ++i) displayField(static_cast<int>(i) + 1);
  for (std::size_t i = 0; i < d.fields.size(); ++i) display(static_cast<int>(i) + 1);
}

// ---------------------------------------------------------------------------------------
// The window stack
// ---------------------------------------------------------------------------------------
int Ui::open(const WindowDef& def) {
  if (def.rows < 1 || def.cols < 1) throw std::invalid_argument("window without size");
  // Row and column are filled in independently: a definition that gives only its row still gets
  // its column from the placement.
  const Rect placed = placeBeside(lastArea_, def.rows, def.cols);
  const Rect r{def.row.value_or(placed.row), def.col.value_or(placed.col), def.rows, def.cols};

  auto w = std::make_unique<OpenWin>(nextId_++, def, r);
  const std::size_t n = w->def.fields.size();
  w->pics.resize(n);
  w->texts.resize(n);
  // Choices count from 1, for menu items and for the positions of a Point field alike.
  w->choices.assign(n, 1);
  w->hidden.assign(n, false);
  // Only Entry fields get a picture. For the other kinds pics[i] stays unset and must not be
  // dereferenced.
  for (std::size_t i = 0; i < n; ++i)
    if (w->def.fields[i].kind == Field::Kind::Entry)
      w->pics[i] = parsePicture(w->def.fields[i].picture);
  for (const Display& dsp : w->def.displays) w->dpics.emplace_back(parsePicture(dsp.picture));

  // The cells the window will cover are saved before anything is drawn. Positions off the screen
  // get a filler cell, so that the list keeps rows * cols entries and close can walk it in the
  // same order.
  w->under.reserve(static_cast<std::size_t>(r.rows * r.cols));
  for (int y = 0; y < r.rows; ++y)
    for (int x = 0; x < r.cols; ++x) {
      const int sr = r.row + y, sc = r.col + x;
      w->under.push_back(Screen::inside(sr, sc) ? screen_.at(sr, sc) : Cell{});
    }
  w->cursorRow = cursorRow_;
  w->cursorCol = cursorCol_;
  // The push comes before the drawing because display and displayField look the window up through
  // top().
  stack_.push_back(std::move(w));
  drawWindow(*stack_.back());
  lastArea_ = r;
  return stack_.back()->id;
}

// Puts back the saved cells and the opener's cursor. lastArea_ is left alone, so the next window
// without a place is still placed beside the one just closed.
void Ui::close() {
  if (stack_.empty()) return;
  OpenWin& w = *stack_.back();
  // i also counts the positions off the screen, as open stored an entry for them too.
  std::size_t i = 0;
  for (int y = 0; y < w.rect.rows; ++y)
    for (int x = 0; x < w.rect.cols; ++x, ++i) {
      const int sr = w.rect.row + y, sc = w.rect.col + x;
      if (Screen::inside(sr, sc)) screen_.at(sr, sc) = w.under[i];
    }
  // The cursor goes back to where the opener had it (a table's locator cursor does not
  // stay behind over the form that called the table).
  cursorRow_ = w.cursorRow;
  cursorCol_ = w.cursorCol;
  screen_.setCursor(cursorRow_, cursorCol_);
  // The pop comes last: w refers to the window it destroys.
  stack_.pop_back();
}

// Windows above the named one are closed first, from the top down, because each holds the cells as
// they were when it opened. With four windows and the id at index 1, three are closed and one
// stays. An unknown id does nothing.
void Ui::close(int id) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [id](const auto& w) { return w->id == id; });
  if (it == stack_.end()) return;
  const auto keep = static_cast<std::size_t>(it - stack_.begin());
  while (stack_.size() > keep) close();
}

int Ui::depth() const { return static_cast<int>(stack_.size()); }

// Without an open window the whole screen serves as the window, so window coordinates are then
// screen coordinates.
Rect Ui::window() const {
  if (const OpenWin* w = top()) return w->rect;
  return Rect{1, 1, kRows, kCols};
}

// ---------------------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------------------
namespace {

std::string shownFromVar(const Picture& p, const Var& v) {
  return p.isText() ? p.show(v.getText()) : p.show(v.getNumber());
}

}  // namespace

// 0 stands for no window here and in the two methods below.
int Ui::field() const { return top() ? top()->last : 0; }
int Ui::nextField() const { return top() ? top()->next : 0; }
int Ui::fieldCount() const { return top() ? static_cast<int>(top()->def.fields.size()) : 0; }

void Ui::select(int n) {
  OpenWin& w = need(top());
  const int count = static_cast<int>(w.def.fields.size());
  if (count == 0) return;
  // Numbers out of range are pulled in rather than refused: 0 selects the first field and 99 the
  // last.
  n = std::clamp(n, 1, count);
  // Choosing the last visited field or one before it ends a completing run begun by select(); a
  // jump forward lets it go on.
  if (w.completing && n <= w.last) w.completing = false;
  w.next = n;
  w.back = false;
}

// Blanks the field in the window's own attribute and sets its flag. Its text, choice and variable
// are not touched, so unhide can draw it again without reading the variable.
void Ui::hide(int n) {
  OpenWin& w = need(top());
  const Field& f = fieldOf(w, n);
  w.hidden[static_cast<std::size_t>(n - 1)] = true;
  int width = f.width;
  if (f.kind == Field::Kind::Entry) width = w.pics[static_cast<std::size_t>(n - 1)]->width();
  // Each menu item has its own place, so the items are blanked one by one and the single rectangle
  // below does not apply.
  if (f.kind == Field::Kind::Menu) {
    for (const MenuItem& it : f.items)
      fillRect(screen_, w.rect, it.row, it.col, 1, static_cast<int>(it.text.size()),
               std::uint8_t{' '}, w.def.attr);
    return;
  }
  if (f.kind != Field::Kind::Stop)
    fillRect(screen_, w.rect, f.row, f.col, f.kind == Field::Kind::Point ? f.rows : 1,
             std::max(width, static_cast<int>(f.text.size())), std::uint8_t{' '}, w.def.attr);
}

void Ui::unhide(int n) {
  OpenWin& w = need(top());
  fieldOf(w, n);
  w.hidden[static_cast<std::size_t>(n - 1)] = false;
  drawField(screen_, w, n);
}

bool Ui::hidden(int n) const {
  const OpenWin& w = need(top());
  fieldOf(w, n);
  return w.hidden[static_cast<std::size_t>(n - 1)];
}

void Ui::select() { need(top()).completing = true; }

// Gives what the window holds now, which may differ from the variable until update is called. A
// menu gives the item's text with its blanks, a Point field its position as digits.
std::string Ui::value(int n) const {
  const OpenWin& w = need(top());
  const Field& f = fieldOf(w, n);
  const auto i = static_cast<std::size_t>(n - 1);
  switch (f.kind) {
    case Field::Kind::Entry: return w.texts[i];
    case Field::Kind::Menu:
      // A menu without items still has choice 1, which the range check turns into an empty string.
      return w.choices[i] >= 1 && w.choices[i] <= static_cast<int>(f.items.size())
                 ? f.items[static_cast<std::size_t>(w.choices[i] - 1)].text
                 : std::string();
    case Field::Kind::Point: return std::to_string(w.choices[i]);
    default: return {};
  }
}

int Ui::choice(int n) const {
  const OpenWin& w = need(top());
  fieldOf(w, n);
  return w.choices[static_cast<std::size_t>(n - 1)];
}

// Changes the window's choice and not the variable, which update writes. Kinds other than Menu and
// Point are passed over.
void Ui::setChoice(int n, int c) {
  OpenWin& w = need(top());
  const Field& f = fieldOf(w, n);
  const auto i = static_cast<std::size_t>(n - 1);
  if (f.kind == Field::Kind::Menu) {
    // The inner max keeps the upper bound at 1 or more for a menu without items; std::clamp is
    // undefined when the upper bound lies below the lower.
    w.choices[i] = std::clamp(c, 1, std::max(static_cast<int>(f.items.size()), 1));
    drawMenu(screen_, w, f, w.choices[i]);
  } else if (f.kind == Field::Kind::Point) {
    const bool shown = w.barField == n;
    w.choices[i] = std::clamp(c, 1, std::max(positions(f), 1));
    if (shown) paintBar(screen_, w, n);
  }
}

void Ui::display() {
  OpenWin& w = need(top());
  for (std::size_t i = 0; i < w.def.displays.size(); ++i) displayField(static_cast<int>(i) + 1);
  for (std::size_t i = 0; i < w.def.fields.size(); ++i) display(static_cast<int>(i) + 1);
}

// Loads the variable into the window's copy and draws it, the opposite way to update; typed text
// not yet stored by update is lost.
void Ui::display(int n) {
  OpenWin& w = need(top());
  const Field& f = fieldOf(w, n);
  const auto i = static_cast<std::size_t>(n - 1);
  switch (f.kind) {
    case Field::Kind::Entry: w.texts[i] = shownFromVar(*w.pics[i], f.var); break;
    case Field::Kind::Menu: w.choices[i] = menuChoiceFor(f); break;
    case Field::Kind::Point:
      // A Point field without a variable keeps the position it has. With one, the number is
      // brought into range: of 9 positions, 0 gives 1 and 12 gives 9.
      if (f.var.bound()) {
        const bool shown = w.barField == n;
        w.choices[i] =
            std::clamp(static_cast<int>(f.var.getNumber()), 1, std::max(positions(f), 1));
        if (shown) paintBar(screen_, w, n);
      }
      break;
    default: break;
  }
  drawField(screen_, w, n);
}

void Ui::displayField(int d) {
  OpenWin& w = need(top());
  if (d < 1 || d > static_cast<int>(w.def.displays.size()))
    throw std::out_of_range("no display field " + std::to_string(d) + " in this window");
  const Display& dsp = w.def.displays[static_cast<std::size_t>(d - 1)];
  const Picture& p = *w.dpics[static_cast<std::size_t>(d - 1)];
  // The colour set with color() wins over the field's own, and that over the window's.
  putText(screen_, w.rect, dsp.row, dsp.col, shownFromVar(p, dsp.var),
          color_ ? *color_ : dsp.attr.value_or(w.def.attr));
}

void Ui::update() {
  OpenWin& w = need(top());
  for (std::size_t i = 0; i < w.def.fields.size(); ++i) update(static_cast<int>(i) + 1);
}

// Stores the window's copy in the variable. Text the picture cannot take leaves the variable with
// its old value, and nothing is reported.
void Ui::update(int n) {
  OpenWin& w = need(top());
  const Field& f = fieldOf(w, n);
  const auto i = static_cast<std::size_t>(n - 1);
  switch (f.kind) {
    case Field::Kind::Entry: {
      const Picture& p = *w.pics[i];
      if (p.isText()) {
        if (auto v = p.takeText(w.texts[i])) f.var.setText(*v);
      } else if (auto v = p.takeNumber(w.texts[i])) {
        f.var.setNumber(*v);
      }
      break;
    }
    // The item's text is stored with its blanks; menuChoiceFor trims both sides, so display finds
    // the item again.
    case Field::Kind::Menu: f.var.setText(value(n)); break;
    case Field::Kind::Point: f.var.setNumber(w.choices[i]); break;
    default: break;
  }
}

// Clears the variables as well as the screen, for display fields and for Entry and Menu fields.
// The bar comes off before the cells change.
void Ui::erase() {
  OpenWin& w = need(top());
  unpaintBar(screen_, w);
  for (std::size_t d = 0; d < w.def.displays.size(); ++d) {
    const Display& dsp = w.def.displays[d];
    const Picture& p = *w.dpics[d];
    putText(screen_, w.rect, dsp.row, dsp.col,
            std::string(static_cast<std::size_t>(p.width()), ' '), dsp.attr.value_or(w.def.attr));
    if (p.isText()) dsp.var.setText("");
    else dsp.var.setNumber(0);
  }
  for (std::size_t i = 0; i < w.def.fields.size(); ++i) erase(static_cast<int>(i) + 1);
}

void Ui::erase(int n) {
  OpenWin& w = need(top());
  const Field& f = fieldOf(w, n);
  const auto i = static_cast<std::size_t>(n - 1);
  if (f.kind == Field::Kind::Entry) {
    const Picture& p = *w.pics[i];
    // The window's copy becomes blanks even for a number, whose variable is set to 0; a later
    // display(n) loads that 0 through the picture.
    w.texts[i].assign(static_cast<std::size_t>(p.width()), ' ');
    if (p.isText()) f.var.setText("");
    else f.var.setNumber(0);
    drawField(screen_, w, n);
  } else if (f.kind == Field::Kind::Menu) {
    f.var.setText("");
    w.choices[i] = 1;
    drawField(screen_, w, n);
  }
}

// ---------------------------------------------------------------------------------------
// Writing on the screen
// ---------------------------------------------------------------------------------------
void Ui::show(int row, int col, std::string_view text) {
  const OpenWin* w = top();
  show(row, col, text, color_ ? *color_ : (w ? w->def.attr : Attr{0x07}));
}

void Ui::show(int row, int col, std::string_view text, Attr attr) {
  if (OpenWin* w = top()) {
    // The bar is taken off before cells change, as in blank and scroll, and is not painted again
    // here.
    unpaintBar(screen_, *w);
    putText(screen_, w->rect, row, col, text, attr);
  } else {
    screen_.put(row, col, text, attr);
  }
}

void Ui::showScreen(int row, int col, std::string_view text) {
  showScreen(row, col, text, color_ ? *color_ : Attr{0x07});
}

// Takes screen coordinates and ignores the window on top. What it writes over a window's cells is
// lost when that window closes.
void Ui::showScreen(int row, int col, std::string_view text, Attr attr) {
  screen_.put(row, col, text, attr);
}

void Ui::blank() {
  const Rect r = window();
  blank(1, 1, r.rows, r.cols);
}

void Ui::blank(int row, int col, int rows, int cols) {
  OpenWin* w = top();
  const Attr a = color_ ? *color_ : (w ? w->def.attr : Attr{0x07});
  if (w) unpaintBar(screen_, *w);
  fillRect(screen_, window(), row, col, rows, cols, std::uint8_t{' '}, a);
}

// A positive n moves the block up, a negative one down. Rows left free get the window's attribute,
// even when color() has set another. With 5 rows and n = 2, rows 0 to 2 take rows 2 to 4 and the
// last two are blank; an n of 5 or more clears the block.
void Ui::scroll(int row, int col, int rows, int cols, int n) {
  OpenWin* w = top();
  const Rect r = window();
  if (w) unpaintBar(screen_, *w);
  if (rows < 1 || cols < 1 || n == 0) return;
  const Attr a = w ? w->def.attr : Attr{0x07};
  auto cellOr = [&](int y, int x) -> Cell {
    const Cell* c = cellAt(screen_, r, y, x);
    return c ? *c : Cell{' ', a};
  };
  // The block is copied whole first, so that moving down does not read rows already overwritten.
  std::vector<Cell> copy;
  for (int y = row; y < row + rows; ++y)
    for (int x = col; x < col + cols; ++x) copy.push_back(cellOr(y, x));
  for (int y = 0; y < rows; ++y) {
    const int from = y + n;  // n > 0: row y takes the row n below it
    for (int x = 0; x < cols; ++x) {
      Cell v = (from >= 0 && from < rows) ? copy[static_cast<std::size_t>(from * cols + x)]
                                          : Cell{' ', a};
      if (Cell* c = cellAt(screen_, r, row + y, col + x)) *c = v;
    }
  }
}

std::string Ui::read(int row, int col, int length) const {
  const Rect r = window();
  std::string out;
  for (int x = col; x < col + length; ++x) {
    const int sr = r.row + row - 1, sc = r.col + x - 1;
    // Reading stops at the first position outside the window or the screen, so the result can be
    // shorter than length, and is empty when the start lies outside.
    if (row < 1 || row > r.rows || x < 1 || x > r.cols || !Screen::inside(sr, sc)) break;
    out.push_back(static_cast<char>(screen_.at(sr, sc).ch));
  }
  return out;
}

// Foregrounds 16 to 31 are colours 0 to 15 with the top bit set: (14, 1) gives 0x1E and (30, 1)
// gives 0x9E. Backgrounds stop at 7, which keeps them out of that bit.
Attr Ui::makeAttr(int fore, int back) {
  fore = std::clamp(fore, 0, 31);
  back = std::clamp(back, 0, 7);
  return static_cast<Attr>((back << 4) | (fore & 0x0F) | (fore >= 16 ? 0x80 : 0));
}

void Ui::color(int fore, int back) { color_ = makeAttr(fore, back); }
void Ui::color() { color_.reset(); }

// Takes window coordinates and keeps screen ones: in a window at row 5, column 10, (2, 3) is
// stored as 6, 12. A negative row or column stores -1, -1, as reset does.
void Ui::setCursor(int row, int col) {
  if (row < 0 || col < 0) {
    cursorRow_ = cursorCol_ = -1;
  } else {
    const Rect r = window();
    cursorRow_ = r.row + row - 1;
    cursorCol_ = r.col + col - 1;
  }
  screen_.setCursor(cursorRow_, cursorCol_);
}

int Ui::row(int n) const { return fieldOf(need(top()), n).row; }
int Ui::col(int n) const { return fieldOf(need(top()), n).col; }

// ---------------------------------------------------------------------------------------
// Alerts and aliases
// ---------------------------------------------------------------------------------------
bool Ui::alert(KeyCode first, KeyCode last) {
  // At most 16 ranges are held; the caller learns from false that one was not added.
  if (alerts_.size() >= 16) return false;
  // isAlert needs the lower code first, so a range given backwards is turned round.
  if (first > last) std::swap(first, last);
  alerts_.emplace_back(first, last);
  return true;
}

void Ui::alert() { alerts_.clear(); }

bool Ui::isAlert(KeyCode k) const {
  return std::any_of(alerts_.begin(), alerts_.end(),
                     [k](const auto& r) { return k >= r.first && k <= r.second; });
}

void Ui::alias(KeyCode k, KeyCode code) {
  // A key aliased to itself is a request to drop its alias.
  if (k == code) aliases_.erase(k);
  else aliases_[k] = code;
}

// Looks up one step only: with A standing for B and B for C, A gives B.
KeyCode Ui::aliased(KeyCode k) const {
  auto it = aliases_.find(k);
  return it == aliases_.end() ? k : it->second;
}

// ---------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------
void Ui::beep() {
  if (backend_) backend_->beep(150, 160);
}

void Ui::refuse(const std::string& reason) {
  beep();
  if (refusalNotice_) refusalNotice_(reason);
}

// Returns the notice that was set before, so a caller can put it back afterwards.
Ui::RefusalNotice Ui::setRefusalNotice(RefusalNotice notice) {
  std::swap(notice, refusalNotice_);
  return notice;
}

void Ui::setIdle(std::function<void()> proc, std::chrono::milliseconds interval) {
  idle_ = std::move(proc);
  // An interval of 0 would make the procedure due on every pass of takeKey, which would then never
  // reach present or waitKey while no key waits; hence at least 1 ms.
  idleEvery_ = interval.count() > 0 ? interval : std::chrono::milliseconds(1);
  idleLast_ = backend_ ? backend_->nowMs() : 0;
}

// Reading a key inside the idle procedure would nest takeKey in itself. The message is padded to
// the full width so that nothing of the bottom row shows beside it.
bool Ui::refuseInIdle() {
  if (!inIdle_) return false;
  std::string text = "ASK/ACCEPT IN IDLE PROCEDURE";
  text.resize(static_cast<std::size_t>(kCols), ' ');
  screen_.put(kRows, 1, text, kRefusalAttr);
  keyCode_ = key::None;
  return true;
}

// Looks at the next key without using it up: it stays in pending_ for takeKey. It is kept there
// unaliased, so the alias is applied once when it is taken.
KeyCode Ui::keyboard() {
  if (pending_.empty() && backend_ && backend_->keyWaiting()) {
    if (auto k = backend_->waitKey(std::chrono::milliseconds(0))) pending_.push_back(*k);
  }
  return pending_.empty() ? key::None : aliased(pending_.front());
}

// Keys already looked at come first, then those waiting in the backend. While there are none, the
// loop alternates between the idle procedure and a wait that ends when it is next due. beforeKey_
// runs once per call, however many passes follow.
KeyCode Ui::takeKey() {
  if (!backend_) throw std::logic_error("screen services without a backend");
  if (beforeKey_) beforeKey_();
  for (;;) {
    if (!pending_.empty()) {
      const KeyCode k = pending_.front();
      pending_.pop_front();
      return aliased(k);
    }
    // A key already there is taken before the idle procedure gets a turn: input does not
    // wait then.
    const bool waiting = backend_->keyWaiting();
    std::chrono::milliseconds timeout(waiting ? 0 : -1);
    if (idle_ && !waiting) {
      const std::int64_t now = backend_->nowMs();
      const std::int64_t due = idleLast_ + idleEvery_.count();
      if (now >= due) {
        // Set before the run, so the interval counts from its start and missed turns are not made
        // up: every 1000 ms, last at 5000 and now 8200 gives one run, the next due at 9200.
        idleLast_ = now;
        // The guard clears the flag even when the procedure throws; a flag left set would make ask
        // refuse from then on.
        struct Guard {
          bool& flag;
          explicit Guard(bool& f) : flag(f) { flag = true; }
          ~Guard() { flag = false; }
        } guard(inIdle_);
        const auto proc = idle_;  // the procedure may replace itself
        proc();
        continue;
      }
      // The wait ends when the procedure is due: with due at 6000 and now 5400 it lasts at most
      // 600 ms.
      timeout = std::chrono::milliseconds(due - now);
    }
    // While keys are waiting no frame is sent, so keys typed ahead are worked off without drawing
    // each step.
    if (!waiting) present();
    // A wait that ends without a key goes round again, which is how the idle procedure gets its
    // turn.
    if (auto k = backend_->waitKey(timeout)) return aliased(*k);
  }
}

KeyCode Ui::ask() {
  if (refuseInIdle()) return key::None;
  keyCode_ = takeKey();
  return keyCode_;
}

// ---------------------------------------------------------------------------------------
// Help
// ---------------------------------------------------------------------------------------
void Ui::showHelp(const std::string& topic) {
  // Falls back from the topic to the text for a missing file and then to a fixed line, so there is
  // at least one line to show.
  std::vector<std::string> lines = topic.empty() ? std::vector<std::string>{} : help::topic(topic);
  if (lines.empty()) lines = help::missingFile();
  if (lines.empty()) lines = {"There is no help for this place."};
  for (auto& l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    // 76 characters and the 4 columns of border and margin make exactly 80. Trailing blanks are
    // cut first, so that they do not widen the window.
    if (l.size() > 76) l.resize(76);
  }
  std::size_t widest = 20;
  for (const auto& l : lines) widest = std::max(widest, l.size());
  const int cols = static_cast<int>(widest) + 4;
  // At most 21 lines show at once. A topic of 40 lines gets a window of 23 rows at row 2, with 19
  // positions to scroll.
  const int shown = std::min(static_cast<int>(lines.size()), kRows - 4);
  const int rows = shown + 2;

  WindowDef def;
  def.rows = rows;
  def.cols = cols;
  def.row = (kRows - rows) / 2 + 1;
  def.col = (kCols - cols) / 2 + 1;
  def.attr = kHelpAttr;
  def.boxes = {Box{1, 1, rows, cols, Box::Line::Double, std::nullopt}};

  // The help window goes, and what it changed comes back, however the wait ends.
  struct Restore {
    Ui& ui;
    Rect area;
    int row, col, id = 0;
    KeyCode key;
    ~Restore() {
      // Closing by id also takes down a window left open above the help window.
      ui.close(id);
      ui.lastArea_ = area;
      // An ask refused inside an idle procedure clears keyCode_ during the wait, so the caller's
      // last key is put back here.
      ui.keyCode_ = key;
      ui.cursorRow_ = row;
      ui.cursorCol_ = col;
      ui.screen_.setCursor(row, col);
    }
  } restore{*this, lastArea_, cursorRow_, cursorCol_, 0, keyCode_};
  // Opened after restore has taken its copies, because open moves lastArea_.
  restore.id = open(def);
  // Put back at once, so that a window an idle procedure opens meanwhile is placed as if no help
  // were shown.
  lastArea_ = restore.area;
  screen_.hideCursor();
  int first = 0;
  const int most = static_cast<int>(lines.size()) - shown;
  for (;;) {
    // The help window must be on top again here, so an idle procedure has to close what it opens.
    OpenWin& w = *top();
    // The inside is blanked on each pass; a short line would otherwise leave the end of a longer
    // one behind it.
    fillRect(screen_, w.rect, 2, 2, shown, cols - 2, std::uint8_t{' '}, kHelpAttr);
    for (int i = 0; i < shown; ++i)
      putText(screen_, w.rect, 2 + i, 3, lines[static_cast<std::size_t>(first + i)], kHelpAttr);
    // Arrows in the border tell that there is more above or below; at either end the double-line
    // glyph takes the arrow's place.
    if (most > 0) {
      putText(screen_, w.rect, 1, cols - 3, first > 0 ? "\x18" : "\xCD", kHelpAttr);
      putText(screen_, w.rect, rows, cols - 3, first < most ? "\x19" : "\xCD", kHelpAttr);
    }
    const KeyCode k = takeKey();
    // Only a text too long for the window scrolls. When all of it shows, these keys close the help
    // as any other does.
    if (most > 0 && (k == key::Up || k == key::Down || k == key::PgUp || k == key::PgDn ||
                     k == key::Home || k == key::End)) {
      if (k == key::Up) first = std::max(first - 1, 0);
      if (k == key::Down) first = std::min(first + 1, most);
      if (k == key::PgUp) first = std::max(first - shown, 0);
      // Held at most, so the last page stays full: with 40 lines, PgDn from the top goes to 19,
      // not 21.
      if (k == key::PgDn) first = std::min(first + shown, most);
      if (k == key::Home) first = 0;
      if (k == key::End) first = most;
      continue;
    }
    break;
  }
}

}  // namespace rt
