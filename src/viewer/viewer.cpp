#include "viewer/viewer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "output/document.h"
#include "output/port.h"
#include "printer/prnctl.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"
#include "viewer/textfile.h"

namespace vend {
namespace {

using namespace palette;
constexpr rt::Attr kFrozen = on(White, Red);
constexpr int kTextRows = 23;            // screen rows 2 to 24
constexpr int kLastRow = kTextRows - 1;  // the line on the last text row is top + kLastRow
constexpr int kTextCols = rt::kCols;     // the columns of a text row
// End: the left column is the longest line's length rounded down to tens, less this; the
// screen then ends ten columns past that round figure.
constexpr std::int32_t kEndBack = 69;
constexpr int kFirstRow = 2;
constexpr int kStatusRow = 25;
constexpr std::int32_t kBottom = 2000000000;  // a line past the end of any report
// F1 returns this code while the viewer waits for a key, so that it reaches the viewer.
constexpr rt::KeyCode kHelpKey = 0x0FFF;

using rt::text::padded;

// The letter commands answer to the letter in either case, and with Ctrl and with Alt.
bool command(rt::KeyCode k, char letter) {
  return k == static_cast<rt::KeyCode>(letter) ||
         k == static_cast<rt::KeyCode>(rt::text::lower(letter)) || k == rt::key::ctrl(letter) ||
         k == rt::key::alt(letter);
}

rt::WindowDef viewerScreen() {
  rt::WindowDef d;
  d.rows = rt::kRows;
  d.cols = rt::kCols;
  d.row = 1;
  d.col = 1;
  d.attr = Dialog;
  d.areas = {rt::Area::fill(1, 1, 1, rt::kCols, Face),
             rt::Area::fill(kStatusRow, 1, 1, rt::kCols, Face)};
  return d;  // the status row is drawn with its ranges (showStatus)
}

// The state of one viewing.
struct View {
  std::int32_t wantedTop = 1, shownTop = -1;
  std::int32_t wantedLeft = 1, shownLeft = -1;
  std::uint8_t rowLock = 1, colLock = 1;  // frozen rows and columns + 1
  std::int32_t markTop = 0, markBottom = 0;
  std::int32_t lines = 0;
  std::int16_t atEnd = 0;
  std::string buffer = std::string(81, ' ');
  std::string search = std::string(30, ' ');
  int frozenRows() const { return rowLock - 1; }
  int frozenCols() const { return colLock - 1; }
};

std::string markedRange(const View& v) {
  if (v.markTop && v.markBottom)
    return std::to_string(v.markTop) + "-" + std::to_string(v.markBottom);
  if (v.markTop) return std::to_string(v.markTop) + "-END";
  if (v.markBottom) return "TOP-" + std::to_string(v.markBottom);
  return "ALL";
}

std::string range(std::int64_t first, std::int64_t last) {
  return std::to_string(first) + "-" + std::to_string(last);
}

// The status row: the ranges of the lines and columns in the scrolling part and the marked
// range, each in its cells, then the main keys. A range longer than its cells takes the
// cells after it, and what follows moves right as far as needed (into the blanks between
// the keys first, keeping one before each key); a key that no longer fits whole with its
// description before the right edge is left out with the keys after it (F1 still shows
// them all).
void showStatus(const View& v) {
  struct Item {
    int col;
    std::string text;
    int cells = 0;  // the cells of a range, blank-padded
    rt::Attr attr = Face;
    bool key = false;  // a key, followed by its description: both or neither are shown
  };
  const std::int64_t top = v.shownTop, left = v.shownLeft;
  const Item items[] = {
      {2, "Rows:"},
      {7, range(top + v.frozenRows(), top + kLastRow), 11},
      {18, "\xB3"},
      {19, "Columns:"},
      {27, range(left + v.frozenCols(), left + kTextCols - 1), 7},
      {34, "\xB3"},
      {35, "Marked:"},
      {42, markedRange(v), 11},
      {53, "\xB3"},
      {55, "\x1B\x12\x1A", 0, RedOnFace, true},
      {58, "-Move"},
      {64, "Esc", 0, RedOnFace, true},
      {67, "-Exit"},
      {73, "F1", 0, RedOnFace, true},
      {75, "-Help"},
  };
  rt::Ui& ui = rt::ui();
  ui.show(kStatusRow, 1, std::string(rt::kCols, ' '), Face);
  int at = 1;  // the first free cell
  for (std::size_t i = 0; i < std::size(items); ++i) {
    const Item& it = items[i];
    const int col = std::max(it.col, it.key ? at + 1 : at);  // a blank before each key
    const int width = std::max(it.cells, static_cast<int>(it.text.size()));
    if (it.key) {
      const Item& what = items[i + 1];
      if (std::max(what.col, col + width) + static_cast<int>(what.text.size()) - 1 > rt::kCols)
        break;
    }
    if (col > rt::kCols) break;
    ui.show(kStatusRow, col,
            padded(it.text, static_cast<std::size_t>(std::min(width, rt::kCols + 1 - col))),
            it.attr);
    at = col + width;
  }
}

void draw(View& v) {
  VIEWSHOW_(v.shownTop, v.wantedTop, v.shownLeft, v.wantedLeft, v.buffer, v.rowLock, v.colLock,
            v.lines, v.atEnd);
  // The index file could not be written (reading went on without it): said once.
  if (const std::string lost = takeIndexNotice(); !lost.empty()) MESSAGE = lost;
  rt::ui().show(1, 2, padded(MESSAGE, 78), Face);
  showStatus(v);
  MESSAGE.clear();
}

// A notice on the message line while the file is read, searched or printed.
void notice(std::uint8_t message) {
  SETMESSAGE_(VIEWMSG_(message));
  rt::ui().present();
}

// Reads a line so that the file is indexed up to it (the line itself is not shown).
void readTo(std::int32_t line, std::int32_t& lines, std::int16_t& atEnd) {
  std::string scratch(81, ' ');
  VIEWREAD__(line, scratch, 1, kTextCols, lines, atEnd);
}

std::int32_t searchOn(const std::string& text, std::int32_t top, std::int32_t& lines,
                      std::int16_t& atEnd) {
  if (rt::text::isBlank(text)) return 0;
  MessageLine line;
  notice(6);
  return VIEWSEARCH__(text, top + 1, lines, atEnd);
}

// Marks the top (or bottom) line: the user points at a text row.
void mark(View& v, bool top) {
  MessageLine line;
  SETMESSAGE_(VIEWMSG_(top ? 9 : 10));
  std::int32_t row = top ? 1 : kTextRows;
  if (VIEWPOINT_("L", row)) {
    (top ? v.markTop : v.markBottom) = v.wantedTop + row - 1;
    MESSAGE = VIEWMSG_(top ? 11 : 12);
  } else {
    MESSAGE.clear();
  }
}

void freeze(View& v, bool rows) {
  if ((rows ? v.frozenRows() : v.frozenCols()) > 0) {
    PAUSEMSG_(VIEWMSG_(8));
    return;
  }
  std::int32_t at = 1;
  if (!VIEWPOINT_(rows ? "R" : "C", at)) return;
  std::uint8_t& lock = rows ? v.rowLock : v.colLock;
  lock = static_cast<std::uint8_t>(at + 1);
  VIEWLOCK_(rows ? "R" : "C", lock);
}

}  // namespace

PrintDestination& viewerPrintDestination() {
  static PrintDestination ask;
  return ask;
}

namespace {

void print(View& v) {
  std::uint8_t dest = dest::Printer;
  std::int16_t copies = 1;
  const PrintDestination& ask = viewerPrintDestination();
  if (!ask) {
    PAUSEMSG_("Printing is not available here");
    return;
  }
  if (!ask(dest, copies)) return;
  if (isViewedFile(MEM_DEVICE)) {
    // Printing onto the viewed file would empty it before its lines are read.
    PAUSEMSG_("Cannot print to " + std::string(rt::text::trim(MEM_DEVICE)) +
              ": it is the file being viewed");
    return;
  }
  // A PDF is made whole (its line ends are no text's); a printer sent PDF gets one job,
  // the copies its copy count.
  const bool pdf = outputForm(MEM_DEVICE) == OutputForm::Pdf;
  if (pdf && dest == dest::Printer) {
    setJobCopies(copies);
    copies = 1;
  }
  for (int copy = 1; copy <= copies; ++copy) {
    VIEWPRINT_(MEM_DEVICE, v.markTop, v.markBottom, v.lines, v.atEnd);
    if (dest == dest::Disk && !pdf) FIXFILE_(MEM_DEVICE);
  }
}

// Acts on one key of the viewer.
void act(View& v, rt::KeyCode k) {
  const int R = v.frozenRows(), K = v.frozenCols();
  const int S = kTextRows - R;
  std::int32_t& top = v.wantedTop;
  std::int32_t& left = v.wantedLeft;
  namespace key = rt::key;
  switch (k) {
    case key::Up:
      if (v.shownTop > 1) --top;
      return;
    case key::Down: {
      if (v.atEnd && top + kTextRows > v.lines) return;
      const bool known = v.atEnd != 0;
      const bool found =
          VIEWREAD__(top + kTextRows, v.buffer, left + K, kTextCols - K, v.lines, v.atEnd) != 0;
      if (known || found) ++top;
      return;
    }
    case key::PgUp: top = std::max(top - S, 1); return;
    case key::PgDn:
      // The last text row shows line top + kLastRow whatever the frozen rows: the last page has
      // the last line there.
      if (v.atEnd) {
        top += S;
        if (top + kLastRow > v.lines) top = v.lines - kLastRow;
      } else if (VIEWREAD__(top + kLastRow + S, v.buffer, left + K, kTextCols - K, v.lines,
                            v.atEnd)) {
        top += S;
      } else {
        top = v.lines - kLastRow;
      }
      top = std::max(top, 1);
      return;
    case key::CtrlPgUp: top = 1; return;
    case key::CtrlPgDn:
      if (!v.atEnd) {
        MessageLine line;
        notice(7);
        readTo(kBottom, v.lines, v.atEnd);
      }
      top = std::max(v.lines - kLastRow, 1);
      return;
    case key::Home: left = 1; return;
    case key::End: {
      const std::int32_t m = VIEWLEN__(top + R - 1, top + 21, v.lines, v.atEnd);
      left = std::max(m - kEndBack - m % 10, 1);
      return;
    }
    case key::Right: left += 10; return;
    case key::Left:
      if (left > 1) left -= 10;
      return;
    default: break;
  }
  if (command(k, 'S') || command(k, 'A')) {
    // The search runs on from the line after the first scrolling row, and a line found
    // becomes the first scrolling row: never one hidden under the frozen rows.
    std::int32_t found = 0;
    if (command(k, 'S')) {
      found = VIEWSEARCH_(v.search, top + R, v.lines, v.atEnd);
    } else if (rt::text::isBlank(v.search)) {
      MESSAGE = VIEWMSG_(5);
      return;
    } else {
      found = VIEWSEARCHA_(v.search, top + R, v.lines, v.atEnd);
    }
    if (found) {
      top = std::max(found - R, 1);
      MESSAGE = VIEWMSG_(4);
    } else {
      MESSAGE = VIEWMSG_(3);
    }
  } else if (command(k, 'R')) {
    freeze(v, true);
  } else if (command(k, 'C')) {
    freeze(v, false);
  } else if (command(k, 'U')) {
    VIEWUNLOCK_(v.shownTop, v.rowLock, v.colLock);
  } else if (command(k, 'T')) {
    mark(v, true);
  } else if (command(k, 'B')) {
    mark(v, false);
  } else if (command(k, 'P')) {
    print(v);
  }
}

}  // namespace

std::string VIEWMSG_(std::uint8_t number) {
  static const char* const kTexts[] = {
      "*** Start of Report ***",
      "*** End of Report ***",
      "*** Not Found ***",
      "*** Found ***",
      "*** No Search Specified ***",
      "*** Searching ***",
      "*** Reading ***",
      "Already locked!  Press \"U\" to unlock rows and columns.",
      "Mark Top Line",
      "Mark Bottom Line",
      "*** Top Line Marked ***",
      "*** Bottom Line Marked ***",
      "Printing",
  };
  static std::string last;
  if (number >= 1 && number <= 13) last = kTexts[number - 1];
  return last;
}

namespace {
std::string openFailure;
}  // namespace

const std::string& viewOpenFailure() { return openFailure; }

void VIEW_(std::string& fileName) {
  openFailure.clear();
  StatusOff quiet;  // nothing of the status line over the report
  const std::string device = MEM_DEVICE;
  rt::Ui& ui = rt::ui();
  {
    rt::OpenWindow screen(viewerScreen());
    ui.hideCursor();
    rt::clearError();
    VIEWOPEN__(fileName);
    if (rt::errorCode() != 0) {
      openFailure = "Cannot open " + std::string(rt::text::trimRight(fileName)) +
                    ", Error: " + rt::errorText();
      PAUSEMSG_(openFailure);
      rt::clearError();  // told: the caller goes on
    } else {
      View v;
      MESSAGE.clear();
      for (;;) {
        draw(v);
        ui.alias(rt::key::F1, kHelpKey);
        const rt::KeyCode k = ui.ask();
        ui.alias(rt::key::F1, rt::key::F1);
        if (k == rt::key::Esc || k == EXIT_KEY) break;
        if (k == kHelpKey) {
          VIEWHELP_();
          continue;
        }
        act(v, k);
      }
    }
    VIEWCLOSE__();
  }
  MEM_DEVICE = device;
}

void VIEWSHOW_(std::int32_t& shownTop, std::int32_t& wantedTop, std::int32_t& shownLeft,
               std::int32_t& wantedLeft, std::string& buffer, std::uint8_t& rowLock,
               std::uint8_t& colLock, std::int32_t& lines, std::int16_t& atEnd) {
  rt::Ui& ui = rt::ui();
  const int R = rowLock - 1, K = colLock - 1;
  const std::int32_t top = wantedTop, left = wantedLeft;
  // Line n on screen row `row`, from screen column K + 1 (blank past the end of the file).
  auto showLine = [&](std::int32_t n, int row) {
    if (atEnd && n > lines) buffer.assign(81, ' ');
    else if (!VIEWREAD__(n, buffer, left + K, kTextCols - K, lines, atEnd)) buffer.assign(81, ' ');
    ui.show(row, K + 1, padded(buffer, static_cast<std::size_t>(kTextCols - K)), Dialog);
  };
  const bool sameLeft = left == shownLeft;
  if (sameLeft && shownTop > 0 && top == shownTop + 1) {
    ui.scroll(R + kFirstRow, K + 1, kTextRows - R, kTextCols - K, 1);
    showLine(top + kLastRow, kFirstRow + kTextRows - 1);
  } else if (sameLeft && shownTop > 0 && top == shownTop - 1) {
    ui.scroll(R + kFirstRow, K + 1, kTextRows - R, kTextCols - K, -1);
    showLine(top + R, R + kFirstRow);
  } else if (top != shownTop || left != shownLeft) {
    for (int i = R + 1; i <= kTextRows; ++i) showLine(top + i - 1, i + 1);
  }
  shownTop = top;
  shownLeft = left;
  if (rt::text::isBlank(MESSAGE)) {
    if (atEnd && top + kTextRows > lines) MESSAGE = VIEWMSG_(2);
    else if (top == 1) MESSAGE = VIEWMSG_(1);
  }
}

std::uint8_t VIEWPOINT_(std::string_view kind, std::int32_t& position) {
  const bool rows = kind == "R", lines = kind == "L", cols = kind == "C";
  if (!rows && !lines && !cols) {
    PAUSEMSG_("Invalid call to ViewPoint_().  Must be R/C/L!");
    GODOS(1);
  }
  rt::Ui& ui = rt::ui();
  rt::WindowDef d;
  d.rows = kTextRows;
  d.cols = rt::kCols;
  d.row = kFirstRow;
  d.col = 1;
  d.attr = Dialog;
  d.areas = {rt::Area::through(1, 1, kTextRows, rt::kCols)};
  if (cols) d.fields = {rt::point(1, 1, kTextRows, rt::kCols - 1, rt::PointOpts{.across = true})};
  else d.fields = {rt::point(1, 1, rows ? kTextRows - 1 : kTextRows, rt::kCols)};
  rt::OpenWindow w(d);
  // Dots in the blank cells of the first column (or row), so that every place can be chosen.
  rt::Screen& s = ui.screen();
  if (cols) {
    for (int c = 1; c < rt::kCols; ++c)
      if (s.at(kFirstRow, c).ch == ' ') s.at(kFirstRow, c).ch = 0xFA;
  } else {
    const int last = kFirstRow + (rows ? kTextRows - 2 : kTextRows - 1);
    for (int r = kFirstRow; r <= last; ++r)
      if (s.at(r, 1).ch == ' ') s.at(r, 1).ch = 0xFA;
  }
  ui.setChoice(1, position);
  ui.alert();
  ui.alert(EXIT_KEY);
  ui.select(1);
  ui.accept();
  const rt::KeyCode k = ui.keyCode();
  if (k == rt::key::Esc || k == EXIT_KEY) return 0;
  position = ui.choice(1);
  return 1;
}

void VIEWHELP_() {
  constexpr rt::Attr kKey = on(LightCyan, Black), kCaret = on(Yellow, Black),
                     kLine = on(Cyan, Black), kFrame = on(Green, Black);
  rt::WindowDef d = rt::shadowedDialog(18, 71, Plain, kFrame);
  d.row = 4;
  d.col = 7;
  d.texts = {{2, 31, "View Help", kCaret}};
  struct Row {
    const char* key;
    const char* arrow;
    const char* what;
    const char* letter;
    const char* command;
  };
  static const Row kRowsOfHelp[] = {
      {"Up", "(\x18)", "Move up one Line", "S", "Search"},
      {"Down", "(\x19)", "Move down one line", "A", "Search Again"},
      {"Right", "(\x1A)", "Move 10 spaces to the right", "", ""},
      {"Left", "(\x1B)", "Move 10 spaces to the left", "R", "Lock Row"},
      {"PgUp", "", "Move up one screen", "C", "Lock Column"},
      {"PgDn", "", "Move down one screen", "U", "Unlock Both"},
      {"^PgUp", "", "Move to top of report", "", ""},
      {"^PgDn", "", "Move to bottom of report", "T", "Mark Top"},
      {"Home", "", "Move to left side of report", "B", "Mark Bottom"},
      {"End", "", "Move to right side of report", "P", "Print"},
      {"Esc", "", "Exit", "", ""},
  };
  int row = 4;
  for (const Row& r : kRowsOfHelp) {
    std::string_view name = r.key;
    if (name.front() == '^') {
      d.texts.push_back({row, 3, "^", kCaret});
      name.remove_prefix(1);
    }
    d.texts.push_back({row, 4, std::string(name), kKey});
    if (*r.arrow) d.texts.push_back({row, 10, r.arrow, kKey});
    d.texts.push_back({row, 14, "\xB3", kLine});
    d.texts.push_back({row, 16, r.what});
    d.texts.push_back({row, 46, "\xBA", kFrame});
    if (*r.letter) {
      d.texts.push_back({row, 49, r.letter, kKey});
      d.texts.push_back({row, 53, "\xB3", kLine});
      d.texts.push_back({row, 55, r.command});
    }
    ++row;
  }
  d.texts.push_back({16, 22, "^", kCaret});
  d.texts.push_back({16, 24, "means press with"});
  d.texts.push_back({16, 41, "Ctrl", kKey});
  d.texts.push_back({16, 46, "key"});
  rt::OpenWindow w(d);
  rt::ui().hideCursor();
  rt::ui().ask();
}

std::int32_t VIEWSEARCH_(std::string& text, std::int32_t top, std::int32_t& lines,
                         std::int16_t& atEnd) {
  rt::Ui& ui = rt::ui();
  text.assign(30, ' ');
  std::string typed = text;
  {
    rt::WindowDef d = rt::shadowedDialog(6, 38, Dialog);
    d.row = 9;
    d.col = 23;
    d.texts = {{1, 15, " Search ", DialogTitle}};
    d.fields = {rt::stop(3, 4),
                rt::entry(3, 4, "@s30", rt::Var(typed),
                          rt::EntryOpts{.attr = DialogValue, .editAttr = DialogEditing})};
    rt::OpenWindow w(d);
    constexpr int kEntry = 2;
    for (;;) {
      ui.alert();
      ui.alert(EXIT_KEY);
      ui.alert(SAVE_KEY);
      ui.accept();
      const rt::KeyCode k = ui.keyCode();
      if (k == EXIT_KEY) break;
      if (k == SAVE_KEY || ui.field() == kEntry) {
        if (k == rt::key::Esc) break;
        ui.update(kEntry);
        text = padded(typed, 30);
        if (k == SAVE_KEY || k == rt::key::Enter || k == rt::key::Tab || k == rt::key::Down ||
            k == rt::key::None)
          break;
        continue;
      }
      if (k == rt::key::Esc) break;  // on the start field
    }
    ui.alert();
  }
  return searchOn(text, top, lines, atEnd);
}

std::int32_t VIEWSEARCHA_(std::string& text, std::int32_t top, std::int32_t& lines,
                          std::int16_t& atEnd) {
  return searchOn(text, top, lines, atEnd);
}

void VIEWLOCK_(std::string_view kind, std::uint8_t lock) {
  rt::Ui& ui = rt::ui();
  if (kind == "R") {
    for (int row = kFirstRow; row <= lock; ++row)
      ui.show(row, 1, ui.read(row, 1, rt::kCols), kFrozen);
  } else if (kind == "C" && lock > 1) {
    for (int row = kFirstRow; row < kFirstRow + kTextRows; ++row)
      ui.show(row, 1, ui.read(row, 1, lock - 1), kFrozen);
  }
}

void VIEWUNLOCK_(std::int32_t& shownTop, std::uint8_t& rowLock, std::uint8_t& colLock) {
  rt::Ui& ui = rt::ui();
  for (int row = kFirstRow; row < kFirstRow + kTextRows; ++row)
    ui.show(row, 1, ui.read(row, 1, rt::kCols), Dialog);
  rowLock = colLock = 1;
  shownTop = -2;
}

void VIEWPRINT_(std::string& device, std::int32_t markTop, std::int32_t markBottom,
                std::int32_t& lines, std::int16_t& atEnd) {
  // The codes the destination dialog prepared: opening the printer file clears its buffer.
  const auto prepared = PRNCTL_.record();
  const std::vector<std::uint8_t> codes(prepared.begin(), prepared.end());
  std::int32_t openedHere = 0;
  OPENPC_(openedHere);
  std::copy(codes.begin(), codes.end(), PRNCTL_.record().begin());
  MessageLine line;
  const std::int32_t first = markTop ? markTop : 1;
  if (markBottom == 0 && !atEnd) {
    notice(7);
    readTo(kBottom, lines, atEnd);
  } else if (markBottom > lines && !atEnd) {
    readTo(markBottom, lines, atEnd);
  }
  const std::int32_t last = markBottom ? std::min(markBottom, lines) : lines;
  notice(13);
  rt::clearError();
  VIEWPRINT__(device, first, last, codes);
  // The copy is complete: a port that takes whole jobs gets it now.
  endReportRun();
  line.close();
  if (rt::errorCode() != 0) {
    PAUSEMSG_("Error:  " + rt::errorText());
    rt::clearError();
  }
  CLOSEPC_(openedHere);
}

void FIXFILE_(std::string& name) {
  {
    MessageLine line;
    SETMESSAGE_("Fixing " + padded(name, std::max<std::size_t>(30, name.size())) + " . . .");
    rt::ui().present();
    rt::clearError();
    FIXFILE__(name);
  }
  if (rt::errorCode() != 0) {
    PAUSEMSG_("Error:  " + rt::errorText());
    rt::clearError();
  }
}

}  // namespace vend
