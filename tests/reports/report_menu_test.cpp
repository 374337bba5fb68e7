// The report menu: its window cell for cell, and its two items leading to the two tag lists.
#include <gtest/gtest.h>

#include "frame/globals.h"
#include "reports/reportmenu.h"
#include "support/golden_screen.h"
#include "support/report_fixture.h"

namespace {

using testing_reports::ReportTest;
using testing_reports::Vendor;

class ReportMenu : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    writeVendors({Vendor{"A", "ALPHA"}});
  }
  const rt::Screen& seen() const { return backend.shown(); }
};

TEST_F(ReportMenu, TheMenuCellForCell) {
  EXPECT_FALSE(run(vend::REPORT, ""));
  // Placed by the screen services: on a fresh screen at row 2, column 1. The frame, the
  // title in black on cyan, the two items with "Vendor List" highlighted, the line above
  // the legend and the legend with its arrows.
  testing_golden::expectScreen(seen());
}

TEST_F(ReportMenu, TheItemsLeadToTheTagLists) {
  EXPECT_FALSE(run(vend::REPORT, "Enter"));
  EXPECT_EQ(seen().text(3, 28, 22), "  Vendor List Module  ");
  closeFiles();
  rt::ui().reset();
  EXPECT_FALSE(run(vend::REPORT, "Down Enter"));
  EXPECT_EQ(seen().text(3, 28, 22), " Mailing Label Module ");
  closeFiles();
  rt::ui().reset();
  // Esc on a list comes back to the menu, Esc there leaves it.
  EXPECT_TRUE(run(vend::REPORT, "Enter Esc Esc"));
  EXPECT_EQ(rt::ui().depth(), 0);
}

}  // namespace
