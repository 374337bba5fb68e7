/*
 * Describes and runs the browse table over VENDORS in the order of VEN:VEND_KEY. vendorTableDef
 * draws the screen, with a list of codes on the left and a pane reading the current vendor on the
 * right, and vendorTable adds the file, the list settings and the form to call. Changes to a
 * vendor go through the function held by vendorForm(), which can be replaced. VENDOR puts these
 * together and keeps the terms file available to the forms for as long as the table runs.
 */
#include "vendors/vendor_table.h"

#include <string>

#include "browse/fieldvar.h"
#include "data/files.h"
#include "frame/palette.h"
#include "vendors/vendor_form.h"

namespace vend {

namespace {

using namespace palette;
constexpr rt::Attr kBar = on(White, Blue);  // the highlight bar over the grey list

// These two wrappers fix the file to VENDORS, so the detail pane shows whichever vendor its buffer
// holds.
rt::Var textOf(const rt::FieldRef& field) { return vend::textOf(VENDORS, field); }
rt::Var numberOf(const rt::FieldRef& field) { return vend::numberOf(VENDORS, field); }

}  // namespace

// The function object is made on the first call and lives until the program ends. Callers get a
// reference, so an assignment through it changes the form for later requests too.
std::function<void()>& vendorForm() {
  static std::function<void()> form = VENDOR_UPD;
  return form;
}

// Some positions are given again in vendorTable and must agree: the locator at row 5, column 29,
// and the indicator cells in columns 12 and 25, which lie on the list's side lines.
rt::WindowDef vendorTableDef() {
  rt::WindowDef d;
  d.rows = 25;
  d.cols = 80;
  d.row = 1;
  d.col = 1;
  d.attr = BlueWindow;
  d.help = "VENDTBL";
  // Fills are row, column, height, width. The four Shadow strips surround the main box, which
  // covers rows 3 to 22 and columns 10 to 69, so moving the box means resizing them.
  d.areas = {
      rt::Area::fill(1, 1, 2, 80, Shadow),
      rt::Area::fill(23, 1, 3, 80, Shadow),
      rt::Area::fill(3, 1, 20, 9, Shadow),
      rt::Area::fill(3, 70, 20, 11, Shadow),
      // The list box: an edge of upper-half blocks over a grey body.
      rt::Area::fill(6, 12, 1, 14, on(Blue, LightGrey), 0xDF),
      rt::Area::fill(7, 12, 15, 14, Face),
  };
  d.boxes = {
      rt::Box{3, 10, 20, 60, rt::Box::Line::Double, std::nullopt},
      rt::Box{8, 28, 5, 39, rt::Box::Line::Single, std::nullopt},
  };
  // A single code page 437 byte fills one screen cell; the same line in UTF-8 would be three
  // bytes.
  const std::string side = "\xB3";
  d.texts = {
      {3, 24, " [", std::nullopt},
      {3, 26, "  Vendor Maintenance Table  ", Title},
      {3, 54, "] ", std::nullopt},
      {5, 13, "Vendor", std::nullopt},
      {5, 20, "Locator:", std::nullopt},
      {7, 12, side, std::nullopt},
      {7, 13, "Vendor  Code", on(Red, LightGrey)},
      {7, 25, side, std::nullopt},
      {8, 12, rt::boxRun(0xC3, 0xC4, 12, 0xB4), std::nullopt},
      {8, 37, "[ ", std::nullopt},
      {8, 39, "Billing Address", Title},
      {8, 54, " ]", std::nullopt},
      {15, 36, "Phone:", std::nullopt},
      {16, 36, "Fax  :", std::nullopt},
      {18, 45, "\x18 \x19", std::nullopt},
      {19, 26, rt::repeatChar(0xC4, 43), std::nullopt},
      {20, 30, "^M", LegendKey},
      {20, 32, "ultiple Adds ", Legend},
      {20, 50, "Ins ", LegendKey},
      {20, 54, "to Add ", Legend},
      {21, 30, " Del to Delete ", Legend},
  };
  // The list's side lines; rows 9 and 20 are the indicator cells, which the table fills.
  for (int row = 9; row <= 21; ++row) {
    d.texts.push_back({row, 12, side, std::nullopt});
    d.texts.push_back({row, 25, side, std::nullopt});
  }
  // The detail pane, shown from the highlighted vendor.
  d.displays = {
      {9, 30, "@s35", textOf(ven::NAME), std::nullopt},
      {10, 30, "@s30", textOf(ven::ADDRESS), std::nullopt},
      {11, 30, "@s20", textOf(ven::CITY), std::nullopt},
      {11, 51, "@s2", textOf(ven::STATE), std::nullopt},
      {11, 54, "@p#####-####pb", numberOf(ven::ZIP), std::nullopt},
      {15, 43, "@p(###) ###-####pb", numberOf(ven::PHONE1), std::nullopt},
      {16, 43, "@p(###) ###-####pb", numberOf(ven::FAX), std::nullopt},
  };
  // The list: rows 9 to 21, the bar over columns 14 to 23.
  d.fields = listStops(5, 29, 9, 14, 13, 10, kBar);
  return d;
}

TableDef vendorTable() {
  return TableDef{
      .file = &VENDORS,
      .openFlag = &VENDORS_OPEN,
      .fileName = "VENDORS",
      .browseKey = "VEN:VEND_KEY",
      .listField = ven::CODE,
      .cacheFactor = 0.25,
      .screen = vendorTableDef(),
      .listAttr = Face,
      .keyCol = 15,
      .locatorWidth = 8,
      .locatorRow = 5,
      .locatorCol = 29,
      .indicators = true,
      .upCells = {ScreenCell{9, 12}, ScreenCell{9, 25}},
      .downCells = {ScreenCell{20, 12}, ScreenCell{20, 25}},
      .indicatorAttr = Face,
      .form =
          [] {
            // The form is looked up at each request, so one put in after the descriptor was built
            // is still used. The test matters because calling an empty std::function throws.
            if (vendorForm()) vendorForm()();
          },
      .searchFields = vendorSearchFields(),
      .at = tableLocations("VEND11", {.scrollForward = 454,
                                      .scrollBack = 463,
                                      .fillNext = 558,
                                      .fillAppend = 561,
                                      .fillDropFirst = 564,
                                      .firstEntry = 578,
                                      .fillPrevious = 586,
                                      .fillInsert = 589,
                                      .fillDropLast = 592,
                                      .loadRecord = 626,
                                      .loadEntry = 631,
                                      .firstRecord = 726,
                                      .lastRecord = 734}),
  };
}

void VENDOR() {
  // It needs a name to live to the end of the function, since a temporary would be gone after this
  // statement. Declared before the table, it is also destroyed after it.
  const TermsKeptOpen terms;  // across the forms this table opens
  BrowseTable table(vendorTable());
  table.run();
}

}  // namespace vend
