#include "products/prodcarry.h"

#include <string>

#include "data/files.h"
#include "frame/palette.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

using namespace palette;
constexpr rt::Attr kWindow = on(Yellow, Black);
constexpr rt::Attr kTitle = on(LightRed, Black);
constexpr rt::Attr kLabel = on(Red, LightGrey);
constexpr rt::Attr kBar = on(White, Blue);

constexpr int kFirstRow = 6;  // list rows 6 to 15
constexpr std::size_t kNameLength = ven::NAME.length;

rt::Var vendorName() {
  return rt::Var::text([] { return VENDORS.text(ven::NAME); }, [](std::string_view) {});
}

// A product belongs to the vendor when its distributor is the vendor's name, all 35
// characters of it.
bool carriedByVendor() {
  std::string name = VENDORS.text(ven::NAME);
  std::string distributor = PRODUCTS.text(pro::DISTRIBUTOR);
  name.resize(kNameLength, ' ');
  distributor.resize(kNameLength, ' ');
  return name == distributor;
}

// Page entry data: item, description, cost as shown.
enum Data : std::size_t { Item, Desc, Cost, Distributor, Count };

void drawProduct(const PageEntry& e, int row) {
  rt::Ui& ui = rt::ui();
  const int r = kFirstRow + row - 1;
  const std::string bar = "\xB3";
  for (int c : {2, 25, 52, 64}) ui.show(r, c, bar, Face);
  if (e.data.size() < Count) return;
  ui.show(r, 4, e.data[Item], Face);
  ui.show(r, 27, e.data[Desc], Face);
  ui.show(r, 54, e.data[Cost], Face);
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
  d.areas = {rt::Area::fill(2, 2, 16, 63, Face)};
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
  d.displays = {{3, 3, "@s35", vendorName(), Face}};
  // The list: rows 6 to 15, the bar over columns 2 to 64.
  d.fields = listStops(3, 3, kFirstRow, 2, 10, 63, kBar);
  return d;
}

TableDef prodcarryTable() {
  return TableDef{
      .file = &PRODUCTS,
      .openFlag = &PRODUCTS_OPEN,
      .fileName = "PRODUCTS",
      .alsoOpen = {TableFile{&VENDORS, &VENDORS_OPEN, "VENDORS"}},
      .browseKey = "PRO:VENCARY",
      .listField = pro::DISTRIBUTOR,
      .cacheFactor = 0.25,
      .screen = prodcarryScreen(),
      .listAttr = Face,
      .locatorWidth = 0,
      .indicators = false,
      .fillEntry =
          [](PageEntry& e) {
            static const rt::Picture cost = *rt::Picture::parse("@n$,9.2b");
            e.data.assign(Count, std::string());
            e.data[Item] = PRODUCTS.text(pro::ITEM);
            e.data[Desc] = PRODUCTS.text(pro::DESC);
            e.data[Cost] = cost.show(PRODUCTS.number(pro::PURCHASE));
            e.data[Distributor] = PRODUCTS.text(pro::DISTRIBUTOR);
          },
      .drawRow = drawProduct,
      .filter = carriedByVendor,
      // No form: Ins, Enter, F10, Del, Ctrl-C and Ctrl-M change nothing.
      .form = nullptr,
      // Entered as a select-mode table, so the list opens around a place in the key, but
      // with the caller's ACTION back at every cycle, so Enter never picks.
      .selectEntry = true,
      .at = tableLocations("VEND02", {.scrollForward = 355,
                                      .scrollBack = 364,
                                      .fillNext = 459,
                                      .fillAppend = 463,
                                      .fillDropFirst = 466,
                                      .firstEntry = 480,
                                      .fillPrevious = 488,
                                      .fillInsert = 492,
                                      .fillDropLast = 495,
                                      .loadRecord = 542,
                                      .loadEntry = 547,
                                      .firstRecord = 641,
                                      .lastRecord = 650}),
      // The place is the vendor's own products: no current record and the vendor's name in
      // the key, so the first page holds the vendor's first products in key order.
      .onEntry =
          [](BrowseTable&) {
            PRODUCTS.get(0);
            PRODUCTS.setText(pro::DISTRIBUTOR, VENDORS.text(ven::NAME));
            return true;
          },
  };
}

void PRODCARRY() {
  BrowseTable table(prodcarryTable());
  table.run();
}

}  // namespace vend
