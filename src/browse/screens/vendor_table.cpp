/*
 * Runs the full-screen table of vendors: a list of codes with a locator on the left and the
 * highlighted vendor's address and phones on the right. vendorTable() combines the window, the key
 * order and the update form into the descriptor that VENDOR() runs. The form is reached through
 * vendorForm(), a replaceable function that starts out as VENDOR_UPD. Table and form work on the
 * same VENDORS record and ACTION.
 */
#include "browse/screens/vendor_table.h"

#include <string>

#include "browse/screens/vendor_form.h"
#include "data/files.h"
#include "browse/fieldvar.h"

namespace vend {

namespace {

constexpr rt::Attr kWindow = 0x1F;  // bright white on blue
constexpr rt::Attr kBlack = 0x00;
constexpr rt::Attr kTitle = 0x6F;   // bright white on brown
constexpr rt::Attr kList = 0x70;    // black on light grey
constexpr rt::Attr kBar = 0x1F;     // the highlight bar over the grey list
constexpr rt::Attr kKey = 0x0D;     // legend keys: light magenta on black
constexpr rt::Attr kLegend = 0x0E;  // legend texts: yellow on black

constexpr int kRows = 13;     // list rows 9 to 21
// The bar covers columns 14 to 23, and the 8-character code from column 15 ends at 22, which
// leaves one blank cell on either side.
constexpr int kBarRow = 9, kBarCol = 14, kBarWidth = 10;
constexpr int kKeyCol = 15;

rt::Var textOf(const char* field) { return rt::fieldText(VENDORS, field); }

rt::Var numberOf(const char* field) { return rt::fieldNumber(VENDORS, field); }

}  // namespace

// Returns a reference, so assigning to the result replaces the form for later calls. Assigning an
// empty function leaves the table without a form.
std::function<void()>& vendorForm() {
  static std::function<void()> form = VENDOR_UPD;
  return form;
}

// Builds only the window; the table's descriptor comes from vendorTable().
rt::WindowDef vendorTableDef() {
  rt::WindowDef d;
  d.rows = 25;
  d.cols = 80;
  d.row = 1;
  d.col = 1;
  d.attr = kWindow;
  d.help = "VENDTBL";
  // The four black strips cover what lies outside the frame, which takes rows 3 to 22 and columns
  // 10 to 69. If the frame moves or changes size, they must change with it.
  d.areas = {
      rt::Area::fill(1, 1, 2, 80, kBlack),
      rt::Area::fill(23, 1, 3, 80, kBlack),
      rt::Area::fill(3, 1, 20, 9, kBlack),
      rt::Area::fill(3, 70, 20, 11, kBlack),
      // The list box: an edge of upper-half blocks over a grey body.
      rt::Area::fill(6, 12, 1, 14, 0x71, 0xDF),
      rt::Area::fill(7, 12, 15, 14, kList),
  };
  d.boxes = {
      rt::Box{3, 10, 20, 60, rt::Box::Line::Double, std::nullopt},
      rt::Box{8, 28, 5, 39, rt::Box::Line::Single, std::nullopt},
  };
  const std::string side = "\xB3";
  d.texts = {
      {3, 24, " [", std::nullopt},
      {3, 26, "  Vendor Maintenance Table  ", kTitle},
      {3, 54, "] ", std::nullopt},
      {5, 13, "Vendor", std::nullopt},
      {5, 20, "Locator:", std::nullopt},
      {7, 12, side, std::nullopt},
      {7, 13, "Vendor  Code", rt::Attr{0x74}},
      {7, 25, side, std::nullopt},
      {8, 12, rt::boxRun(0xC3, 0xC4, 12, 0xB4), std::nullopt},
      {8, 37, "[ ", std::nullopt},
      {8, 39, "Billing Address", kTitle},
      {8, 54, " ]", std::nullopt},
      {15, 36, "Phone:", std::nullopt},
      {16, 36, "Fax  :", std::nullopt},
      {18, 45, "\x18 \x19", std::nullopt},
      {19, 26, rt::repeatChar(0xC4, 43), std::nullopt},
      {20, 30, "^M", kKey},
      {20, 32, "ultiple Adds ", kLegend},
      {20, 50, "Ins ", kKey},
      {20, 54, "to Add ", kLegend},
      {21, 30, " Del to Delete ", kLegend},
  };
  // The list's side lines; rows 9 and 20 are the indicator cells, which the table fills.
  for (int row = 9; row <= 21; ++row) {
    // Unlike the loop of the terms table, this one includes the indicator rows, so the window
    // itself has a side line in those cells too.
    d.texts.push_back({row, 12, side, std::nullopt});
    d.texts.push_back({row, 25, side, std::nullopt});
  }
  // The detail pane, shown from the highlighted vendor.
  d.displays = {
      {9, 30, "@s35", textOf("VEN:NAME"), std::nullopt},
      {10, 30, "@s30", textOf("VEN:ADDRESS"), std::nullopt},
      {11, 30, "@s20", textOf("VEN:CITY"), std::nullopt},
      {11, 51, "@s2", textOf("VEN:STATE"), std::nullopt},
      {11, 54, "@p#####-####pb", numberOf("VEN:ZIP"), std::nullopt},
      {15, 43, "@p(###) ###-####pb", numberOf("VEN:PHONE1"), std::nullopt},
      {16, 43, "@p(###) ###-####pb", numberOf("VEN:FAX"), std::nullopt},
  };
  // Row 5, column 29 is repeated as locatorRow and locatorCol in vendorTable(); keep the two the
  // same.
  d.fields = listStops(5, 29, kBarRow, kBarCol, kRows, kBarWidth, kBar);
  return d;
}

TableDef vendorTable() {
  TableDef t;
  t.file = &VENDORS;
  t.openFlag = &VENDORS_OPEN;
  t.fileName = "VENDORS";
  // The vendor form's duplicate check uses this same key.
  t.browseKey = "VEN:VEND_KEY";
  t.listField = "VEN:CODE";
  t.cacheFactor = 0.25;
  t.screen = vendorTableDef();
  t.rows = kRows;
  t.barRow = kBarRow;
  t.barCol = kBarCol;
  t.barWidth = kBarWidth;
  t.listAttr = kList;
  t.keyCol = kKeyCol;
  t.locatorWidth = 8;
  t.locatorRow = 5;
  t.locatorCol = 29;
  t.indicators = true;
  t.upCells = {ScreenCell{9, 12}, ScreenCell{9, 25}};
  t.downCells = {ScreenCell{20, 12}, ScreenCell{20, 25}};
  t.indicatorAttr = kList;
  // The function is looked up each time the form is opened, so a replacement made after the table
  // was built still takes effect. The test keeps an empty one from throwing.
  t.form = [] {
    if (vendorForm()) vendorForm()();
  };
  t.at = tableLocations("VEND11", {454, 463, 558, 561, 564, 578, 586, 589, 592, 626, 631, 726, 734});
  return t;
}

// The descriptor is built anew on each call, so no place or page is carried over in the table
// object from an earlier run.
void VENDOR() {
  BrowseTable table(vendorTable());
  table.run();
}

}  // namespace vend
