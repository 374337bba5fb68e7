// The declarations the screens are built from: field handles, table and form descriptors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "browse/form.h"
#include "data/files.h"
#include "printer/prnctl.h"
#include "printer/setup.h"
#include "products/prodcarry.h"
#include "reports/reportmenu.h"
#include "tagging/taglists.h"
#include "terms/terms.h"
#include "vendors/vendor_form.h"
#include "vendors/vendor_table.h"

namespace {

namespace fs = std::filesystem;

TEST(FieldHandles, NameTheDeclaredFieldsInPlace) {
  for (const rt::FieldRef& f :
       {vend::ven::CODE, vend::ven::NAME, vend::ven::ZIP, vend::ven::DATE, vend::ven::COUNT}) {
    const rt::FieldDecl* d = vend::files::vendors().field(f.name);
    ASSERT_NE(d, nullptr) << f.name;
    EXPECT_EQ(d->offset, f.offset) << f.name;
    EXPECT_EQ(d->length, f.length) << f.name;
  }
  // The code strings of a printer record: code k at 36 + (k - 1) * 30.
  for (std::size_t k = 1; k <= vend::pc::codes.size(); ++k)
    EXPECT_EQ(vend::pc::codes[k - 1].offset, 36 + (k - 1) * 30) << k;
  vend::VENDORS.setText(vend::ven::NAME, "Acme");
  EXPECT_EQ(vend::VENDORS.text("VEN:NAME"), vend::VENDORS.text(vend::ven::NAME));
}

TEST(FieldHandles, AFieldThatIsNotDeclaredIsAProgrammingError) {
  EXPECT_THROW(vend::VENDORS.text("VEN:NAEM"), std::invalid_argument);
  EXPECT_THROW(vend::VENDORS.setNumber("VEN:LIMT", 1), std::invalid_argument);
  // Another file's handle.
  EXPECT_THROW(vend::VENDORS.text(vend::net::CODE), std::invalid_argument);
  EXPECT_THROW(vend::NETCODE.setText(vend::ven::CODE, "X"), std::invalid_argument);
}

// Every table and form descriptor the program ships, by the name of the function that makes
// it; each tag list is a descriptor of its own over the one function.
struct Shipped {
  const char* maker;
  const char* what;
  std::function<void()> build;
};
std::vector<Shipped> shippedDescriptors() {
  static vend::TagListState state;
  return {
      {"vendorTable", "the vendor table", [] { vend::BrowseTable{vend::vendorTable()}; }},
      {"termsTable", "the terms table", [] { vend::BrowseTable{vend::termsTable()}; }},
      {"prodcarryTable", "the products carried", [] { vend::BrowseTable{vend::prodcarryTable()}; }},
      {"printerTable", "the printer table", [] { vend::BrowseTable{vend::printerTable()}; }},
      {"tagListTable", "the vendor list's tag list",
       [] { vend::BrowseTable{vend::tagListTable(vend::vendorTagList(), state)}; }},
      {"tagListTable", "the mailing labels' tag list",
       [] { vend::BrowseTable{vend::tagListTable(vend::labelTagList(), state)}; }},
      {"vendorFormDef", "the vendor form", [] { vend::UpdateForm{vend::vendorFormDef()}; }},
      {"netupDef", "the terms form", [] { vend::UpdateForm{vend::netupDef()}; }},
      {"printerForm", "the printer setup form", [] { vend::UpdateForm{vend::printerForm()}; }},
  };
}

TEST(Descriptors, EveryShippedTableAndFormIsWellFormed) {
  for (const Shipped& d : shippedDescriptors()) EXPECT_NO_THROW(d.build()) << d.what;
}

// A descriptor added to the program without a place in the list above would go unchecked:
// every function of the sources that makes a TableDef or a FormDef is in it.
TEST(Descriptors, TheWellFormedCheckKnowsEveryDescriptorOfTheSources) {
  std::set<std::string> listed;
  for (const Shipped& d : shippedDescriptors()) listed.insert(d.maker);
  const std::regex maker(R"(^(TableDef|FormDef) (\w+)\()");
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(VEND_SOURCE_DIR) / "src")) {
    if (e.path().extension() != ".cpp") continue;
    std::ifstream in(e.path());
    std::smatch m;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, m, maker)) found.insert(m[2]);
  }
  EXPECT_FALSE(found.empty()) << "no descriptor found in the sources";
  EXPECT_EQ(found, listed);
}

TEST(Descriptors, AFormWhoseStopsDoNotMatchItsFieldsIsRefused) {
  struct Case {
    const char* what;
    void (*spoil)(vend::FormDef&);
  };
  const Case cases[] = {
      {"start on an entry", [](vend::FormDef& f) { f.startStop = vend::netstop::Code; }},
      {"save on the prompt", [](vend::FormDef& f) { f.saveStop = vend::netstop::Prompt; }},
      {"prompt on an entry", [](vend::FormDef& f) { f.promptStop = vend::netstop::Days; }},
      {"duplicate on a stop", [](vend::FormDef& f) { f.duplicateStop = vend::netstop::Save; }},
      {"a field taken away",
       [](vend::FormDef& f) { f.screen.fields.erase(f.screen.fields.begin() + 1); }},
      {"navigation past the end",
       [](vend::FormDef& f) {
         f.nextStop = {{2, 99}};
       }},
  };
  for (const Case& c : cases) {
    vend::FormDef f = vend::netupDef();
    c.spoil(f);
    EXPECT_THROW(vend::UpdateForm{f}, std::invalid_argument) << c.what;
  }
}

}  // namespace
