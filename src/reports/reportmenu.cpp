/*
 * Shows the report menu and starts the tag list behind the item picked. REPORT() passes the window
 * from reportMenuDef() to runMenu(), with a callback that turns item 1 into POINTER1 and item 2
 * into POINTER2. Those run descriptors that are built once and name the question form to start.
 */
#include "reports/reportmenu.h"

#include "frame/palette.h"
#include "menu/menu.h"
#include "reports/reports.h"
#include "tagging/taglists.h"

namespace vend {

// The leading 1 has to match the tagTable of custlistRun(), or the report would look at other tags
// than this list sets. Key texts and their labels join up: "F5 " at 18 is three wide, so "Print
// List" starts at 21.
const TagList& vendorTagList() {
  static const TagList l{1,
                         "  Vendor List Module  ",
                         27,
                         54,
                         {{18, "F5 ", true},
                          {21, "Print List"},
                          {38, "^T", true},
                          {40, "ag"},
                          {44, "^U", true},
                          {46, "ntag"},
                          {52, "^F", true},
                          {54, "lipTag"}},
                         CUSTLISTF,
                         "VEND06",
                         0};
  return l;
}

// The same pairing holds here: table 2 is also the tagTable of labelRun().
const TagList& labelTagList() {
  static const TagList l{2,
                         " Mailing Label Module ",
                         28,
                         55,
                         {{15, "F5 ", true},
                          {18, "To Print Labels"},
                          {39, "^T", true},
                          {41, "ag"},
                          {45, "^U", true},
                          {47, "ntag"},
                          {53, "^F", true},
                          {55, "lipTag"}},
                         CUSTLISTL,
                         "VEND08",
                         2};
  return l;
}

void POINTER1() { runTagList(vendorTagList()); }
void POINTER2() { runTagList(labelTagList()); }

rt::WindowDef reportMenuDef(std::string& choice) {
  using namespace palette;
  rt::WindowDef d;
  d.rows = 12;
  d.cols = 25;
  d.attr = DialogLine;
  d.help = "VENREPOR";
  d.areas = {rt::Area::paint(2, 2, 1, 23, DialogTitle)};
  // Each frame line is a corner, 23 line characters and a corner, which makes the 25 columns of
  // the window; a new width means changing these runs too.
  d.texts = {
      {1, 1, rt::boxRun(0xC9, 0xCD, 23, 0xBB), BlueWindow},
      {12, 1, rt::boxRun(0xC8, 0xCD, 23, 0xBC), BlueWindow},
      {10, 2, rt::repeatChar(0xC4, 23), BlueWindow},
      {2, 5, " Report Choices", std::nullopt},
      {11, 3, "\x18", BlueWindow},
      {11, 5, " Enter to Select ", DialogTitle},
      {11, 23, "\x19", BlueWindow},
  };
  // The sides fill rows 2 to 11, between the top line and the bottom line.
  for (int row = 2; row <= 11; ++row) {
    d.texts.push_back({row, 1, "\xBA", BlueWindow});
    d.texts.push_back({row, 25, "\xBA", BlueWindow});
  }
  d.fields = {rt::stop(11, 23), rt::stop(11, 23),
              rt::menuField(rt::Var(choice), {{5, 7, "Vendor List"}, {7, 6, "Mailing Labels"}},
                            rt::MenuOpts{"", BlueWindow, Face})};
  return d;
}

void REPORT() {
  // The window's menu field refers to this variable, so it has to live until runMenu() returns.
  std::string choice;
  runMenu(
      reportMenuDef(choice),
      [](int item) {
        if (item == 1) POINTER1();
        if (item == 2) POINTER2();
      },
      0);
}

}  // namespace vend
