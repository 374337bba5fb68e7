// Windows: placement, the stack saving and restoring what lies under, drawing declared
// contents, and the plain screen operations (SHOW, BLANK, SCROLL, READ, COLOR, DISPLAY).
#include <gtest/gtest.h>

#include "runtime/base/memory.h"
#include "support/golden_screen.h"
#include "support/headless_ui.h"

using namespace rt;
using testing_ui::HeadlessUi;

namespace {

struct PlaceCase {
  const char* id;
  const char* what;
  Rect last;
  int rows, cols;
  int row, col;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, FollowsTheRule) {
  const PlaceCase& c = GetParam();
  const Rect r = placeBeside(c.last, c.rows, c.cols);
  EXPECT_EQ(r.row, c.row) << c.what;
  EXPECT_EQ(r.col, c.col) << c.what;
  EXPECT_EQ(r.rows, c.rows);
  EXPECT_EQ(r.cols, c.cols);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlaceCase{
            "FirstWindow", "first window: below row 1, at column 1", {1, 1, 0, 0}, 15, 27, 2, 1},
        PlaceCase{"BesideTheLast", "beside the last window", {2, 1, 15, 27}, 5, 36, 3, 28},
        PlaceCase{"JustFits", "just fits below and right", {1, 1, 1, 40}, 24, 40, 2, 41},
        PlaceCase{
            "EndsOnTheRowAbove", "too low: ends on the row above", {20, 1, 5, 10}, 10, 10, 10, 11},
        PlaceCase{"CentredRows", "fits neither way: centred rows", {5, 1, 3, 3}, 22, 10, 2, 4},
        PlaceCase{"EndsOnItsLeftColumn",
                  "too wide to the right: ends on its left column",
                  {1, 60, 3, 15},
                  3,
                  20,
                  2,
                  41},
        PlaceCase{
            "CentredColumns", "fits neither side: centred columns", {1, 10, 3, 60}, 3, 30, 2, 26},
        PlaceCase{"FullScreen", "full screen after the first", {2, 1, 15, 27}, 25, 80, 1, 1}),
    [](const ::testing::TestParamInfo<PlaceCase>& p) { return std::string(p.param.id); });

class Windows : public HeadlessUi {
 protected:
  // A screen where every cell differs from its neighbours.
  void scribble() {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        screen().at(r, c) = Cell{static_cast<std::uint8_t>('A' + (r * 7 + c) % 26),
                                 static_cast<std::uint8_t>((r + c) % 128)};
  }
};

TEST_F(Windows, UnplacedWindowsFollowTheLastOneOpened) {
  WindowDef menu{.rows = 15, .cols = 27, .attr = 0x1F};
  OpenWindow m(menu);
  EXPECT_EQ(ui().window(), (Rect{2, 1, 15, 27}));
  WindowDef box{.rows = 5, .cols = 36, .attr = 0x17};
  {
    OpenWindow b(box);
    EXPECT_EQ(ui().window(), (Rect{3, 28, 5, 36}));
  }
  // A positioned window is the area the next one is placed beside.
  WindowDef line{.rows = 1, .cols = 80, .row = 25, .col = 1, .attr = 0x70};
  OpenWindow l(line);
  EXPECT_EQ(ui().lastArea(), (Rect{25, 1, 1, 80}));
  OpenWindow b2(box);
  // Below row 25 there is no room: it ends on row 24. It fits neither right of column 80
  // nor ending on column 1: it is centred.
  EXPECT_EQ(ui().window(), (Rect{20, 23, 5, 36}));
}

TEST_F(Windows, CloseRestoresExactlyWhatWasUnder) {
  scribble();
  const Screen before = screen();
  const std::int64_t heldBefore = memory::held();

  WindowDef a{.rows = 10, .cols = 30, .row = 3, .col = 5, .attr = 0x1F};
  a.texts = {{2, 2, "window A"}};
  WindowDef b{.rows = 6, .cols = 20, .row = 8, .col = 20, .attr = 0x4E};
  b.texts = {{1, 1, "window B"}};

  const int idA = ui().open(a);
  EXPECT_EQ(memory::held() - heldBefore, 10 * 30 * 2);
  EXPECT_EQ(at(4, 6, 8), "window A");
  EXPECT_EQ(screen().at(4, 6).attr, 0x1F);
  const Screen withA = screen();
  ui().open(b);
  EXPECT_EQ(at(8, 20, 8), "window B");
  EXPECT_EQ(ui().depth(), 2);
  ui().close();
  EXPECT_TRUE(screen() == withA) << dumpScreen();
  ui().open(b);
  // Closing A closes B above it too, and everything comes back.
  ui().close(idA);
  EXPECT_EQ(ui().depth(), 0);
  EXPECT_TRUE(screen() == before) << dumpScreen();
  EXPECT_EQ(memory::held(), heldBefore);
  ui().close(idA);  // no longer open: nothing happens
  EXPECT_TRUE(screen() == before);
}

TEST_F(Windows, ScopeGuardClosesWhenTheOpenerReturns) {
  scribble();
  const Screen before = screen();
  auto procedure = [] {
    WindowDef d{.rows = 25, .cols = 80, .row = 1, .col = 1, .attr = 0x07};
    OpenWindow w(d);
    throw std::runtime_error("leaves early");
  };
  EXPECT_THROW(procedure(), std::runtime_error);
  EXPECT_EQ(ui().depth(), 0);
  EXPECT_TRUE(screen() == before);
}

TEST_F(Windows, DrawsAreasBoxesTextsAndSeeThroughCells) {
  scribble();
  WindowDef d{.rows = 7, .cols = 38, .row = 19, .col = 23, .attr = 0x30};
  d.areas = {Area::paint(2, 2, 1, 25, 0x4F), Area::shadow(7, 3, 1, 34),
             Area::shadow(2, 37, 6, 2),      Area::through(1, 37, 1, 2),
             Area::through(7, 1, 1, 2),      Area::fill(5, 2, 1, 3, 0x13, 0xDF)};
  d.boxes = {Box{1, 1, 6, 36, Box::Line::Double, std::nullopt}};
  d.texts = {{2, 5, "Vendor"}, {3, 13, "Save?", Attr{0xBF}}, {4, 2, boxRun(0xCC, 0xCD, 3, 0xB9)}};
  ui().open(d);
  // Texts without a colour take the colour painted under them; the double frame and its
  // tee row; a fill area sets characters and colour; under the shadow the scribbled
  // characters stay, in the shadow colour; see-through cells are untouched; the rest is
  // blank in the window colour.
  testing_golden::expectScreen(screen(), "", Rect{19, 23, 7, 38});
}

TEST_F(Windows, RepeatGroupsAndBoxKinds) {
  WindowDef d{.rows = 10, .cols = 20, .row = 1, .col = 1, .attr = 0x07};
  d.repeats = {Repeat{3, 2, {{1, 1, "row"}}, {Area::paint(1, 5, 1, 3, 0x70)}}};
  d.boxes = {Box{7, 1, 3, 5, Box::Line::DoubleSide, Attr{0x1F}},
             Box{7, 10, 3, 5, Box::Line::Single, std::nullopt}};
  ui().open(d);
  // "row" on rows 1, 3 and 5 with its painted cells, blank rows between; a box of double
  // sides in its own colour and a single box in the window's.
  testing_golden::expectScreen(screen(), "", Rect{1, 1, 10, 20});
}

TEST_F(Windows, ShowBlankReadAndColourWorkInsideTheWindow) {
  WindowDef d{.rows = 5, .cols = 10, .row = 10, .col = 20, .attr = 0x1F};
  ui().open(d);
  ui().show(2, 3, "abc");
  EXPECT_EQ(at(11, 22, 3), "abc");
  EXPECT_EQ(screen().at(11, 22).attr, 0x1F);
  EXPECT_EQ(ui().read(2, 3, 3), "abc");
  // Clipped at the window's edge.
  ui().show(1, 8, "12345");
  EXPECT_EQ(at(10, 27, 5), "123  ");
  EXPECT_EQ(ui().read(1, 8, 5), "123");

  ui().color(15, 5);
  EXPECT_EQ(ui().currentColor(), Attr{0x5F});
  ui().show(3, 1, "x");
  EXPECT_EQ(screen().at(12, 20).attr, 0x5F);
  ui().color(31, 4);  // blinking bright white on red
  EXPECT_EQ(ui().currentColor(), Attr{0xCF});
  ui().color();
  ui().show(3, 2, "y");
  EXPECT_EQ(screen().at(12, 21).attr, 0x1F);

  ui().blank(2, 3, 1, 2);
  EXPECT_EQ(ui().read(2, 3, 3), "  c");
  ui().blank();
  EXPECT_EQ(ui().read(1, 1, 10), std::string(10, ' '));
  // Screen coordinates, whatever window is on top.
  ui().showScreen(25, 68, " 412K Free ", 0x5F);
  EXPECT_EQ(at(25, 68, 11), " 412K Free ");
  EXPECT_EQ(screen().at(25, 78).attr, 0x5F);
}

TEST_F(Windows, ScrollMovesRowsWithTheirColours) {
  WindowDef d{.rows = 6, .cols = 10, .row = 1, .col = 1, .attr = 0x07};
  ui().open(d);
  for (int r = 1; r <= 4; ++r)
    ui().show(r + 1, 2, std::string(3, static_cast<char>('0' + r)), 0x30 + r);
  ui().show(1, 2, "top");
  ui().scroll(2, 2, 4, 3, 1);  // up one
  EXPECT_EQ(ui().read(2, 2, 3), "222");
  EXPECT_EQ(screen().at(2, 2).attr, 0x32);
  EXPECT_EQ(ui().read(4, 2, 3), "444");
  EXPECT_EQ(ui().read(5, 2, 3), "   ");
  EXPECT_EQ(ui().read(1, 2, 3), "top");  // outside the area: untouched
  ui().scroll(2, 2, 4, 3, -2);           // down two
  EXPECT_EQ(ui().read(2, 2, 3), "   ");
  EXPECT_EQ(ui().read(3, 2, 3), "   ");
  EXPECT_EQ(ui().read(4, 2, 3), "222");
  EXPECT_EQ(ui().read(5, 2, 3), "333");
  EXPECT_EQ(screen().at(5, 2).attr, 0x33);
}

TEST_F(Windows, DisplayAndEraseFields) {
  std::string message = "Hello";
  double limit = 1234.5;
  std::string name = "ACME";
  WindowDef d{.rows = 3, .cols = 80, .row = 23, .col = 1, .attr = 0x70};
  d.displays = {Display{1, 1, "@s10", message, std::nullopt},
                Display{2, 1, "@n$,11.2b", limit, Attr{0x1E}}};
  d.fields = {entry(3, 1, "@s8", name)};
  ui().open(d);
  testing_golden::expectScreen(screen(), "opened", Rect{23, 1, 3, 80});

  message = "Changed";
  name = "OTHER";
  EXPECT_EQ(at(23, 1, 7), "Hello  ");  // nothing shows before DISPLAY
  ui().color(0, 7);
  ui().display();
  ui().color();
  testing_golden::expectScreen(screen(), "displayed", Rect{23, 1, 3, 80});

  ui().erase();
  EXPECT_EQ(message, "");
  EXPECT_EQ(limit, 0.0);
  EXPECT_EQ(name, "");
  testing_golden::expectScreen(screen(), "erased", Rect{23, 1, 3, 80});
}

TEST_F(Windows, BadPictureIsRefusedAtOpenWithItsToken) {
  std::string v;
  WindowDef d{.rows = 3, .cols = 10};
  d.fields = {entry(1, 1, "@q9", v)};
  try {
    ui().open(d);
    FAIL() << "opened";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("@q9"), std::string::npos);
  }
  EXPECT_EQ(ui().depth(), 0);
}

}  // namespace

namespace {

TEST_F(Windows, CloseGivesTheOpenerItsCursorBack) {
  const int outer = ui().open(WindowDef{.rows = 10, .cols = 40, .row = 3, .col = 5});
  ui().hideCursor();
  const int inner = ui().open(WindowDef{.rows = 5, .cols = 20, .row = 6, .col = 10});
  ui().setCursor(2, 3);  // a locator's cursor inside the inner window
  EXPECT_EQ(screen().cursorRow(), 7);
  ui().close(inner);
  EXPECT_FALSE(screen().cursorVisible());
  ui().setCursor(1, 1);
  ui().open(WindowDef{.rows = 5, .cols = 20, .row = 6, .col = 10});
  ui().hideCursor();
  ui().close();
  EXPECT_EQ(screen().cursorRow(), 3);
  EXPECT_EQ(screen().cursorCol(), 5);
  ui().close(outer);
}

}  // namespace
