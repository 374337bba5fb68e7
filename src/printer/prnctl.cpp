/*
 * Settles which printer a report uses and readies its control codes in the record buffer of
 * PRNCTL_. GETPRNCTL_ looks a printer up by name, turns to the browse table when the name is not
 * on file and to the port question when the port is blank, then publishes the result in
 * PRINTER_NAME and PRINTER_PORT. It and the table talk through the global ACTION and the shared
 * record buffer. The INITPC_ functions overwrite the codes in that same buffer, so the printer's
 * record must be there before INITPC_PRN_ runs.
 */
#include "printer/prnctl.h"

#include <algorithm>
#include <string>

#include "browse/fieldvar.h"
#include "browse/table.h"
#include "data/chkerr.h"
#include "data/files.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

using namespace palette;
constexpr rt::Attr kTableWindow = on(Yellow, Black);

// The list: rows 4 to 14, the bar over columns 5 to 43, the name from column 6 and the
// port from column 39.
constexpr int kRows = 11;
constexpr int kBarRow = 4, kBarCol = 5, kBarWidth = 39;
constexpr int kNameCol = 6, kPortCol = 39;

// Rows count from 1, so row 1 lands on screen row 4 and row 11 on 14. The name is cut to 32
// characters, columns 6 to 37, to stay clear of the port. An entry without data gets four blanks,
// which wipe a port drawn there before.
void drawPrinterRow(const PageEntry& e, int row) {
  rt::Ui& ui = rt::ui();
  const int r = kBarRow + row - 1;
  ui.show(r, kNameCol, e.key.substr(0, 32), Face);
  ui.show(r, kPortCol, e.data.empty() ? std::string(4, ' ') : e.data.front(), Face);
}

// Whether the printer size the program was built for is the record's.
void requirePrinterRecord() {
  if (static_cast<std::size_t>(PRNCTL_SIZE) == PRNCTL_.record().size()) return;
  PAUSEMSG_(PRNCTL_CHANGED_MESSAGE);
  GODOS(1);
}

// `fill` gets each code number with a view into the record buffer itself, so what it writes
// changes the buffer at once; no put() follows, which keeps the file as it was.
template <typename Fill>
void prepareCodes(Fill fill) {
  requirePrinterRecord();
  auto rec = PRNCTL_.record();
  for (int k = 1; k <= PRINTER_CODES; ++k) {
    // Code 1 starts at offset 36 and code 19 at 36 + 18 * 30 = 576, ending at 606, exactly
    // PRNCTL_SIZE.
    const auto at = static_cast<std::size_t>(PRINTER_CODE_AT + (k - 1) * PRINTER_CODE_LENGTH);
    fill(k, rec.subspan(at, PRINTER_CODE_LENGTH));
  }
}

// The port question for the printer in the buffer. True when a port was chosen (and
// stored); false on Esc.
bool askPort() {
  rt::Ui& ui = rt::ui();
  std::string name = alignText(PRNCTL_.text(pc::NAME), 32, "C");
  // The window works on these copies, so leaving with Esc keeps the record's port as it was.
  std::string port = PRNCTL_.text(pc::PORT);
  rt::OpenWindow win(portQuestionScreen(name, port));
  ui.hideCursor();
  // These numbers follow the order of d.fields in portQuestionScreen().
  constexpr int kStart = 1, kChoiceField = 2;
  for (;;) {
    ui.alert();
    ui.alert(SAVE_KEY);
    ui.alert(EXIT_KEY);
    ui.accept();
    const rt::KeyCode k = ui.keyCode();
    if (k == EXIT_KEY) return false;
    if (k == SAVE_KEY) {
      // The choice on screen, as Enter would take it.
      ui.select(ui.field());
      ui.markComplete();
      continue;
    }
    if (ui.field() == kStart) {
      if (k == rt::key::Esc) return false;
      continue;
    }
    if (ui.field() != kChoiceField) continue;
    const int n = ui.choice(kChoiceField);
    // The menu items stand in port order, so the second choice stores "LPT2".
    PRNCTL_.setText(pc::PORT, "LPT" + std::to_string(n));
    PRNCTL_.put();
    CHKERR("GETPC_/98");
    return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------

void OPENPC_(std::int32_t& openedHere) { OPEN_(PRNCTL_, &PRNCTL_OPEN, &openedHere, "PrnCtl_"); }

void CLOSEPC_(std::int32_t& openedHere) { CLOSE_(PRNCTL_, &PRNCTL_OPEN, &openedHere); }

// ---------------------------------------------------------------------------------------
// Choosing a printer
// ---------------------------------------------------------------------------------------

std::uint8_t GETPRNCTL_(std::string* name, std::string* port) {
  // Runs as three states: 1 finds the record, 2 asks for its port, 3 accepts it. Both ways out of
  // the loop pass the close and the restoring of ACTION at the end.
  std::int32_t here = 0;
  OPENPC_(here);
  const std::int16_t savedAction = ACTION;
  PRNCTL_.setText(pc::NAME, name ? *name : PRINTER_NAME);
  std::uint8_t result = 0;
  bool tableUsed = false;
  int escapes = 0;  // the port question left without a port
  int state = 1;
  for (;;) {
    if (state == 1) {
      PRNCTL_.key("PC_:NAMEKEY").get();
      // Once the table has been used, each return to state 1 opens it again, even when the lookup
      // succeeds; otherwise Esc on the port question would lead straight back to the same printer.
      if (rt::errorCode() != 0 || tableUsed) {
        CLRERR();
        tableUsed = true;
        ACTION = action::View;
        GETPRNCTL__();
        if (ACTION != action::Done) break;  // nothing picked
      }
      // Only a blank port leads to the question; "None" counts as settled and is accepted.
      state = rt::text::trimRight(PRNCTL_.text(pc::PORT)).empty() ? 2 : 3;
    } else if (state == 2) {
      if (askPort()) {
        state = 3;
      } else {
        // Esc asks again; a second Esc leaves the question for the printer table, which
        // Esc leaves in turn.
        if (++escapes >= 2) tableUsed = true;
        state = 1;
      }
    } else {
      PRINTER_NAME = PRNCTL_.text(pc::NAME);
      PRINTER_PORT = PRNCTL_.text(pc::PORT);
      if (name) *name = PRINTER_NAME;
      if (port) *port = PRINTER_PORT;
      result = 1;
      break;
    }
  }
  CLOSEPC_(here);
  ACTION = savedAction;
  return result;
}

// Both strings come in by reference for the window to show, so askPort() declares them ahead of it
// and they outlive it.
rt::WindowDef portQuestionScreen(std::string& name, std::string& port) {
  rt::WindowDef d = rt::shadowedDialog(7, 39, Dialog);
  d.texts = {{1, 4, " What port is this printer on? ", DialogTitle}};
  d.displays = {{2, 3, "@s32", rt::Var(name), std::nullopt}};
  d.fields = {rt::stop(4, 12),
              rt::menuField(rt::Var(port), {{4, 12, "LPT1"}, {4, 18, "LPT2"}, {4, 24, "LPT3"}},
                            rt::MenuOpts{"", DialogLine, DialogTitle})};
  return d;
}

// ---------------------------------------------------------------------------------------
// The printer table
// ---------------------------------------------------------------------------------------

rt::WindowDef printerTableScreen() {
  rt::WindowDef d = rt::shadowedDialog(17, 49, kTableWindow);
  d.areas.push_back(rt::Area::fill(3, 4, 1, 41, Plain, 0xDC));
  d.areas.push_back(rt::Area::fill(4, 4, kRows, 41, Face));
  d.areas.push_back(rt::Area::fill(15, 4, 1, 41, Plain, 0xDF));
  d.texts = {{2, 21, "Printers", std::nullopt}};
  d.fields = listStops(2, 2, kBarRow, kBarCol, kRows, kBarWidth, BlueWindow);
  return d;
}

// fillEntry stores the port as the entry's one data item, and drawPrinterRow() reads it back from
// there. The browse key is the one GETPRNCTL_ looks names up by.
TableDef printerTable() {
  return TableDef{
      .file = &PRNCTL_,
      .openFlag = &PRNCTL_OPEN,
      .fileName = "PrnCtl_",
      .browseKey = "PC_:NAMEKEY",
      .listField = pc::NAME,
      .screen = printerTableScreen(),
      .listAttr = Face,
      .keyCol = kNameCol,
      .indicators = true,
      .upCells = {ScreenCell{4, 4}, ScreenCell{4, 4}},
      .downCells = {ScreenCell{14, 44}, ScreenCell{14, 44}},
      .indicatorAttr = Face,
      .noIndicator = ' ',
      .fillEntry = [](PageEntry& e) { e.data = {PRNCTL_.text(pc::PORT)}; },
      .drawRow = drawPrinterRow,
      .form = UPDPRNCTL__,
      .multiAdd = false,
      .copy = false,
      .emptyQuestion = EMPTY_TABLE_QUESTION,
      .deletedNotice = DELETED_MESSAGE,
      .at = tableLocations("GETPC__", {.scrollForward = 142,
                                       .scrollBack = 159,
                                       .fillNext = 308,
                                       .fillAppend = 311,
                                       .fillDropFirst = 314,
                                       .firstEntry = 329,
                                       .fillPrevious = 337,
                                       .fillInsert = 340,
                                       .fillDropLast = 343,
                                       .loadRecord = 377,
                                       .loadEntry = 395,
                                       .firstRecord = 183,
                                       .lastRecord = 199,
                                       .restoreCurrent = 216,
                                       .reloadRecord = 403}),
  };
}

void GETPRNCTL__() {
  BrowseTable table(printerTable());
  table.run();
}

// ---------------------------------------------------------------------------------------
// Code strings for the destination
// ---------------------------------------------------------------------------------------

void INITPC_PRN_() {
  prepareCodes([](int, std::span<std::uint8_t> code) {
    // Only blanks at the end go, those inside a code stay: "E" and 29 blanks gives used = 1 and 29
    // NUL bytes, while an all-blank code becomes 30 NULs. A second run changes nothing, since the
    // code then ends in NUL, not in a blank.
    std::size_t used = code.size();
    while (used > 0 && code[used - 1] == ' ') --used;
    std::fill(code.begin() + static_cast<std::ptrdiff_t>(used), code.end(), std::uint8_t{0});
  });
}

void INITPC_VIEW_() {
  prepareCodes([](int k, std::span<std::uint8_t> code) {
    // The number fits one byte, as k runs from 1 to 19.
    code[0] = static_cast<std::uint8_t>(k);
    std::fill(code.begin() + 1, code.end(), std::uint8_t{0xFF});
  });
}

// Also used for a printer that is sent PDF. The stored codes are gone from the buffer afterwards,
// until the record is read again.
void INITPC_DISK_() {
  prepareCodes([](int, std::span<std::uint8_t> code) {
    std::fill(code.begin(), code.end(), std::uint8_t{0});
  });
}

}  // namespace vend
