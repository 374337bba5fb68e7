// The report menu: its window cell for cell, and its two items leading to the two tag lists.
#include <gtest/gtest.h>

#include "frame/globals.h"
#include "reports/menu/report.h"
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
  const rt::Screen& s = seen();
  SCOPED_TRACE(testing_ui::dump(s));
  // Placed by the screen services: on a fresh screen at row 2, column 1.
  const int r = 1, c = 0;  // the window's row 1 is screen row r + 1
  EXPECT_EQ(s.at(r + 1, c + 1).ch, 0xC9);
  EXPECT_EQ(s.at(r + 1, c + 25).ch, 0xBB);
  EXPECT_EQ(s.at(r + 12, c + 1).ch, 0xC8);
  EXPECT_EQ(s.at(r + 12, c + 25).ch, 0xBC);
  EXPECT_EQ(s.at(r + 1, c + 1).attr, 0x1F);
  for (int row = 2; row <= 11; ++row) {
    EXPECT_EQ(s.at(r + row, c + 1).ch, 0xBA) << row;
    EXPECT_EQ(s.at(r + row, c + 25).ch, 0xBA) << row;
  }
  EXPECT_EQ(s.text(r + 2, c + 5, 15), " Report Choices");
  EXPECT_EQ(s.at(r + 2, c + 2).attr, 0x30);
  EXPECT_EQ(s.at(r + 2, c + 24).attr, 0x30);
  EXPECT_EQ(s.text(r + 5, c + 7, 11), "Vendor List");
  EXPECT_EQ(s.at(r + 5, c + 7).attr, 0x70);  // highlighted
  EXPECT_EQ(s.text(r + 7, c + 6, 14), "Mailing Labels");
  EXPECT_EQ(s.at(r + 7, c + 6).attr, 0x1F);
  EXPECT_EQ(s.at(r + 4, c + 10).attr, 0x13);
  for (int col = 2; col <= 24; ++col) EXPECT_EQ(s.at(r + 10, c + col).ch, 0xC4) << col;
  EXPECT_EQ(s.at(r + 11, c + 3).ch, 0x18);
  EXPECT_EQ(s.at(r + 11, c + 23).ch, 0x19);
  EXPECT_EQ(s.text(r + 11, c + 5, 17), " Enter to Select ");
  EXPECT_EQ(s.at(r + 11, c + 5).attr, 0x30);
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
