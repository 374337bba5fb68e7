// The message line, the pause message and the yes/no box.
#include <gtest/gtest.h>

#include <string>

#include "data/settings.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "idle/idle.h"
#include "support/frame_fixture.h"
#include "support/golden_screen.h"

using namespace rt;
using testing_frame::FrameTest;

namespace {

using Messages = FrameTest;

TEST_F(Messages, AlignText) {
  struct Case {
    const char* text;
    int width;
    const char* align;
    const char* out;
  };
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
    vend::MessageLine line;
    EXPECT_EQ(ui().window(), (Rect{25, 1, 1, 80}));
    vend::SETMESSAGE_("Sharing File: VENDORS");
    testing_golden::expectScreen(screen(), "centred", Rect{25, 1, 1, 80});
    EXPECT_EQ(backend.beeps(), 0);

    vend::SETMESSAGE_("  Left", "L", 1, 31, 4);
    // Bright white on red, blinking.
    testing_golden::expectScreen(screen(), "left", Rect{25, 1, 1, 80});
    EXPECT_EQ(backend.beeps(), 1);
    EXPECT_FALSE(ui().currentColor().has_value());

    vend::SETMESSAGE_("Right", "R", 0, 14, 1);
    testing_golden::expectScreen(screen(), "right", Rect{25, 1, 1, 80});
    vend::SETMESSAGE_();
    testing_golden::expectScreen(screen(), "empty", Rect{25, 1, 1, 80});
  }
  EXPECT_EQ(screen(), before);
}

TEST_F(Messages, PauseMessageWithoutArgumentsShowsAnEmptyLineBeepsOnceAndWaitsForAKey) {
  scribble();
  const Screen before = screen();
  keys("wait:1 'q' 'r'");
  vend::PAUSEMSG_();
  testing_golden::expectScreen(shown(), "", Rect{25, 1, 1, 80});
  EXPECT_EQ(backend.beeps(), 1);
  EXPECT_EQ(backend.keysTaken(), 1);
  EXPECT_EQ(screen(), before);  // the line is closed again
  EXPECT_EQ(ui().depth(), 0);
}

TEST_F(Messages, PauseMessageForAWarningThatEndsTheProgram) {
  keys("wait:1 Enter");
  vend::PAUSEMSG_("Invalid sSingleMulti Value: X", vend::MESSAGE_ALIGN, 1, vend::PAUSE_FG,
                  vend::PAUSE_BG);
  EXPECT_EQ(text(shown(), 25, 26, 29), "Invalid sSingleMulti Value: X");
  EXPECT_EQ(attr(shown(), 25, 1), 0xCF);
}

// ---- the yes/no box ------------------------------------------------------------------------

struct BoxCase {
  int length;  // characters of the question
  int width;   // the text width chosen
  int yesCol;  // " Yes " on row 3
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
  const int cols = wide ? 80 : c.width + 6;
  // Placed beside the initial area: screen row 2, column 1. The double frame (the whole
  // width when wide), the question centred in the text field on row 2 in yellow on blue,
  // " Yes " highlighted and " No " six columns on; the shadow on row 5 from column 3 and in
  // the last two columns from row 2 over the characters underneath; nothing beyond.
  const int top = 2, left = 1;
  testing_golden::expectScreen(s, "", Rect{top, left, 6, wide ? 80 : cols + 1});
  EXPECT_EQ(text(s, top + 2, left + c.yesCol - 1, 10), " Yes   No ");
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_EQ(screen(), under);  // closed when it returns
}

INSTANTIATE_TEST_SUITE_P(Widths, YesNoBox,
                         ::testing::Values(BoxCase{0, 30, 13}, BoxCase{30, 30, 13},
                                           BoxCase{31, 40, 18}, BoxCase{40, 40, 18},
                                           BoxCase{41, 60, 28}, BoxCase{60, 60, 28},
                                           BoxCase{61, 78, 36}, BoxCase{78, 78, 36}));

TEST_F(Messages, YesNoAnswers) {
  struct Case {
    const char* keys;
    const char* initial;
    const char* answer;
  };
  for (const Case c : {Case{"Enter", "Y", "Y"}, Case{"Right Enter", "Y", "N"},
                       Case{"Enter", "N", "N"}, Case{"Left Enter", "N", "Y"},
                       Case{"'n' Enter", "Y", "N"}, Case{"Esc", "Y", ""}, Case{"Esc", "N", ""},
                       Case{"F10", "N", "N"}, Case{"Down F10", "Y", "N"}, Case{"Enter", "", "Y"}}) {
    ui().reset();
    backend = HeadlessBackend(c.keys);
    EXPECT_EQ(vend::PAUSEYN_("Print another copy?", "C", 0, c.initial), c.answer)
        << c.keys << " from " << c.initial;
    EXPECT_EQ(backend.stepsLeft(), 0u) << c.keys;
    EXPECT_EQ(ui().depth(), 0);
  }
}

TEST_F(Messages, YesNoThroughTheExtraKeys) {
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
  EXPECT_EQ(backend.beeps(), 0);
  keys("Enter");
  vend::PAUSEYN_("Delete?", "C", 1);
  EXPECT_EQ(backend.beeps(), 1);
}

TEST_F(Messages, YesNoQuestionAlignedLeft) {
  keys("wait:1 Enter");
  vend::PAUSEYN_("  Overwrite the file?", "L");
  EXPECT_EQ(text(shown(), 3, 3, 30), vend::alignText("Overwrite the file?", 30, "L"));
}

}  // namespace
