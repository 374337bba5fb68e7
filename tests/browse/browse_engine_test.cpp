// The browse engine as the other tables use it: a filter that leaves records out of the
// page, rows drawn from what the page entry keeps, no locator and no arrows, no update
// form, the select-mode start, and extra keys that mark a row and move the bar down.
#include <gtest/gtest.h>

#include <set>

#include "browse/table.h"
#include "data/files.h"
#include "data/settings.h"
#include "frame/globals.h"
#include "support/browse_fixture.h"

namespace {

using testing_browse::BrowseTest;
using testing_browse::codeOf;

constexpr int kRows = 5;

// A window of 12 x 40 at screen row 5, column 10: the list on window rows 3 to 7, the bar
// over columns 2 to 39. A row shows a mark at column 3, the code at 5 and the name at 15.
struct Filtered {
  std::set<std::int32_t> marked;
  int formCalls = 0;

  vend::TableDef def() {
    vend::TableDef t;
    t.file = &vend::VENDORS;
    t.openFlag = &vend::VENDORS_OPEN;
    t.fileName = "VENDORS";
    t.browseKey = "VEN:VEND_KEY";
    t.listField = vend::ven::CODE;
    t.screen.rows = 12;
    t.screen.cols = 40;
    t.screen.row = 5;
    t.screen.col = 10;
    t.screen.attr = 0x0E;
    t.screen.areas = {rt::Area::fill(3, 2, kRows, 38, 0x70)};
    t.screen.fields = vend::listStops(1, 1, 3, 2, kRows, 38, 0x1F);
    t.filter = [] { return vend::VENDORS.text(vend::ven::NAME).rfind("Keep", 0) == 0; };
    t.fillEntry = [this](vend::PageEntry& e) {
      e.data = {marked.count(e.position) ? "\xFB" : " ",
                vend::VENDORS.text(vend::ven::NAME).substr(0, 20)};
    };
    t.drawRow = [](const vend::PageEntry& e, int row) {
      rt::ui().show(2 + row, 3, e.data[0], 0x70);
      rt::ui().show(2 + row, 5, e.key, 0x70);
      rt::ui().show(2 + row, 15, e.data[1], 0x70);
    };
    t.onListKey = [this](vend::BrowseTable& table, rt::KeyCode k) {
      if (k != rt::key::ctrl('T')) return false;
      if (table.loadHighlighted() != vend::BrowseTable::Load::Loaded) return true;
      marked.insert(vend::VENDORS.pointer());
      table.refillRow("TEST/1");
      table.moveDown();
      return true;
    };
    t.at = vend::tableLocations("TEST", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    return t;
  }
};

// 30 vendors; the names of the odd ones start with "Keep", the others with "Skip".
std::vector<testing_browse::Vendor> halfKept() {
  std::vector<testing_browse::Vendor> v;
  for (int i = 0; i < 30; ++i)
    v.push_back({codeOf(i), (i % 2 ? "Keep " : "Skip ") + std::to_string(i)});
  return v;
}

class BrowseEngine : public BrowseTest {
 protected:
  bool runTable(vend::TableDef def, const std::string& script) {
    keys(script);
    try {
      vend::BrowseTable table(std::move(def));
      table.run();
    } catch (const rt::ScriptEnded&) {
      return false;
    }
    return true;
  }
  // The codes on the list rows (window rows 3 to 7: screen rows 7 to 11, column 14).
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < kRows; ++r) out.push_back(shown().text(7 + r, 14, 8));
    return out;
  }
  std::vector<std::string> kept(std::initializer_list<int> idx) const {
    std::vector<std::string> out;
    for (int i : idx) out.push_back(i < 0 ? std::string(8, ' ') : codeOf(i));
    return out;
  }
  int barRow() const {
    for (int r = 0; r < kRows; ++r)
      if (shown().at(7 + r, 11).attr == 0x1F) return r + 1;
    return 0;
  }
  Filtered t;
};

TEST_F(BrowseEngine, AFilterLeavesRecordsOutOfEveryFillAndScroll) {
  testing_browse::writeVendors(halfKept());
  runTable(t.def(), "");
  EXPECT_EQ(rows(), kept({1, 3, 5, 7, 9})) << screenDump();
  EXPECT_EQ(shown().text(7, 24, 6), "Keep 1");
  closeFiles();
  runTable(t.def(), "End Down Down");
  EXPECT_EQ(rows(), kept({5, 7, 9, 11, 13}));
  EXPECT_EQ(barRow(), 5);
  closeFiles();
  runTable(t.def(), "Ctrl-PgDn");
  EXPECT_EQ(rows(), kept({21, 23, 25, 27, 29}));
  closeFiles();
  runTable(t.def(), "Ctrl-PgDn PgUp");
  EXPECT_EQ(rows(), kept({11, 13, 15, 17, 19}));
  closeFiles();
  runTable(t.def(), "Ctrl-PgDn Home Up Up");
  EXPECT_EQ(rows(), kept({17, 19, 21, 23, 25}));
}

TEST_F(BrowseEngine, WithoutALocatorTypingMovesNothingAndWithoutAFormNothingChanges) {
  testing_browse::writeVendors(halfKept());
  runTable(t.def(), "PgDn 'V0000001' Ins Enter Del Ctrl-C Ctrl-M");
  EXPECT_EQ(rows(), kept({11, 13, 15, 17, 19}));
  EXPECT_EQ(barRow(), 1);
  EXPECT_EQ(vend::VENDORS.records(), 30);
}

TEST_F(BrowseEngine, ATableWithNothingToShowAndNoFormReturnsAtOnce) {
  std::vector<testing_browse::Vendor> none;
  for (int i = 0; i < 5; ++i) none.push_back({codeOf(i), "Skip"});
  testing_browse::writeVendors(none);
  vend::ACTION = 2;
  auto def = t.def();
  def.selectEntry = true;
  EXPECT_TRUE(runTable(def, "Down"));
  EXPECT_EQ(backend.stepsLeft(), 1u);
  EXPECT_EQ(vend::ACTION, 2);
  EXPECT_EQ(ui().depth(), 0);
}

TEST_F(BrowseEngine, SelectEntryStartsAroundTheRecordTheBufferNames) {
  testing_browse::writeVendors(halfKept());
  auto def = t.def();
  def.selectEntry = true;
  def.onEntry = [](vend::BrowseTable&) {
    // What the caller left in the buffer, the file opened afresh (no current record).
    vend::VENDORS.setText(vend::ven::CODE, codeOf(17));
    return true;
  };
  vend::ACTION = 1;
  runTable(def, "Enter");  // Enter does not pick: the caller's ACTION is not 4
  // Three records before it, counted in the file, then the page filled with the kept ones.
  EXPECT_EQ(rows(), kept({15, 17, 19, 21, 23}));
  EXPECT_EQ(barRow(), 2);
  EXPECT_EQ(vend::ACTION, 1);
}

TEST_F(BrowseEngine, AnExtraKeyRedrawsItsRowFromTheEntryAndMovesDown) {
  testing_browse::writeVendors(halfKept());
  runTable(t.def(), "Down Ctrl-T");
  EXPECT_EQ(shown().text(7, 12, 3), "  V");
  EXPECT_EQ(shown().text(8, 12, 3), "\xFB V");  // the second row, marked
  EXPECT_EQ(shown().text(9, 12, 3), "  V");
  EXPECT_EQ(barRow(), 3);
  // On the last row the mark is made and the list scrolls by one, the marks moving with
  // their rows.
  closeFiles();
  t.marked.clear();
  runTable(t.def(), "Down Ctrl-T End Ctrl-T");
  EXPECT_EQ(rows(), kept({3, 5, 7, 9, 11}));
  std::string marks;
  for (int r = 7; r <= 11; ++r) marks += shown().text(r, 12, 1);
  EXPECT_EQ(marks, "\xFB  \xFB ");
  EXPECT_EQ(barRow(), 5);
  EXPECT_EQ(t.marked.size(), 2u);
}

}  // namespace
