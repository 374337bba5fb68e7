/*
 * Converts values between text and number for whatever a Var refers to, and builds field and
 * window definitions from short argument lists. A Var's get and set calls test which alternative
 * it holds and go through numberText or textNumber when the stored kind differs from the one asked
 * for. The builders start from a default struct and fill in what their kind uses. They draw
 * nothing, and a variable passed by reference must outlive the definition, because the Var refers
 * to it and keeps no copy.
 */
#include "runtime/screen/window.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace rt {

namespace {

std::string numberText(double v) {
  // Whole numbers below 1e15 print without a point or exponent, so 1200 gives "1200". Fractions,
  // larger values, infinities and NaN take the 15-digit form below.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

double textNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  double v = 0;
  auto first = s.data() + i;
  auto last = s.data() + s.size();
  // from_chars does not accept a leading plus. It stops at the first character that can't continue
  // the number, so " +12abc" gives 12, while "abc" reports an error and gives 0.
  if (first < last && *first == '+') ++first;
  auto r = std::from_chars(first, last, v);
  return r.ec == std::errc() ? v : 0.0;
}

}  // namespace

// Integer variables are held as NumberFns, so they count as numbers here; an unbound Var is not
// text either.
bool Var::isText() const {
  return std::holds_alternative<std::string*>(ref_) || std::holds_alternative<TextFns>(ref_);
}

std::string Var::getText() const {
  if (auto p = std::get_if<std::string*>(&ref_)) return **p;
  if (auto p = std::get_if<TextFns>(&ref_)) return p->get ? p->get() : std::string();
  if (auto p = std::get_if<double*>(&ref_)) return numberText(**p);
  if (auto p = std::get_if<NumberFns>(&ref_)) return p->get ? numberText(p->get()) : "0";
  return {};
}

double Var::getNumber() const {
  if (auto p = std::get_if<double*>(&ref_)) return **p;
  if (auto p = std::get_if<NumberFns>(&ref_)) return p->get ? p->get() : 0.0;
  if (auto p = std::get_if<std::string*>(&ref_)) return textNumber(**p);
  if (auto p = std::get_if<TextFns>(&ref_)) return p->get ? textNumber(p->get()) : 0.0;
  return 0.0;
}

void Var::setText(std::string_view v) const {
  if (auto p = std::get_if<std::string*>(&ref_)) **p = std::string(v);
  else if (auto t = std::get_if<TextFns>(&ref_)) {
    if (t->set) t->set(v);
  } else if (auto d = std::get_if<double*>(&ref_)) **d = textNumber(v);
  else if (auto n = std::get_if<NumberFns>(&ref_)) {
    // A missing setter drops the write. Text without a leading number arrives as 0.
    if (n->set) n->set(textNumber(v));
  }
}

void Var::setNumber(double v) const {
  if (auto d = std::get_if<double*>(&ref_)) **d = v;
  else if (auto n = std::get_if<NumberFns>(&ref_)) {
    if (n->set) n->set(v);
  } else if (auto p = std::get_if<std::string*>(&ref_)) **p = numberText(v);
  else if (auto t = std::get_if<TextFns>(&ref_)) {
    if (t->set) t->set(numberText(v));
  }
}

std::string boxRun(std::uint8_t left, std::uint8_t mid, int count, std::uint8_t right) {
  std::string s(1, static_cast<char>(left));
  s += repeatChar(mid, count);
  s.push_back(static_cast<char>(right));
  return s;
}

std::string repeatChar(std::uint8_t ch, int count) {
  // Without the clamp, a negative count would become a huge unsigned length.
  return std::string(static_cast<std::size_t>(count > 0 ? count : 0), static_cast<char>(ch));
}

Field entry(int row, int col, std::string picture, Var var, EntryOpts o) {
  Field f;
  f.kind = Field::Kind::Entry;
  f.row = row;
  f.col = col;
  f.picture = std::move(picture);
  f.var = std::move(var);
  f.attr = o.attr;
  f.hiAttr = o.editAttr;
  f.help = std::move(o.help);
  f.options = o.options;
  return f;
}

Field menuField(Var var, std::vector<MenuItem> items, MenuOpts o) {
  Field f;
  f.kind = Field::Kind::Menu;
  // The place is read before items is moved from below; an empty menu keeps the default (1, 1).
  if (!items.empty()) {
    f.row = items.front().row;
    f.col = items.front().col;
  }
  f.var = std::move(var);
  f.items = std::move(items);
  f.attr = o.attr;
  f.hiAttr = o.hiAttr;
  f.help = std::move(o.help);
  return f;
}

Field pause(int row, int col, std::string prompt, std::optional<Attr> attr, std::string help) {
  Field f;
  f.kind = Field::Kind::Pause;
  f.row = row;
  f.col = col;
  f.text = std::move(prompt);
  f.attr = attr;
  f.help = std::move(help);
  return f;
}

std::vector<Area> shadowOf(int rows, int cols, Attr attr) {
  // For 10 rows by 40 columns, the untouched corners are (1, 39-40) and (10, 1-2). The shadow
  // covers row 10 from column 3 to 40, and columns 39-40 in rows 2 to 9, so no pieces overlap.
  return {Area::through(1, cols - 1, 1, 2), Area::through(rows, 1, 1, 2),
          Area::shadow(rows, 3, 1, cols - 2, attr), Area::shadow(2, cols - 1, rows - 2, 2, attr)};
}

WindowDef shadowedDialog(int rows, int cols, Attr attr, std::optional<Attr> frame) {
  WindowDef d;
  d.rows = rows;
  d.cols = cols;
  d.attr = attr;
  d.areas = shadowOf(rows, cols);
  // The box stops short of the shadow: 10 by 40 gives a frame of 9 by 38.
  d.boxes = {Box{1, 1, rows - 1, cols - 2, Box::Line::Double, frame}};
  return d;
}

Field point(int row, int col, int rows, int width, PointOpts o) {
  Field f;
  f.kind = Field::Kind::Point;
  f.row = row;
  f.col = col;
  f.rows = rows;
  f.width = width;
  f.attr = o.attr;
  f.hiAttr = o.barAttr;
  f.help = std::move(o.help);
  f.across = o.across;
  return f;
}

Field stop(int row, int col, std::string text, std::optional<Attr> attr) {
  Field f;
  f.kind = Field::Kind::Stop;
  f.row = row;
  f.col = col;
  f.text = std::move(text);
  f.attr = attr;
  return f;
}

}  // namespace rt
