// The declarations the screens are built from: field handles, table and form descriptors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "browse/form.h"
#include "browse/screens/prodcarry.h"
#include "browse/screens/terms.h"
#include "browse/screens/vendor_form.h"
#include "browse/screens/vendor_table.h"
#include "data/files.h"

namespace {

// A handle carries its own name, offset and length, so each one is looked up by name in the file's
// declaration and must agree with it; a field moved or resized on one side only fails here.
TEST(FieldHandles, NameTheDeclaredFieldsInPlace) {
  for (const rt::FieldRef& f : {vend::ven::CODE, vend::ven::NAME, vend::ven::ZIP, vend::ven::DATE,
                                vend::ven::COUNT}) {
    const rt::FieldDecl* d = vend::files::vendors().field(f.name);
    // Stops the test on an undeclared name, since the next lines read through d.
    ASSERT_NE(d, nullptr) << f.name;
    EXPECT_EQ(d->offset, f.offset) << f.name;
    EXPECT_EQ(d->length, f.length) << f.name;
  }
  // The code strings of a printer record: code k at 36 + (k - 1) * 30.
  for (std::size_t k = 1; k <= vend::pc::codes.size(); ++k)
    EXPECT_EQ(vend::pc::codes[k - 1].offset, 36 + (k - 1) * 30) << k;
  vend::VENDORS.setText(vend::ven::NAME, "Acme");
  // Two reads of the same field are compared with each other, so any padding after "Acme" does not
  // matter.
  EXPECT_EQ(vend::VENDORS.text("VEN:NAME"), vend::VENDORS.text(vend::ven::NAME));
}

TEST(FieldHandles, AFieldThatIsNotDeclaredIsAProgrammingError) {
  EXPECT_THROW(vend::VENDORS.text("VEN:NAEM"), std::invalid_argument);
  EXPECT_THROW(vend::VENDORS.setNumber("VEN:LIMT", 1), std::invalid_argument);
  // Another file's handle.
  EXPECT_THROW(vend::VENDORS.text(vend::net::CODE), std::invalid_argument);
  // The same refusal in the other direction and on a write: a vendor handle used on the NETCODE
  // record.
  EXPECT_THROW(vend::NETCODE.setText(vend::ven::CODE, "X"), std::invalid_argument);
}

// The constructors do the checking, so building a temporary is enough and no table or form is run.
TEST(Descriptors, EveryShippedTableAndFormIsWellFormed) {
  EXPECT_NO_THROW(vend::BrowseTable{vend::vendorTable()});
  EXPECT_NO_THROW(vend::BrowseTable{vend::termsTable()});
  EXPECT_NO_THROW(vend::BrowseTable{vend::prodcarryTable()});
  EXPECT_NO_THROW(vend::UpdateForm{vend::vendorFormDef()});
  EXPECT_NO_THROW(vend::UpdateForm{vend::netupDef()});
}

// Each case spoils one thing in a definition that the test above accepts unspoiled, so a throw
// comes from that change alone.
TEST(Descriptors, AFormWhoseStopsDoNotMatchItsFieldsIsRefused) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything.
    void (*spoil)(vend::FormDef&);
  };
  const Case cases[] = {
      {"start on an entry", [](vend::FormDef& f) { f.startStop = vend::netstop::Code; }},
      {"save on the prompt", [](vend::FormDef& f) { f.saveStop = vend::netstop::Prompt; }},
      {"prompt on an entry", [](vend::FormDef& f) { f.promptStop = vend::netstop::Days; }},
      {"duplicate on a stop", [](vend::FormDef& f) { f.duplicateStop = vend::netstop::Save; }},
      {"a field taken away", [](vend::FormDef& f) { f.screen.fields.erase(f.screen.fields.begin() + 1); }},
      {"navigation past the end", [](vend::FormDef& f) { f.nextStop = {{2, 99}}; }},
  };
  for (const Case& c : cases) {
    // Built anew for each case so that one spoiling does not carry over into the next.
    vend::FormDef f = vend::netupDef();
    c.spoil(f);
    EXPECT_THROW(vend::UpdateForm{f}, std::invalid_argument) << c.what;
  }
}

}  // namespace
