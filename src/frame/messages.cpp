/*
 * Aligns short texts and shows them on row 25, or asks a question in a box. SETMESSAGE_ stores its
 * text in one string shared by all message lines, then redraws the line's field if that line is on
 * top, or writes straight to the screen if not. showProgress and PAUSEMSG_ build on it, while
 * PAUSEYN_ sizes its own window by the question and loops until it has an answer or the user
 * leaves.
 */
#include "frame/messages.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "frame/globals.h"
#include "frame/palette.h"
#include "runtime/base/text.h"
#include "runtime/screen/ui.h"

namespace vend {
namespace {

constexpr int kLineRow = 25;

// What the message line's field shows.
std::string& lineText() {
  static std::string t;
  return t;
}

// The message lines open now, innermost last: their window ids and stack depths.
struct OpenLine {
  int id, depth;
};
std::vector<OpenLine>& openLines() {
  static std::vector<OpenLine> v;
  return v;
}

// An equal depth shows that no window was opened above the line; the rectangle check makes sure
// the current window really is the one-row line.
bool lineOnTop() {
  const rt::Ui& ui = rt::ui();
  auto& lines = openLines();
  return !lines.empty() && ui.depth() == lines.back().depth &&
         ui.window() == rt::Rect{kLineRow, 1, 1, rt::kCols};
}

}  // namespace

std::string alignText(std::string_view text, int width, std::string_view align) {
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  std::string t;
  const char a = align.empty() ? 'L' : align.front();
  if (a == 'C' || a == 'c') {
    t = rt::text::trim(text);
    // Cut before the padding is worked out: with a longer text the unsigned subtraction below
    // would wrap to a huge count.
    if (t.size() > w) t.resize(w);
    // "ab" in 5 columns gets (5 - 2) / 2 = 1 blank on the left, and the final resize adds two on
    // the right.
    const std::size_t left = (w - t.size()) / 2;
    t.insert(0, left, ' ');
  } else if (a == 'R' || a == 'r') {
    t = std::string(rt::text::trimRight(text));
    if (t.size() > w) t.resize(w);
    t.insert(0, w - t.size(), ' ');
  } else {
    const auto b = text.find_first_not_of(' ');
    t = b == std::string_view::npos ? std::string() : std::string(text.substr(b));
  }
  t.resize(w, ' ');
  return t;
}

rt::WindowDef messageLineDef() {
  rt::WindowDef d;
  d.rows = 1;
  d.cols = rt::kCols;
  d.row = kLineRow;
  d.col = 1;
  d.attr = palette::Face;
  d.displays = {rt::Display{1, 1, "@s80", rt::Var(lineText()), std::nullopt}};
  return d;
}

MessageLine::MessageLine() {
  lineText().clear();
  id_ = rt::ui().open(messageLineDef());
  depth_ = rt::ui().depth();
  openLines().push_back({id_, depth_});
}

MessageLine::~MessageLine() { close(); }

void MessageLine::close() {
  // An id of 0 means already closed, so the destructor does nothing after an explicit close().
  if (id_ == 0) return;
  rt::ui().close(id_);
  auto& lines = openLines();
  for (auto it = lines.begin(); it != lines.end(); ++it)
    if (it->id == id_) {
      lines.erase(it);
      break;
    }
  id_ = 0;
}

void SETMESSAGE_(std::string_view text, std::string_view align, int beep, int fore, int back) {
  rt::Ui& ui = rt::ui();
  ui.color(fore, back);
  lineText() = alignText(text, rt::kCols, align);
  if (lineOnTop()) ui.displayField(1);
  else ui.showScreen(kLineRow, 1, lineText());
  if (beep) ui.beep();
  ui.color();
}

// Each object keeps the values it found, so nested ones restore the right switches when destroyed
// in reverse order.
StatusOff::StatusOff()
    : date_(SHOW_DATE), time_(SHOW_TIME), extra_(SHOW_EXTRA), memory_(SHOW_MEMORY) {
  SHOW_DATE = SHOW_TIME = SHOW_EXTRA = SHOW_MEMORY = 0;
}

StatusOff::~StatusOff() {
  SHOW_DATE = date_;
  SHOW_TIME = time_;
  SHOW_EXTRA = extra_;
  SHOW_MEMORY = memory_;
}

namespace {
std::chrono::steady_clock::time_point& lastProgress() {
  static std::chrono::steady_clock::time_point last{};
  return last;
}
}  // namespace

bool progressDue() {
  return PROGRESS_EVERY_MS <= 0 || std::chrono::steady_clock::now() - lastProgress() >=
                                       std::chrono::milliseconds(PROGRESS_EVERY_MS);
}

void showProgress(std::string_view text) {
  SETMESSAGE_(text);
  // Until the time has come the text is written but not presented, so the next due call shows the
  // newest one.
  if (!progressDue()) return;
  lastProgress() = std::chrono::steady_clock::now();
  rt::ui().present();
}

void PAUSEMSG_(std::string_view text, std::string_view align, int beep, int fore, int back) {
  // Declared before the line so that it is destroyed after it: the status items come back only
  // once the line is closed.
  StatusOff quiet;
  MessageLine line;
  SETMESSAGE_(text, align, beep, fore, back);
  rt::ui().ask();
}

int questionWidth(std::string_view question) {
  const std::size_t n = rt::text::trim(question).size();
  if (n <= 30) return 30;
  if (n <= 40) return 40;
  if (n <= 60) return 60;
  return 78;
}

rt::WindowDef questionBoxDef(int width, std::string& question, std::string& answer) {
  const bool wide = width == 78;
  // A width of 40 gets 46 columns; 78 + 6 would be 84, beyond the screen's 80, so the widest box
  // takes the full width.
  const int cols = wide ? rt::kCols : width + 6;
  rt::WindowDef d = rt::shadowedDialog(5, cols, palette::Dialog);
  if (wide) {
    // The whole width: the frame reaches the right edge, the shadow only runs below it.
    d.areas = {rt::Area::through(5, 1, 1, 2), rt::Area::shadow(5, 3, 1, cols - 2)};
    d.boxes = {rt::Box{1, 1, 4, cols, rt::Box::Line::Double, std::nullopt}};
  }
  d.displays = {rt::Display{2, wide ? 2 : 3, "@s" + std::to_string(width), rt::Var(question),
                            palette::DialogValue}};
  // The column of " Yes "; " No " starts six further on, so at 13 the first covers 13 to 17 and
  // column 18 stays blank.
  int yes = 36;
  if (width == 30) yes = 13;
  if (width == 40) yes = 18;
  if (width == 60) yes = 28;
  d.fields = {rt::stop(3, yes),
              rt::menuField(rt::Var(answer), {{3, yes, " Yes "}, {3, yes + 6, " No "}},
                            rt::MenuOpts{"", palette::DialogLine, palette::DialogTitle})};
  return d;
}

std::string PAUSEYN_(std::string_view question, std::string_view align, int beep,
                     std::string_view initial) {
  rt::Ui& ui = rt::ui();
  const int width = questionWidth(question);
  std::string shown = alignText(question, width, align);
  std::string answer(initial);
  rt::OpenWindow box(questionBoxDef(width, shown, answer));
  ui.hideCursor();
  constexpr int kMenu = 2;
  for (;;) {
    // One beep for each time the box waits for the user (the invisible stop does not wait).
    if (beep && ui.nextField() == kMenu) ui.beep();
    ui.alert();
    ui.alert(SAVE_KEY);
    ui.alert(EXIT_KEY);
    ui.accept();
    const rt::KeyCode k = ui.keyCode();
    if (k == EXIT_KEY) return "";
    if (k == SAVE_KEY) {
      ui.update(ui.field());
      ui.select(ui.field());
      ui.markComplete();
      continue;
    }
    if (ui.field() != kMenu) {
      if (k == rt::key::Esc) return "";
      continue;
    }
    ui.update(kMenu);
    // " Yes " is trimmed to "Yes" and cut to "Y"; a blank answer gives an empty string without
    // failing.
    const std::string chosen(rt::text::trim(answer));
    return chosen.substr(0, 1);
  }
}

}  // namespace vend
