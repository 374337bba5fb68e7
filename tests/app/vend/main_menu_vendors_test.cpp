// The main menu's "Update Vendors": the vendor table over the menu and back to it.
#include <gtest/gtest.h>

#include "app/vend/apmenu.h"
#include "data/files.h"
#include "runtime/files/errors.h"
#include "support/browse_fixture.h"
#include "vendors/vendor_table.h"

namespace {

using testing_browse::BrowseTest;
using testing_browse::rowsFrom;

TEST_F(BrowseTest, UpdateVendorsOnTheMainMenuShowsTheTableAndEscReturnsToTheMenu) {
  testing_browse::writeNumbered(3);
  vend::restoreMainMenuItems();
  // The script holds one key, so APMENU runs out of keys with the table still up and leaves by
  // ScriptEnded. The table is therefore still there to check, and closeFiles and reset must follow
  // before the next run.
  keys("Enter");
  EXPECT_THROW(vend::APMENU(), rt::ScriptEnded);
  EXPECT_EQ(codes(), rowsFrom(0, 3));
  EXPECT_EQ(shown().text(3, 26, 28), "  Vendor Maintenance Table  ");
  closeFiles();
  ui().reset();
  // A run without keys gives the bare menu that the Esc run must match.
  const rt::Screen menuOnly = [&] {
    keys("");
    EXPECT_THROW(vend::APMENU(), rt::ScriptEnded);
    return shown();
  }();
  ui().reset();
  keys("Enter Esc");
  EXPECT_THROW(vend::APMENU(), rt::ScriptEnded);
  EXPECT_EQ(shown(), menuOnly) << screenDump();
  EXPECT_EQ(ui().depth(), 0);
  EXPECT_FALSE(vend::VENDORS.isOpen());
}

}  // namespace
