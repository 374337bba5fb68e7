// The message line, the pause message and the yes/no box.
#include <gtest/gtest.h>

#include <string>

#include "data/settings.h"
#include "frame/globals.h"
#include "frame/idle.h"
#include "frame/messages.h"
#include "support/frame_fixture.h"

using namespace rt;
using testing_frame::FrameTest;

namespace {

using Messages = FrameTest;

// Each row gives text, width, alignment and expected result. Blanks at both ends are dropped
// before the text is placed. When the padding is odd, the extra blank goes to the right: " abc  "
// centred in 8 leaves five blanks, two before and three after. An alignment letter it does not
// know, such as "X", acts as "L", and text longer than the width keeps its first characters.
TEST_F(Messages, AlignText) {
  struct Case { const char* text; int width; const char* align; const char* out; };
  for (const Case c : {Case{"abc", 7, "L", "abc    "}, Case{"  abc ", 7, "L", "abc    "},
                       Case{"abc", 7, "C", "  abc  "}, Case{" abc  ", 8, "C", "  abc   "},
                       Case{"abc  ", 7, "R", "    abc"}, Case{"abc", 7, "X", "abc    "},
                       Case{"abcdefghij", 4, "C", "abcd"}, Case{"", 3, "C", "   "}}) {
    EXPECT_EQ(vend::alignText(c.text, c.width, c.align), c.out) << c.text << "/" << c.align;
  }
}

TEST_F(Messages, MessageLineShowsTheTextAlignedInTheColoursGiven) {
  scribble();
  const Screen before = screen();
  {
    // The inner scope matters: the line closes when this object is destroyed at the brace, and the
    // comparison after it expects the screen back exactly as it was.
    vend::MessageLine line;
    EXPECT_EQ(ui().window(), (Rect{25, 1, 1, 80}));
    vend::SETMESSAGE_("Sharing File: VENDORS");
    // The text has 21 characters, so 59 blanks remain: 29 go before it and 30 after.
    EXPECT_EQ(at(25, 1, 80), std::string(29, ' ') + "Sharing File: VENDORS" + std::string(30, ' '));
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr(screen(), 25, c), 0x70);
    EXPECT_EQ(backend.beeps(), 0);

    vend::SETMESSAGE_("  Left", "L", 1, 31, 4);
    EXPECT_EQ(at(25, 1, 80), "Left" + std::string(76, ' '));
    // Foreground 31 is 15 plus 16 for blinking. Background 4 gives 0x40, the colour 15 gives 0x0F
    // and blinking sets 0x80, together 0xCF.
    EXPECT_EQ(attr(screen(), 25, 1), 0xCF);  // bright white on red, blinking
    EXPECT_EQ(attr(screen(), 25, 80), 0xCF);
    EXPECT_EQ(backend.beeps(), 1);
    // The message's colours must not stay behind as the current colour for later output.
    EXPECT_FALSE(ui().currentColor().has_value());

    vend::SETMESSAGE_("Right", "R", 0, 14, 1);
    EXPECT_EQ(at(25, 76, 5), "Right");
    EXPECT_EQ(attr(screen(), 25, 76), 0x1E);
    vend::SETMESSAGE_();
    EXPECT_EQ(at(25, 1, 80), std::string(80, ' '));
  }
  EXPECT_EQ(screen(), before);
}

TEST_F(Messages, PauseMessageWithoutArgumentsShowsAnEmptyLineBeepsOnceAndWaitsForAKey) {
  scribble();
  const Screen before = screen();
  // The second key must stay in the queue: the pause ends on the first one, so the count of keys
  // taken is 1.
  keys("wait:1 'q' 'r'");
  vend::PAUSEMSG_();
  // The line is already closed here, so its look is read from shown(), while screen() serves to
  // check that the old contents are back.
  EXPECT_EQ(text(shown(), 25, 1, 80), std::string(80, ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr(shown(), 25, c), 0x70);
  EXPECT_EQ(backend.beeps(), 1);
  EXPECT_EQ(backend.keysTaken(), 1);
  EXPECT_EQ(screen(), before);  // the line is closed again
  EXPECT_EQ(ui().depth(), 0);
}

TEST_F(Messages, PauseMessageForAWarningThatEndsTheProgram) {
  keys("wait:1 Enter");
  vend::PAUSEMSG_("Invalid sSingleMulti Value: X", vend::MESSAGE_ALIGN, 1, vend::PAUSE_FG,
                  vend::PAUSE_BG);
  // 29 characters leave 51 blanks, 25 of them on the left, so the text starts at column 26.
  EXPECT_EQ(text(shown(), 25, 26, 29), "Invalid sSingleMulti Value: X");
  EXPECT_EQ(attr(shown(), 25, 1), 0xCF);
}

// ---- the yes/no box ------------------------------------------------------------------------

struct BoxCase {
  int length;    // characters of the question
  int width;     // the text width chosen
  // The two items span 10 columns, 5 + 1 + 4, and are centred in the frame. For width 30 the frame
  // has 34 columns, so 12 come before the menu and " Yes " starts at 13.
  int yesCol;    // " Yes " on row 3
};

class YesNoBox : public FrameTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(YesNoBox, WidthGeometryColoursAndShadow) {
  const BoxCase c = GetParam();
  const std::string q(static_cast<std::size_t>(c.length), 'Q');
  // Blanks around the question do not count for the width.
  const std::string asked = "   " + q + "  ";
  EXPECT_EQ(vend::questionWidth(asked), c.width);
  scribble();
  const Screen under = screen();
  keys("wait:1 Enter");
  EXPECT_EQ(vend::PAUSEYN_(asked), "Y");
  const Screen& s = shown();

  const bool wide = c.width == 78;
  // A normal box is the text width plus two borders, two padding columns and two shadow columns:
  // width 30 gives 36 columns, 34 of them frame. At width 78 the borders alone fill the 80
  // columns, so padding and side shadow are dropped.
  const int cols = wide ? 80 : c.width + 6;
  const int frameCols = wide ? 80 : cols - 2;
  // Placed beside the initial area: screen row 2, column 1.
  const int top = 2, left = 1;
  // Both helpers take rows and columns counted from 1 inside the box and turn them into screen
  // positions; below() reads the snapshot taken before the box opened.
  auto cell = [&](int r, int col) { return s.at(top + r - 1, left + col - 1); };
  auto below = [&](int r, int col) { return under.at(top + r - 1, left + col - 1); };

  EXPECT_EQ(text(s, top, left, frameCols), "\xC9" + std::string(frameCols - 2, '\xCD') + "\xBB");
  EXPECT_EQ(text(s, top + 3, left, frameCols), "\xC8" + std::string(frameCols - 2, '\xCD') + "\xBC");
  for (int r = 2; r <= 3; ++r) {
    EXPECT_EQ(cell(r, 1).ch, 0xBA);
    EXPECT_EQ(cell(r, frameCols).ch, 0xBA);
  }
  // The question field and row 3 are left out because they have colours of their own, checked
  // further down.
  for (int r = 1; r <= 4; ++r)
    for (int col = 1; col <= frameCols; ++col)
      if (!(r == 2 && col >= (wide ? 2 : 3) && col < (wide ? 2 : 3) + c.width) && r != 3) {
        EXPECT_EQ(cell(r, col).attr, 0x17) << r << "," << col;
      }

  // The question, centred in the text field on row 2, yellow on blue.
  const int fieldCol = wide ? 2 : 3;
  EXPECT_EQ(text(s, top + 1, left + fieldCol - 1, c.width), vend::alignText(q, c.width, "C"));
  for (int col = fieldCol; col < fieldCol + c.width; ++col) EXPECT_EQ(cell(2, col).attr, 0x1E);

  // The menu: " Yes " highlighted first, " No " six columns on.
  EXPECT_EQ(text(s, top + 2, left + c.yesCol - 1, 5), " Yes ");
  EXPECT_EQ(text(s, top + 2, left + c.yesCol + 5, 4), " No ");
  for (int k = 0; k < 5; ++k) EXPECT_EQ(cell(3, c.yesCol + k).attr, 0x30);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(cell(3, c.yesCol + 6 + k).attr, 0x13);
  for (int col = 1; col <= frameCols; ++col) {
    const bool item = (col >= c.yesCol && col < c.yesCol + 5) ||
                      (col >= c.yesCol + 6 && col < c.yesCol + 10);
    if (!item) {
      EXPECT_EQ(cell(3, col).attr, 0x17) << col;
    }
  }

  // Row 5: shadow from column 3, the characters underneath kept; columns 1 and 2 untouched.
  for (int col = 3; col <= cols; ++col) {
    EXPECT_EQ(cell(5, col).ch, below(5, col).ch) << col;
    EXPECT_EQ(cell(5, col).attr, 0x07) << col;
  }
  EXPECT_EQ(cell(5, 1), below(5, 1));
  EXPECT_EQ(cell(5, 2), below(5, 2));
  if (!wide) {
    // The last two columns: shadow from row 2, untouched on row 1.
    for (int r = 2; r <= 5; ++r)
      for (int col = cols - 1; col <= cols; ++col) {
        EXPECT_EQ(cell(r, col).ch, below(r, col).ch);
        EXPECT_EQ(cell(r, col).attr, 0x07);
      }
    EXPECT_EQ(cell(1, cols - 1), below(1, cols - 1));
    EXPECT_EQ(cell(1, cols), below(1, cols));
    // Nothing beyond the box.
    EXPECT_EQ(s.at(top, left + cols), under.at(top, left + cols));
  }
  // The row under the shadow must be untouched, for the wide box too.
  EXPECT_EQ(s.at(top + 5, left + 3), under.at(top + 5, left + 3));
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_EQ(screen(), under);  // closed when it returns
}

// The lengths sit on both sides of each limit: 30 still fits the narrowest box and 31 moves to 40,
// and likewise at 40 and 60. A blank question takes the smallest width.
INSTANTIATE_TEST_SUITE_P(
    Widths, YesNoBox,
    ::testing::Values(BoxCase{0, 30, 13}, BoxCase{30, 30, 13}, BoxCase{31, 40, 18},
                      BoxCase{40, 40, 18}, BoxCase{41, 60, 28}, BoxCase{60, 60, 28},
                      BoxCase{61, 78, 36}, BoxCase{78, 78, 36}));

// A letter moves the highlight without answering, so 'n' still needs Enter. F10 accepts the
// highlighted item as Enter does, Down moves from Yes to No like Right, and Esc gives neither Y
// nor N, whichever item was highlighted.
TEST_F(Messages, YesNoAnswers) {
  struct Case { const char* keys; const char* initial; const char* answer; };
  for (const Case c : {Case{"Enter", "Y", "Y"}, Case{"Right Enter", "Y", "N"},
                       Case{"Enter", "N", "N"}, Case{"Left Enter", "N", "Y"},
                       Case{"'n' Enter", "Y", "N"}, Case{"Esc", "Y", ""}, Case{"Esc", "N", ""},
                       Case{"F10", "N", "N"}, Case{"Down F10", "Y", "N"},
                       Case{"Enter", "", "Y"}}) {
    ui().reset();
    // A new backend per case holds just that case's keys, so the check for leftover steps proves
    // the box did not return early.
    backend = HeadlessBackend(c.keys);
    EXPECT_EQ(vend::PAUSEYN_("Print another copy?", "C", 0, c.initial), c.answer)
        << c.keys << " from " << c.initial;
    EXPECT_EQ(backend.stepsLeft(), 0u) << c.keys;
    EXPECT_EQ(ui().depth(), 0);
  }
}

TEST_F(Messages, YesNoThroughTheExtraKeys) {
  // Set once, the extra keys hold for the calls below: F2 and Ctrl-Esc leave without an answer,
  // and Ctrl-Enter accepts the highlighted item.
  vend::EXTRAKEYS_(vend::EXTRA_SAVE_KEY, vend::EXTRA_EXIT_KEY, vend::EXTRA_ESC_KEY);
  keys("F2");
  EXPECT_EQ(vend::PAUSEYN_("Delete?"), "");
  keys("Ctrl-Esc");
  EXPECT_EQ(vend::PAUSEYN_("Delete?"), "");
  keys("Right Ctrl-Enter");
  EXPECT_EQ(vend::PAUSEYN_("Delete?"), "N");
  // Other keys do nothing but move the highlight: the box waits on.
  keys("PgDn Ins 'x' Enter");
  EXPECT_EQ(vend::PAUSEYN_("Delete?"), "Y");
}

TEST_F(Messages, YesNoBeepsOnceWhenAskedTo) {
  keys("Enter");
  vend::PAUSEYN_("Delete?");
  // The beep count runs on across both calls, so 0 here and 1 at the end show that the default is
  // silent and that the third argument adds a single beep.
  EXPECT_EQ(backend.beeps(), 0);
  keys("Enter");
  vend::PAUSEYN_("Delete?", "C", 1);
  EXPECT_EQ(backend.beeps(), 1);
}

TEST_F(Messages, YesNoQuestionAlignedLeft) {
  keys("wait:1 Enter");
  vend::PAUSEYN_("  Overwrite the file?", "L");
  // The question has 19 characters without its leading blanks, so the field is 30 wide. It starts
  // at box row 2, column 3, which is screen row 3, column 3.
  EXPECT_EQ(text(shown(), 3, 3, 30), vend::alignText("Overwrite the file?", 30, "L"));
}

}  // namespace
