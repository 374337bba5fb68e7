/*
 * Describes and runs two linked windows over the NETCODE file: a table of terms codes and the form
 * that edits one of them. TERMS runs a BrowseTable made from termsTable, which names NETUP as its
 * form; NETUP runs an UpdateForm made from netupDef. Both work on the one NETCODE record buffer,
 * so a record passes between them there and not as an argument. The definitions are built anew on
 * each call and hold layout, stops and error locations, while the two classes do the browsing and
 * editing.
 */
#include "terms/terms.h"

#include <string>

#include "browse/fieldvar.h"
#include "data/files.h"
#include "frame/globals.h"
#include "frame/palette.h"
#include "reports/reports.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

using namespace palette;

}  // namespace

// ---------------------------------------------------------------------------------------
// TERMS
// ---------------------------------------------------------------------------------------

rt::WindowDef termsTableScreen() {
  // The window is one row and two columns larger than its 15 by 54 box, which leaves room for the
  // shadow.
  rt::WindowDef d;
  d.rows = 16;
  d.cols = 56;
  d.row = 6;
  d.col = 14;
  d.attr = BlueWindow;
  d.help = "CUSTBL";
  // The shadow starts one row down and three columns in. The two see-through areas are the corners
  // it leaves free: row 1, columns 55 and 56, and row 16, columns 1 to 3.
  d.areas = {
      // A black shadow on the right and along the bottom.
      rt::Area::through(1, 55, 1, 2),
      rt::Area::through(16, 1, 1, 3),
      rt::Area::fill(2, 55, 15, 2, Shadow),
      rt::Area::fill(16, 4, 1, 51, Shadow),
      // The list box: an edge of upper-half blocks over a grey body.
      rt::Area::fill(4, 6, 1, 6, on(Blue, LightGrey), 0xDF),
      rt::Area::fill(5, 6, 8, 6, Face),
  };
  d.boxes = {rt::Box{1, 1, 15, 54, rt::Box::Line::Double, std::nullopt}};
  const std::string side = "\xB3";
  // Brackets are placed by the length of the title between them: its 14 characters fill columns 20
  // to 33, so the closing bracket stands at 34. A title of another length moves it.
  d.texts = {
      {1, 19, "[", std::nullopt},
      {1, 20, "  Terms Table ", Title},
      {1, 34, "]", std::nullopt},
      {3, 3, "Terms Code Locator:", std::nullopt},
      {5, 7, "Code", std::nullopt},
      {6, 6, rt::boxRun(0xC3, 0xC4, 4, 0xB4), std::nullopt},
      {6, 16, rt::repeatChar(0xC4, 6), std::nullopt},
      {6, 22, "[", std::nullopt},
      {6, 23, " Terms Description ", Title},
      {6, 42, "]", std::nullopt},
      {6, 43, rt::repeatChar(0xC4, 6), std::nullopt},
      {11, 29, "\x18 \x19", std::nullopt},
      {12, 39, "F5 ", LegendKey},
      {12, 42, "Print Codes", Legend},
      {13, 1, rt::boxRun(0xC7, 0xC4, 52, 0xB6), std::nullopt},
      {14, 3, "^M", LegendKey},
      {14, 5, "ultiple Adds ", Legend},
      {14, 22, "Del", LegendKey},
      {14, 25, " to Delete ", Legend},
      {14, 41, "Ins ", LegendKey},
      {14, 45, "to Add ", Legend},
  };
  // The list's side lines; rows 7 and 11 are the indicator cells, which the table fills.
  for (int row : {5, 8, 9, 10, 12}) {
    // Row 6 is left out as well, since the underline there brings its own ends at columns 6 and
    // 11.
    d.texts.push_back({row, 6, side, std::nullopt});
    d.texts.push_back({row, 11, side, std::nullopt});
  }
  // Bound to the description in the record buffer, because the list itself shows the codes alone.
  d.displays = {{8, 22, "@s20", textOf(NETCODE, net::TERMS), std::nullopt}};
  // The list: rows 7 to 12, the bar over columns 7 to 10.
  d.fields = listStops(3, 23, 7, 7, 6, 4, BlueWindow);
  return d;
}

// Some places here repeat those in termsTableScreen and must move with them: the locator at row 3,
// column 23 is also the first stop of its listStops, and the indicator cells at rows 7 and 11 fill
// the gaps left in the side lines.
TableDef termsTable() {
  return TableDef{
      .file = &NETCODE,
      .openFlag = &NETCODE_OPEN,
      .fileName = "NETCODE",
      .browseKey = "NET:TERMCODE",
      .listField = net::CODE,
      .cacheFactor = 0.25,
      .screen = termsTableScreen(),
      .listAttr = Face,
      .keyCol = 8,
      .locatorWidth = 2,
      .locatorRow = 3,
      .locatorCol = 23,
      .indicators = true,
      .upCells = {ScreenCell{7, 6}, ScreenCell{7, 11}},
      .downCells = {ScreenCell{11, 6}, ScreenCell{11, 11}},
      .indicatorAttr = Face,
      .form = NETUP,
      .searchFields = {{net::CODE}, {net::TERMS}, {net::DAYS, "@n3b"}},
      .at = tableLocations("VEND12", {.scrollForward = 435,
                                      .scrollBack = 444,
                                      .fillNext = 539,
                                      .fillAppend = 542,
                                      .fillDropFirst = 545,
                                      .firstEntry = 559,
                                      .fillPrevious = 567,
                                      .fillInsert = 570,
                                      .fillDropLast = 573,
                                      .loadRecord = 607,
                                      .loadEntry = 612,
                                      .firstRecord = 707,
                                      .lastRecord = 715}),
      .onKey = printKey(PRINTPT),  // F5: the terms code list
  };
}

void TERMS() {
  BrowseTable table(termsTable());
  table.run();
}

// ---------------------------------------------------------------------------------------
// NETUP
// ---------------------------------------------------------------------------------------

rt::WindowDef netupScreen() {
  // The same size and row as the terms table's window, but one column further right.
  rt::WindowDef d;
  d.rows = 16;
  d.cols = 56;
  d.row = 6;
  d.col = 15;
  d.attr = BlueWindow;
  d.help = "NETUP";
  d.areas = {
      rt::Area::through(1, 55, 1, 2),       rt::Area::through(16, 1, 1, 2),
      rt::Area::fill(2, 55, 15, 2, Shadow), rt::Area::fill(16, 3, 1, 52, Shadow),
      rt::Area::fill(2, 2, 1, 52, Title),   rt::Area::fill(4, 2, 11, 52, Face),
  };
  d.boxes = {rt::Box{1, 1, 15, 54, rt::Box::Line::Double, std::nullopt}};
  d.texts = {
      {3, 1, rt::boxRun(0xCC, 0xCD, 52, 0xB9), std::nullopt},
      {2, 18, "Update Terms Code", std::nullopt},
      {6, 8, "Terms Code   :", std::nullopt},
      {8, 8, "Description  :", std::nullopt},
      {10, 8, "Due Days     :", std::nullopt},
  };
  // Thirty characters from column 14 end at column 43, just before the Start stop at 44.
  d.displays = {{4, 14, "@s30", rt::Var(MESSAGE), Face}};
  auto entryOpts = [](unsigned options, const char* help) {
    return rt::EntryOpts{options, help, Face, Editing};
  };
  using namespace rt::opt;
  // The order is the numbering: the stops count from 1 and must match netstop, where Code is 2,
  // the second item, and Final is 7, the last. Adding or moving one here means renumbering
  // netstop, which netupDef relies on.
  d.fields = {
      rt::stop(4, 44),
      textEntry(6, 23, NETCODE, net::CODE, entryOpts(NoBlank | WordWrap | AutoDone, "NET1")),
      textEntry(8, 23, NETCODE, net::TERMS,
                entryOpts(NoBlank | Upper | WordWrap | Overwrite, "NET2")),
      rt::entry(10, 23, "@n3b", numberOf(NETCODE, net::DAYS),
                entryOpts(NoBlank | NumLock | Insert, "NET3")),
      rt::pause(14, 15, "  Press ENTER to Continue  ", on(Yellow, DarkGrey)),
      rt::stop(14, 42),
      rt::pause(14, 42),
  };
  return d;
}

// NET:TERMCODE is the key for duplicates, so duplicateStop is the code's own entry. stopFields
// pairs the three entries with their fields; Start, Prompt, Save and Final hold no field and so
// have no pair.
FormDef netupDef() {
  return FormDef{
      .file = &NETCODE,
      .openFlag = &NETCODE_OPEN,
      .fileName = "NETCODE",
      .screen = netupScreen(),
      .messageDisplay = 1,
      .startStop = netstop::Start,
      .backStop = netstop::Code,
      .promptStop = netstop::Prompt,
      .saveStop = netstop::Save,
      .finalStop = netstop::Final,
      .duplicateStop = netstop::Code,
      .duplicateKey = "NET:TERMCODE",
      .stopFields = {{netstop::Code, net::CODE},
                     {netstop::Terms, net::TERMS},
                     {netstop::Days, net::DAYS}},
      .at = {.entryImage = "VEND13/296",
             .rereadAfterNo = "VEND13/94",
             .keepValues = "VEND13/186",
             .read = "VEND13/187",
             .hold = "VEND13/188",
             .conflict = {"VEND13/210", "VEND13/211", "VEND13/212", "VEND13/213"},
             .reread = "VEND13/216",
             .restoreValues = "VEND13/218",
             .dropValues = "VEND13/220",
             .write = "VEND13/244",
             .written = {"VEND13/245", "VEND13/247", "VEND13/248"}},
  };
}

// The form object lives for this one call; what outlasts it is the NETCODE buffer and what was
// written to the file.
void NETUP() {
  UpdateForm form(netupDef());
  form.run();
}

}  // namespace vend
