#include "data/chkerr.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "data/files.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "support/golden_screen.h"
#include "support/program_dir.h"

namespace {

using testing_files::ProgramDirTest;

long hundredths(int h, int m) { return (h * 3600L + m * 60L) * 100L + 1; }

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The log line as the error log lays it out, built field by field.
std::string logLine(const std::string& date, const std::string& time, int code,
                    const std::string& text, const std::string& location) {
  std::string s = date + time;
  s.push_back(static_cast<char>(code & 0xFF));
  s.push_back(static_cast<char>((code >> 8) & 0xFF));
  s += rt::text::padded(text, 40) + rt::text::padded(location, 15);
  return std::string(rt::text::trimRight(s)) + "\r\n";
}

class ChkerrTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    rt::fixClock(rt::dayNumber(1991, 3, 7), hundredths(9, 5));
    // What the screen held before the box: the box's see-through cells must show it.
    for (int r = 1; r <= rt::kRows; ++r)
      for (int c = 1; c <= rt::kCols; ++c)
        screen().at(r, c) = rt::Cell{static_cast<std::uint8_t>('a' + (r + c) % 26), 0x5A};
  }

  // CHKERR with the code set, a key to end it; the exit code it ended with.
  std::optional<int> fail(int code, const std::string& location) {
    keys("'x'");
    rt::setError(code);
    return endsWith([&] { vend::CHKERR(location); });
  }

  std::string log() const { return bytesOf(dir / "ERROR.LOG"); }
  const rt::Screen& shown() const { return backend.shown(); }
  // A cell of the box, by its place inside the box (row 2, column 18 on the screen).
  const rt::Cell& box(int row, int col) const { return shown().at(row + 1, col + 17); }
  std::string boxText(int row, int col, int count) const {
    return shown().text(row + 1, col + 17, count);
  }
};

TEST_F(ChkerrTest, RecordNotFoundIsLoggedShownAndEndsWithExitCodeOne) {
  EXPECT_EQ(fail(rt::err::RecordNotFound, "VEND11/454"), 1);

  const std::string want = logLine("03/07/91", " 9:05", 35, "RECORD NOT FOUND", "VEND11/454");
  EXPECT_EQ(log(), want);
  ASSERT_EQ(log().size(), 65u + 2u);  // the blanks after the location are not written
  EXPECT_EQ(static_cast<unsigned char>(log()[13]), 35);
  EXPECT_EQ(static_cast<unsigned char>(log()[14]), 0);

  EXPECT_EQ(boxText(17, 9, 30), "RECORD NOT FOUND" + blanks(14));
  EXPECT_EQ(boxText(18, 9, 30), "VEND11/454" + blanks(20));
  EXPECT_EQ(backend.keysTaken(), 1);  // it waited for the key
  EXPECT_EQ(backend.stepsLeft(), 0u);
  EXPECT_EQ(backend.beeps(), 3);  // tone, pause, tone, pause, tone
  EXPECT_EQ(backend.lastBeepHz(), 150);
  EXPECT_EQ(rt::ui().depth(), 1);  // the box stays on the screen
}

TEST_F(ChkerrTest, AFailedFileStepEndsTheProgram) {
  std::filesystem::create_directories(dir / "MENU" / "DATA");
  std::int32_t here = 0;
  vend::OPEN_(vend::VENDORS, &vend::VENDORS_OPEN, &here, "VENDORS");
  ASSERT_EQ(rt::errorCode(), 0);
  vend::VENDORS.setText(vend::ven::CODE, "NOSUCH");
  vend::VENDORS.key("VEN:VEND_KEY").get();  // no such vendor: 35
  keys("wait:1 Enter");
  rt::clearTextsAtEnd();
  EXPECT_EQ(endsWith([] { vend::CHKERR("VEND11/454"); }), 1);
  // The box goes with the screen: its text is left for standard error once the terminal
  // is restored.
  EXPECT_EQ(rt::textsAtEnd(),
            std::vector<std::string>{"vend: an unexpected error has occurred: RECORD NOT FOUND "
                                     "(VEND11/454)"});
  rt::clearTextsAtEnd();
  vend::CLOSE_(vend::VENDORS, &vend::VENDORS_OPEN, &here);
  EXPECT_EQ(log(), logLine("03/07/91", " 9:05", 35, "RECORD NOT FOUND", "VEND11/454"));
  EXPECT_EQ(boxText(17, 9, 30), "RECORD NOT FOUND" + blanks(14));
  EXPECT_EQ(boxText(18, 9, 30), "VEND11/454" + blanks(20));
  EXPECT_EQ(backend.stepsLeft(), 0u);  // it ended only after the key
}

TEST_F(ChkerrTest, NothingHappensWithoutAnError) {
  rt::clearError();
  EXPECT_EQ(endsWith([] { vend::CHKERR("VEND11/454"); }), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "ERROR.LOG"));
  EXPECT_EQ(rt::ui().depth(), 0);
  EXPECT_EQ(backend.beeps(), 0);
}

TEST_F(ChkerrTest, ASecondErrorIsAppended) {
  EXPECT_EQ(fail(rt::err::RecordNotFound, "VEND11/454"), 1);
  rt::ui().reset();
  rt::fixClock(rt::dayNumber(2024, 12, 31), hundredths(23, 59));
  EXPECT_EQ(fail(rt::err::RebuildKeys, "OPEN_/57"), 1);
  EXPECT_EQ(log(), logLine("03/07/91", " 9:05", 35, "RECORD NOT FOUND", "VEND11/454") +
                       logLine("12/31/24", "23:59", 46, "KEY FILE MUST BE REBUILT", "OPEN_/57"));
}

TEST_F(ChkerrTest, ALongLocationIsCutInTheLogAndShownWhole) {
  const std::string where = "PRINTER_SETUP/1234567";  // 21 characters
  EXPECT_EQ(fail(rt::err::DuplicateKey, where), 1);
  EXPECT_EQ(log(), logLine("03/07/91", " 9:05", 40, "CREATES DUPLICATE KEY", "PRINTER_SETUP/1"));
  EXPECT_EQ(boxText(18, 9, 30), where + blanks(9));
}

TEST(ErrorLogLine, FieldsAndTheirEdges) {
  struct Case {
    int y, mo, d, h, mi, code;
    const char* text;
    const char* location;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {1991, 3, 7, 9, 5, 35, "RECORD NOT FOUND", "VEND11/454", "03/07/91", " 9:05"},
      {2000, 1, 1, 0, 0, 2, "FILE NOT FOUND", "OPEN_/66", "01/01/00", " 0:00"},
      {2025, 11, 30, 10, 0, 63, "EXCLUSIVE ACCESS REQUIRED", "OPEN_/56", "11/30/25", "10:00"},
      // A code whose low byte is a blank, with nothing after it: the word stays whole.
      {2025, 6, 15, 14, 30, 32, "", "", "06/15/25", "14:30"},
      {2025, 6, 15, 14, 30, 300, "UNKNOWN ERROR", "A", "06/15/25", "14:30"},
  };
  for (const auto& c : cases) {
    const std::string got = vend::errorLogLine(rt::dayNumber(c.y, c.mo, c.d), hundredths(c.h, c.mi),
                                               c.location, c.code, c.text);
    std::string want = logLine(c.date, c.time, c.code, c.text, c.location);
    want.resize(want.size() - 2);
    EXPECT_EQ(got, want) << c.text;
  }
  // Text and location longer than their fields are cut.
  const std::string line = vend::errorLogLine(rt::dayNumber(2025, 1, 2), hundredths(8, 7),
                                              std::string(20, 'L'), 5, std::string(45, 'T'));
  EXPECT_EQ(line.size(), 70u);
  EXPECT_EQ(line.substr(15, 40), std::string(40, 'T'));
  EXPECT_EQ(line.substr(55), std::string(15, 'L'));
}

TEST_F(ChkerrTest, TheBoxCellForCell) {
  EXPECT_EQ(fail(rt::err::RecordNotFound, "VEND11/454"), 1);
  // The box of 23 rows of 48 columns over the scribbled screen: the double frame, the STOP
  // sign in black on cyan, the notice in yellow on red (the window colour between its
  // pieces), the error and its place in their box, the prompt, the shadow over the
  // characters underneath; nothing outside the box changed.
  testing_golden::expectScreen(shown());
  EXPECT_FALSE(shown().cursorVisible());
}

TEST_F(ChkerrTest, ALogThatCannotBeWrittenStillShowsTheBoxAndEnds) {
  // A directory in the way: "ERROR.LOG" can be neither opened nor created.
  std::filesystem::create_directory(dir / "ERROR.LOG");
  EXPECT_EQ(fail(rt::err::RecordNotFound, "VEND11/454"), 1);
  // The box shows the error that was found, not the one writing the log ran into.
  EXPECT_EQ(boxText(17, 9, 30), "RECORD NOT FOUND" + blanks(14));
  EXPECT_EQ(boxText(18, 9, 30), "VEND11/454" + blanks(20));
  EXPECT_EQ(boxText(15, 4, 31), "ERROR.LOG could not be written.");
  EXPECT_EQ(box(15, 4).attr, 0x4E);
  EXPECT_EQ(backend.keysTaken(), 1);
}

TEST_F(ChkerrTest, AWrittenLogLeavesTheNoticeRowBlank) {
  EXPECT_EQ(fail(rt::err::RecordNotFound, "VEND11/454"), 1);
  EXPECT_EQ(boxText(15, 1, 46).substr(1, 44), blanks(44));
}

TEST_F(ChkerrTest, SaveReportsAFailureThroughTheErrorCode) {
  std::filesystem::create_directory(dir / "ERROR.LOG");
  rt::clearError();
  EXPECT_FALSE(vend::CHKERRSAVE_("X/1", 35, "RECORD NOT FOUND"));
  EXPECT_NE(rt::errorCode(), 0);
  std::filesystem::remove(dir / "ERROR.LOG");
  EXPECT_TRUE(vend::CHKERRSAVE_("X/1", 35, "RECORD NOT FOUND"));
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(log(), logLine("03/07/91", " 9:05", 35, "RECORD NOT FOUND", "X/1"));
}

}  // namespace
