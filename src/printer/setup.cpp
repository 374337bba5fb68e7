// The printer setup form UPDPRNCTL__: a printer's name, its port and its nineteen control
// codes, added, changed or deleted from the printer table.
#include <array>
#include <string>

#include "browse/fieldvar.h"
#include "browse/form.h"
#include "data/files.h"
#include "data/settings.h"
#include "frame/globals.h"
#include "frame/palette.h"
#include "printer/prnctl.h"
#include "printer/setup.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

using namespace palette;
constexpr rt::Attr kNoticeFrame = on(Green, Black);
constexpr rt::Attr kImportant = on(Yellow, DarkGrey);  // the bright background is the blink bit
constexpr rt::Attr kAlt = on(LightCyan, Black);

// The width of a code entry: the first 20 of the 30 characters of its code string.
constexpr std::size_t kCodeShown = 20;

// A code string's first 20 characters as a window variable; typing replaces those and
// leaves the rest of the stored string as it is.
rt::Var codeVar(const rt::FieldRef& field) {
  // The lambdas hold their own copy of `field`, since they are called long after this function has
  // returned.
  return rt::Var::text([field] { return PRNCTL_.text(field).substr(0, kCodeShown); },
                       [field](std::string_view v) {
                         std::string code = PRNCTL_.text(field);
                         std::string typed(v.substr(0, kCodeShown));
                         // Padding to exactly 20 keeps characters 21 to 30 in place: typing "AB"
                         // stores "AB", 18 blanks and the old tail. Without it the shorter text
                         // would pull the tail to the left.
                         typed.resize(kCodeShown, ' ');
                         code.replace(0, kCodeShown, typed);
                         PRNCTL_.setText(field, code);
                       });
}

// Where each code's entry stands, in record order.
struct Place {
  int row, col;
};
// Entry i belongs to code number i + 1, so the order must stay that of the record. In the paired
// rows column 17 holds the first code and column 45 the second: bold on is code 6, bold off code
// 7.
const std::array<Place, PRINTER_CODES> kCodePlaces = {{
    {8, 17},  {9, 17},  {10, 17},                                // characters per inch
    {12, 17}, {13, 17},                                          // lines per inch
    {15, 17}, {15, 45}, {16, 17}, {16, 45}, {17, 17}, {17, 45},  // bold, italics, underline
    {20, 17}, {20, 45}, {21, 17}, {21, 45}, {22, 17}, {22, 45}, {23, 17}, {23, 45},  // custom
}};

// Display 2 is the port value, second in d.displays of printerFormScreen(); moving it there means
// changing the number here.
void refreshPort() { rt::ui().displayField(2); }

}  // namespace

// The order of the pushes into d.fields sets the stop numbers, which printerForm() names through
// printerstop. A field added or moved here shifts the stops after it, so those constants must
// change too.
rt::WindowDef printerFormScreen() {
  rt::WindowDef d;
  d.rows = 25;
  d.cols = 80;
  d.row = 1;
  d.col = 1;
  d.attr = Dialog;
  d.help = "PRNUP";  // F1: the form, and the ways of typing a code by its number
  d.boxes = {rt::Box{1, 1, 25, 80, rt::Box::Line::Double, std::nullopt},
             rt::Box{6, 39, 8, 40, rt::Box::Line::Single, kNoticeFrame}};
  d.areas = {rt::Area::fill(7, 40, 6, 38, Plain)};
  const std::string bar = "\xB3";
  auto label = [&](int row, int col, const char* text) {
    d.texts.push_back({row, col, text, DialogLabel});
  };
  auto line = [&](int row, int col) { d.texts.push_back({row, col, bar, DialogLine}); };
  d.texts.push_back({1, 37, " Printer ", DialogTitle});
  label(4, 4, "Printer Name");
  label(5, 4, "Port");
  for (int row : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23})
    line(row, 16);
  label(8, 4, "Chars");
  label(9, 6, "Per");
  label(10, 8, "Inch");
  label(8, 14, "10");
  label(9, 14, "12");
  label(10, 14, "15");
  label(12, 4, "Lines");
  label(13, 5, "Per Inch");
  label(12, 15, "6");
  label(13, 15, "8");
  for (int row : {8, 9, 10, 12, 13}) line(row, 13);
  const char* const pairs[] = {"Bold", "Italics", "Underline"};
  for (int i = 0; i < 3; ++i) {
    const int row = 15 + i;
    label(row, 4, pairs[i]);
    line(row, 13);
    label(row, 14, "On");
    line(row, 40);
    label(row, 41, "Off");
    line(row, 44);
  }
  label(20, 4, "Custom");
  // Numbers the custom codes left to right, then down: row 20 gets 1 and 2, row 23 gets 7 and 8,
  // matching the order in kCodePlaces.
  for (int i = 0; i < 4; ++i) {
    const int row = 20 + i;
    line(row, 13);
    label(row, 15, std::to_string(2 * i + 1).c_str());
    line(row, 40);
    label(row, 43, std::to_string(2 * i + 2).c_str());
    line(row, 44);
  }
  // The notice box.
  d.texts.push_back({7, 54, "Important!", kImportant});
  d.texts.push_back({8, 41, "Printer control codes must be char-", Plain});
  d.texts.push_back({9, 41, "acters only.  If only the ASCII code", Plain});
  d.texts.push_back({10, 41, "is known, depress the", Plain});
  d.texts.push_back({10, 63, "Alt", kAlt});
  d.texts.push_back({10, 67, "key, type", Plain});
  d.texts.push_back({11, 41, "the code using the numeric keypad,", Plain});
  d.texts.push_back({12, 41, "then release the", Plain});
  d.texts.push_back({12, 58, "Alt", kAlt});
  d.texts.push_back({12, 62, "key.", Plain});

  // Numbered from 1: the message comes first because printerForm() sets messageDisplay to 1, the
  // port second because refreshPort() redraws 2.
  d.displays = {{2, 26, "@s30", rt::Var(MESSAGE), std::nullopt},
                {5, 17, "@s4", textOf(PRNCTL_, pc::PORT), DialogValue}};

  // No NoBlank here, unlike the name: a printer may lack some of the codes, and a blank one turns
  // into NUL bytes in INITPC_PRN_.
  const rt::EntryOpts codeOpts{0, "", DialogValue, DialogEditing};
  d.fields.push_back(rt::stop(4, 17));
  d.fields.push_back(rt::entry(4, 17, "@s32", textOf(PRNCTL_, pc::NAME),
                               rt::EntryOpts{rt::opt::NoBlank, "", DialogValue, DialogEditing}));
  // "None" is offered here but not in the port question. It is stored as text, so a printer set to
  // it is not asked for a port again.
  d.fields.push_back(
      rt::menuField(textOf(PRNCTL_, pc::PORT),
                    {{5, 23, "LPT1"}, {5, 28, "LPT2"}, {5, 33, "LPT3"}, {5, 38, "None"}},
                    rt::MenuOpts{"", DialogLine, DialogTitle}));
  // Code i takes stop CodeFirst + i, from 4 for the first to 22 for the nineteenth; pc::codes and
  // kCodePlaces are walked with the same index and must agree in order.
  for (std::size_t i = 0; i < pc::codes.size(); ++i)
    d.fields.push_back(
        rt::entry(kCodePlaces[i].row, kCodePlaces[i].col, "@s20", codeVar(pc::codes[i]), codeOpts));
  d.fields.push_back(rt::stop(2, 26));   // completion
  d.fields.push_back(rt::pause(2, 26));  // final
  return d;
}

// Ties the form to its screen by stop number. The name is the duplicate stop, with the key
// PC_:NAMEKEY, by which GETPRNCTL_ finds a printer.
FormDef printerForm() {
  return FormDef{
      .file = &PRNCTL_,
      .openFlag = &PRNCTL_OPEN,
      .fileName = "PrnCtl_",
      .screen = printerFormScreen(),
      .messageDisplay = 1,
      .refresh = refreshPort,
      .startStop = printerstop::Start,
      .backStop = printerstop::Name,
      .promptStop = 0,
      .saveStop = printerstop::Save,
      .finalStop = printerstop::Final,
      .duplicateStop = printerstop::Name,
      .duplicateKey = "PC_:NAMEKEY",
      .deleteQuestion = DELETE_QUESTION,
      .at = {.entryImage = "UPDPC__/104",
             .rereadAfterNo = "UPDPC__/187",
             .keepValues = "UPDPC__/186",
             .read = "UPDPC__/187",
             .hold = "UPDPC__/188",
             .conflict = {"UPDPC__/210"},
             .reread = "UPDPC__/188",
             .restoreValues = "UPDPC__/213",
             .dropValues = "UPDPC__/217",
             .write = "UPDPC__/237"},
  };
}

// The printer table calls this through its `form` member. What to do comes in through ACTION and
// the printer through the record buffer, so both must be set before the call.
void UPDPRNCTL__() {
  UpdateForm form(printerForm());
  form.run();
}

}  // namespace vend
