// The products a vendor carries: the window, a vendor without products, more than ten
// products scrolled and paged without ever showing another vendor's, a renamed vendor, and
// the keys that change nothing.
#include <gtest/gtest.h>

#include <cstdio>

#include "data/files.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "products/prodcarry.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"

namespace {

using rt::text::trimRight;
using testing_form::FormTest;
using testing_form::Product;
using vend::VENDORS;

// The window stands at screen row 5, column 10; list rows 6 to 15, the item at column 4.
constexpr int kTop = 4, kLeft = 9;

std::string item(const char* prefix, int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02d", prefix, i);
  return buf;
}

class ProductsCarried : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writeVendors({{"ACME", "Acme Supply"}, {"NONE", "No Products Inc"}});
    // Acme's fourteen products between other vendors' in key order, and one whose
    // distributor differs from Acme's name only in letter case (the key puts it among
    // Acme's, the list leaves it out).
    std::vector<Product> p;
    for (int i = 1; i <= 5; ++i) p.push_back({item("AA", i), "Aaron item", 1, "Aaron Co"});
    for (int i = 1; i <= 14; ++i)
      p.push_back({item("P", i), "Acme item " + std::to_string(i), 1000.0 + i, "Acme Supply"});
    p.push_back({"CASE1", "Other case", 2, "ACME SUPPLY"});
    for (int i = 1; i <= 5; ++i) p.push_back({item("ZZ", i), "Zeta item", 1, "Zeta Ltd"});
    testing_form::writeProducts(p);
    openVendors();
  }
  bool runList(const std::string& script) { return runProc(vend::PRODCARRY, script); }
  static std::vector<std::string> listed(const rt::Screen& s) {
    std::vector<std::string> out;
    for (int r = 6; r <= 15; ++r) out.emplace_back(trimRight(s.text(kTop + r, kLeft + 4, 20)));
    return out;
  }
  static std::vector<std::string> acme(int first, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i) out.push_back(i < count ? item("P", first + i) : "");
    return out;
  }
};

TEST_F(ProductsCarried, TheWindow) {
  loadVendor("ACME");
  EXPECT_FALSE(runList(""));
  // The frame in yellow and its title in light red, the vendor's name, the headings, the
  // rows (separators, item, description and cost) with the bar on the first, and the legend.
  testing_golden::expectScreen(shown());
}

TEST_F(ProductsCarried, AVendorWithoutProductsOpensAndClosesAtOnce) {
  loadVendor("NONE");
  vend::ACTION = 2;
  EXPECT_TRUE(runList(""));  // returned without waiting for a key
  EXPECT_EQ(vend::ACTION, 2);
  EXPECT_EQ(vend::PRODUCTS_OPEN, 0);
}

TEST_F(ProductsCarried, MoreThanTenProductsScrollOnlyWithinTheVendor) {
  loadVendor("ACME");
  keys("Down Down Down Down Down Down Down Down Down");  // the bar to row 10
  snap();
  keys("Down");  // scrolls: P02 to P11
  snap();
  keys("Down Down Down");  // P05 to P14
  snap();
  keys("Down Down");  // past the vendor's last product: nothing more
  snap();
  keys("PgUp");
  snap();
  keys("Up");  // on the first row of the first page: nothing before
  snap();
  keys("Ctrl-PgDn");
  snap();
  keys("Ctrl-PgUp");
  snap();
  keys("PgDn");
  snap();
  ASSERT_TRUE(runList("Esc"));
  ASSERT_EQ(snaps.size(), 9u);
  const std::vector<std::vector<std::string>> want = {acme(1, 10), acme(2, 10), acme(5, 10),
                                                      acme(5, 10), acme(1, 10), acme(1, 10),
                                                      acme(5, 10), acme(1, 10), acme(5, 10)};
  for (std::size_t i = 0; i < snaps.size(); ++i)
    EXPECT_EQ(listed(snaps[i]), want[i]) << "step " << i << "\n" << dump(snaps[i]);
}

TEST_F(ProductsCarried, ARenamedVendorShowsTheProductsOfTheNewName) {
  loadVendor("ACME");
  VENDORS.setText(vend::ven::NAME, "Zeta Ltd");
  EXPECT_FALSE(runList(""));
  EXPECT_EQ(listed(shown()),
            (std::vector<std::string>{"ZZ01", "ZZ02", "ZZ03", "ZZ04", "ZZ05", "", "", "", "", ""}));
  EXPECT_EQ(text(kTop + 3, kLeft + 3, 8), "Zeta Ltd");
}

TEST_F(ProductsCarried, TheTableKeysChangeNothing) {
  const std::string before = bytesOf(testing_form::dataPath("PRODUCTS.DAT"));
  loadVendor("ACME");
  vend::ACTION = 2;
  keys("Down Ins Enter F10 Del Ctrl-C Ctrl-M");
  snap();
  ASSERT_TRUE(runList("Esc"));
  EXPECT_EQ(vend::ACTION, 2);
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(listed(snaps[0]), acme(1, 10));
  EXPECT_EQ(bytesOf(testing_form::dataPath("PRODUCTS.DAT")), before);
}

}  // namespace
