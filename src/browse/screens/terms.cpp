/*
 * Maintains the terms codes held in NETCODE, through a browse table and a form that adds, changes
 * or deletes one record. For each of the two, one function builds the window, a second puts it
 * into a descriptor, and a third hands that to the engine that runs it. The table opens the form
 * through its descriptor, and both work on the shared NETCODE record and ACTION instead of passing
 * arguments. The vendor form enters the same table with ACTION 4 to have a code picked. F5 in the
 * table runs whatever report has been assigned through termsReport().
 */
#include "browse/screens/terms.h"

#include <string>

#include "data/files.h"
#include "browse/fieldvar.h"
#include "frame/globals.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

constexpr rt::Attr kWindow = 0x1F;  // bright white on blue
constexpr rt::Attr kBlack = 0x00;
constexpr rt::Attr kTitle = 0x6F;   // bright white on brown
constexpr rt::Attr kFace = 0x70;    // black on light grey
constexpr rt::Attr kKey = 0x0D;     // legend keys: light magenta on black
constexpr rt::Attr kLegend = 0x0E;  // legend texts: yellow on black
constexpr rt::Attr kEdit = 0x0E;    // an entry field while it is edited

// The table's list: rows 7 to 12, the bar over columns 7 to 10, the code at column 8.
constexpr int kRows = 6;
// Positions count from 1 inside the window, not on the screen: with the window at row 6, column
// 14, bar row 7 is screen row 6 + 7 - 1 = 12.
constexpr int kBarRow = 7, kBarCol = 7, kBarWidth = 4;
constexpr int kKeyCol = 8;

rt::Var textOf(const char* field) { return rt::fieldText(NETCODE, field); }

rt::Var numberOf(const char* field) { return rt::fieldNumber(NETCODE, field); }

// F5: the terms code list printed from the table, and the page read again from its first
// row (printing moves the file's position).
bool printCodes(BrowseTable& table, rt::KeyCode k, int stop) {
  if (k != rt::key::F5) return false;
  // Calling an empty std::function throws std::bad_function_call, so F5 counts as handled here and
  // does nothing.
  if (!termsReport()) return true;  // no report to run yet
  if (stop == BrowseTable::kList) table.loadHighlighted();
  // ACTION is shared with the code being called, so the report starts with 0 there and not with,
  // say, the 4 of a vendor form lookup.
  ACTION = 0;
  termsReport()();
  if (stop == BrowseTable::kList) table.rebuildFromFirst();
  return true;
}

}  // namespace

// Returns a reference to the one stored function, so assigning to the result installs the report.
// It is created empty on the first call, which makes it usable even while other globals are still
// being initialised.
std::function<void()>& termsReport() {
  static std::function<void()> report;
  return report;
}

// ---------------------------------------------------------------------------------------
// TERMS
// ---------------------------------------------------------------------------------------

rt::WindowDef termsTableScreen() {
  rt::WindowDef d;
  d.rows = 16;
  d.cols = 56;
  d.row = 6;
  d.col = 14;
  d.attr = kWindow;
  d.help = "CUSTBL";
  // The frame is 15 by 54 in a window of 16 by 56, which leaves row 16 and columns 55 and 56 for
  // the shadow. The two through areas are the corner cells that the shadow, starting at row 2 and
  // column 4, does not reach.
  d.areas = {
      // A black shadow on the right and along the bottom.
      rt::Area::through(1, 55, 1, 2),
      rt::Area::through(16, 1, 1, 3),
      rt::Area::fill(2, 55, 15, 2, kBlack),
      rt::Area::fill(16, 4, 1, 51, kBlack),
      // The list box: an edge of upper-half blocks over a grey body.
      rt::Area::fill(4, 6, 1, 6, 0x71, 0xDF),
      rt::Area::fill(5, 6, 8, 6, kFace),
  };
  d.boxes = {rt::Box{1, 1, 15, 54, rt::Box::Line::Double, std::nullopt}};
  const std::string side = "\xB3";
  d.texts = {
      {1, 19, "[", std::nullopt},
      {1, 20, "  Terms Table ", kTitle},
      {1, 34, "]", std::nullopt},
      {3, 3, "Terms Code Locator:", std::nullopt},
      {5, 7, "Code", std::nullopt},
      {6, 6, rt::boxRun(0xC3, 0xC4, 4, 0xB4), std::nullopt},
      {6, 16, rt::repeatChar(0xC4, 6), std::nullopt},
      {6, 22, "[", std::nullopt},
      {6, 23, " Terms Description ", kTitle},
      {6, 42, "]", std::nullopt},
      {6, 43, rt::repeatChar(0xC4, 6), std::nullopt},
      {11, 29, "\x18 \x19", std::nullopt},
      {12, 39, "F5 ", kKey},
      {12, 42, "Print Codes", kLegend},
      {13, 1, rt::boxRun(0xC7, 0xC4, 52, 0xB6), std::nullopt},
      {14, 3, "^M", kKey},
      {14, 5, "ultiple Adds ", kLegend},
      {14, 22, "Del", kKey},
      {14, 25, " to Delete ", kLegend},
      {14, 41, "Ins ", kKey},
      {14, 45, "to Add ", kLegend},
  };
  // The list's side lines; rows 7 and 11 are the indicator cells, which the table fills.
  for (int row : {5, 8, 9, 10, 12}) {
    // Row 6 is not in the loop because its divider, 1 + 4 + 1 cells from column 6, already ends on
    // column 11.
    d.texts.push_back({row, 6, side, std::nullopt});
    d.texts.push_back({row, 11, side, std::nullopt});
  }
  d.displays = {{8, 22, "@s20", textOf("NET:TERMS"), std::nullopt}};
  // Row 3, column 23 is also locatorRow and locatorCol in termsTable(); move them together.
  d.fields = listStops(3, 23, kBarRow, kBarCol, kRows, kBarWidth, kWindow);
  return d;
}

TableDef termsTable() {
  TableDef t;
  t.file = &NETCODE;
  t.openFlag = &NETCODE_OPEN;
  t.fileName = "NETCODE";
  t.browseKey = "NET:TERMCODE";
  t.listField = "NET:CODE";
  t.cacheFactor = 0.25;
  t.screen = termsTableScreen();
  t.rows = kRows;
  t.barRow = kBarRow;
  t.barCol = kBarCol;
  t.barWidth = kBarWidth;
  t.listAttr = kFace;
  t.keyCol = kKeyCol;
  t.locatorWidth = 2;
  t.locatorRow = 3;
  t.locatorCol = 23;
  t.indicators = true;
  // The side-line loop in termsTableScreen() leaves out rows 7 and 11 for these four cells, so a
  // change here needs the same change there.
  t.upCells = {ScreenCell{7, 6}, ScreenCell{7, 11}};
  t.downCells = {ScreenCell{11, 6}, ScreenCell{11, 11}};
  t.indicatorAttr = kFace;
  t.form = NETUP;
  t.onKey = printCodes;
  t.at = tableLocations("VEND12", {435, 444, 539, 542, 545, 559, 567, 570, 573, 607, 612, 707, 715});
  return t;
}

void TERMS() {
  BrowseTable table(termsTable());
  table.run();
}

// ---------------------------------------------------------------------------------------
// NETUP
// ---------------------------------------------------------------------------------------

rt::WindowDef netupScreen() {
  rt::WindowDef d;
  d.rows = 16;
  d.cols = 56;
  d.row = 6;
  d.col = 15;
  d.attr = kWindow;
  d.help = "NETUP";
  d.areas = {
      rt::Area::through(1, 55, 1, 2),
      rt::Area::through(16, 1, 1, 2),
      rt::Area::fill(2, 55, 15, 2, kBlack),
      rt::Area::fill(16, 3, 1, 52, kBlack),
      rt::Area::fill(2, 2, 1, 52, kTitle),
      rt::Area::fill(4, 2, 11, 52, kFace),
  };
  d.boxes = {rt::Box{1, 1, 15, 54, rt::Box::Line::Double, std::nullopt}};
  d.texts = {
      {3, 1, rt::boxRun(0xCC, 0xCD, 52, 0xB9), std::nullopt},
      {2, 18, "Update Terms Code", std::nullopt},
      {6, 8, "Terms Code   :", std::nullopt},
      {8, 8, "Description  :", std::nullopt},
      {10, 8, "Due Days     :", std::nullopt},
  };
  // MESSAGE has to stay the first display, since netupDef() refers to it by number.
  d.displays = {{4, 14, "@s30", rt::Var(MESSAGE), kFace}};
  auto entryOpts = [](unsigned options, const char* help) {
    return rt::EntryOpts{options, help, kFace, kEdit};
  };
  // The order gives the stops their numbers: 1 start, 2 code, 3 description, 4 due days, 5 prompt,
  // 6 save, 7 final. The netstop constants stand for these positions, so a field inserted after
  // the description would move the prompt to 6 and the constants would have to follow.
  d.fields = {
      rt::stop(4, 44),
      rt::entry(6, 23, "@s2", textOf("NET:CODE"), entryOpts(0x15, "NET1")),
      rt::entry(8, 23, "@s20", textOf("NET:TERMS"), entryOpts(0x27, "NET2")),
      rt::entry(10, 23, "@n3b", numberOf("NET:DAYS"), entryOpts(0x49, "NET3")),
      rt::pause(14, 15, "  Press ENTER to Continue  ", rt::Attr{0x8E}),
      rt::stop(14, 42),
      rt::pause(14, 42),
  };
  return d;
}

// No nextStop is set, so input takes the stops in field order. No stopFields are named either, so
// a conflict shows the stored record without merging the user's edits.
FormDef netupDef() {
  FormDef f;
  f.file = &NETCODE;
  f.openFlag = &NETCODE_OPEN;
  f.fileName = "NETCODE";
  f.screen = netupScreen();
  f.messageDisplay = 1;
  f.startStop = netstop::Start;
  f.backStop = netstop::Code;
  f.promptStop = netstop::Prompt;
  f.saveStop = netstop::Save;
  f.finalStop = netstop::Final;
  f.duplicateStop = netstop::Code;
  f.duplicateKey = "NET:TERMCODE";
  f.at.rereadAfterNo = "VEND13/94";
  f.at.keepValues = "VEND13/186";
  f.at.read = "VEND13/187";
  f.at.hold = "VEND13/188";
  f.at.conflict = {"VEND13/210", "VEND13/211", "VEND13/212", "VEND13/213"};
  f.at.reread = "VEND13/216";
  f.at.restoreValues = "VEND13/218";
  f.at.dropValues = "VEND13/220";
  f.at.write = "VEND13/244";
  f.at.written = {"VEND13/245", "VEND13/247", "VEND13/248"};
  f.at.entryImage = "VEND13/296";
  return f;
}

// The caller must have the record in the NETCODE buffer and the operation in ACTION first. A new
// UpdateForm for each call means that no image or flag of one run reaches the next.
void NETUP() {
  UpdateForm form(netupDef());
  form.run();
}

}  // namespace vend
