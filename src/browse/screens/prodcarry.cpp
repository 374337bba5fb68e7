#include "browse/screens/prodcarry.h"

#include <string>

#include "data/files.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

constexpr rt::Attr kWindow = 0x0E;  // yellow on black
constexpr rt::Attr kFace = 0x70;    // black on light grey
constexpr rt::Attr kTitle = 0x0C;   // light red on black
constexpr rt::Attr kLabel = 0x74;   // red on light grey
constexpr rt::Attr kBar = 0x1F;

constexpr int kRows = 10;  // list rows 6 to 15
constexpr int kBarRow = 6, kBarCol = 2, kBarWidth = 63;
constexpr std::size_t kNameLength = 35;

rt::Var vendorName() {
  return rt::Var::text([] { return VENDORS.text("VEN:NAME"); }, [](std::string_view) {});
}

// A product belongs to the vendor when its distributor is the vendor's name, all 35
// characters of it.
bool carriedByVendor() {
  std::string name = VENDORS.text("VEN:NAME");
  std::string distributor = PRODUCTS.text("PRO:DISTRIBUTOR");
  name.resize(kNameLength, ' ');
  distributor.resize(kNameLength, ' ');
  return name == distributor;
}

// Page entry data: item, description, cost as shown.
enum Data : std::size_t { Item, Desc, Cost, Distributor, Count };

void drawProduct(const PageEntry& e, int row) {
  rt::Ui& ui = rt::ui();
  const int r = kBarRow + row - 1;
  const std::string bar = "\xB3";
  for (int c : {2, 25, 52, 64}) ui.show(r, c, bar, kFace);
  if (e.data.size() < Count) return;
  ui.show(r, 4, e.data[Item], kFace);
  ui.show(r, 27, e.data[Desc], kFace);
  ui.show(r, 54, e.data[Cost], kFace);
}

}  // namespace

rt::WindowDef prodcarryScreen() {
  rt::WindowDef d;
  d.rows = 18;
  d.cols = 65;
  d.row = 5;
  d.col = 10;
  d.attr = kWindow;
  d.help = "PROCAR";
  d.areas = {rt::Area::fill(2, 2, 16, 63, kFace)};
  d.boxes = {rt::Box{1, 1, 18, 65, rt::Box::Line::Double, kWindow}};
  d.texts = {
      {1, 16, "[", kWindow},
      {1, 17, " Vendors", kTitle},
      {1, 25, " ", kWindow},
      {1, 26, "Products", kTitle},
      {1, 34, " ", kWindow},
      {1, 35, "]", kWindow},
      {4, 2, rt::repeatChar(0xC4, 63), std::nullopt},
      {5, 4, "Item Code", kLabel},
      {5, 27, "Item Description", kLabel},
      {5, 54, "Cost", kLabel},
      {16, 2, rt::repeatChar(0xC4, 63), std::nullopt},
      {17, 18, "ESC ", kLabel},
      {17, 22, "to go back to Vendors File", std::nullopt},
  };
  d.displays = {{3, 3, "@s35", vendorName(), kFace}};
  d.fields = listStops(3, 3, kBarRow, kBarCol, kRows, kBarWidth, kBar);
  return d;
}

TableDef prodcarryTable() {
  TableDef t;
  t.file = &PRODUCTS;
  t.openFlag = &PRODUCTS_OPEN;
  t.fileName = "PRODUCTS";
  t.alsoOpen = {TableFile{&VENDORS, &VENDORS_OPEN, "VENDORS"}};
  t.browseKey = "PRO:VENCARY";
  t.listField = "PRO:DISTRIBUTOR";
  t.cacheFactor = 0.25;
  t.screen = prodcarryScreen();
  t.rows = kRows;
  t.barRow = kBarRow;
  t.barCol = kBarCol;
  t.barWidth = kBarWidth;
  t.listAttr = kFace;
  t.locatorWidth = 0;
  t.indicators = false;
  t.fillEntry = [](PageEntry& e) {
    static const rt::Picture cost = *rt::Picture::parse("@n$,9.2b");
    e.data.assign(Count, std::string());
    e.data[Item] = PRODUCTS.text("PRO:ITEM");
    e.data[Desc] = PRODUCTS.text("PRO:DESC");
    e.data[Cost] = cost.show(PRODUCTS.number("PRO:PURCHASE"));
    e.data[Distributor] = PRODUCTS.text("PRO:DISTRIBUTOR");
  };
  t.drawRow = drawProduct;
  t.filter = carriedByVendor;
  // No form: Ins, Enter, F10, Del, Ctrl-C and Ctrl-M change nothing.
  t.form = nullptr;
  // Entered as a select-mode table, so the list opens around a place in the key, but with
  // the caller's ACTION back at every cycle, so Enter never picks.
  t.selectEntry = true;
  // The place is the vendor's own products: no current record and the vendor's name in
  // the key, so the first page holds the vendor's first products in key order.
  t.onEntry = [](BrowseTable&) {
    PRODUCTS.get(0);
    PRODUCTS.setText("PRO:DISTRIBUTOR", VENDORS.text("VEN:NAME"));
    return true;
  };
  t.at = tableLocations("VEND02", {355, 364, 459, 463, 466, 480, 488, 492, 495, 542, 547, 641, 650});
  return t;
}

void PRODCARRY() {
  BrowseTable table(prodcarryTable());
  table.run();
}

}  // namespace vend
