// The report viewer on the headless screen: its cells, every movement key, search, frozen
// rows and columns, marks and printing, the help and a file that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/files.h"
#include "doubles/globals_reset.h"
#include "frame/globals.h"
#include "reports/run.h"
#include "runtime/base/text.h"
#include "runtime/files/records.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"
#include "support/program_dir.h"
#include "viewer/textfile.h"
#include "viewer/viewer.h"

namespace {

std::string placeholder(int code) {
  return std::string(1, static_cast<char>(code)) + std::string(29, '\xFF');
}

// "Line 0001" ... one line per number, with the report's LF CR line ends.
std::string numbered(int count, const std::string& tail = "") {
  std::string s;
  char buf[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(buf, sizeof buf, "Line %04d", i);
    s += buf + tail + "\n\r";
  }
  return s;
}

class ViewerTest : public testing_files::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    vend::connectViewerToReports();
    vend::resetGlobals();
  }
  void TearDown() override {
    vend::VIEWCLOSE__();
    vend::resetGlobals();
    ProgramDirTest::TearDown();
  }
  void file(const std::string& bytes, const std::string& name = "REPORT.TXT") {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    name_ = name;
  }
  // Runs the viewer on the file with the keys; the screen is then as the viewer last showed
  // it while it waited for the next key (the script ends there) unless the keys end it.
  bool view(const std::string& script) {
    keys(script);
    std::string name = name_;
    try {
      vend::VIEW_(name);
    } catch (const rt::ScriptEnded&) {
      return false;
    }
    return true;
  }
  const rt::Screen& shown() const { return backend.shown(); }
  std::string row(int r, int col = 1, int count = 80) const { return shown().text(r, col, count); }
  std::string trimmedRow(int r) const { return std::string(rt::text::trimRight(row(r))); }
  std::uint8_t attr(int r, int c) const { return shown().at(r, c).attr; }
  std::string message() const {
    return trimmedRow(1).substr(std::min<std::size_t>(1, trimmedRow(1).size()));
  }
  std::string rowRange() const { return row(25, 7, 11); }
  std::string colRange() const { return row(25, 27, 7); }
  std::string marked() const { return row(25, 42, 11); }

  std::string name_ = "REPORT.TXT";
};

TEST_F(ViewerTest, FiveLinesMeetTheEndOnTheFirstScreen) {
  file("one\ntwo\nthree\nfour\nfive\n");
  view("");
  // "*** End of Report ***", the five lines, blank rows after them, the ranges.
  testing_golden::expectScreen(shown());
  // Down and PgDn do nothing; the notice shows for one key only, then comes back as the end
  // is still on screen.
  view("Down PgDn Down");
  EXPECT_EQ(trimmedRow(2), "one");
  EXPECT_EQ(rowRange(), "1-23       ");
}

TEST_F(ViewerTest, TheScreenCellForCell) {
  file(numbered(30));
  view("");
  // The message bar, the text rows in grey on blue, the status bar with its ranges and the
  // key names standing out from the bar.
  testing_golden::expectScreen(shown());
}

TEST_F(ViewerTest, DownReadsOneMoreLineUntilTheLast) {
  file(numbered(25));
  view("Down");
  EXPECT_EQ(row(2, 1, 9), "Line 0002");
  EXPECT_EQ(row(24, 1, 9), "Line 0024");
  EXPECT_EQ(rowRange(), "2-24       ");
  EXPECT_EQ(message(), "");
  view("Down Down Down");
  EXPECT_EQ(row(2, 1, 9), "Line 0003");
  EXPECT_EQ(row(24, 1, 9), "Line 0025");
  EXPECT_EQ(message(), "*** End of Report ***");
  view("Down Down Down Up");
  EXPECT_EQ(row(2, 1, 9), "Line 0002");
  EXPECT_EQ(row(24, 1, 9), "Line 0024");
  view("Up Up Up");
  EXPECT_EQ(row(2, 1, 9), "Line 0001");
}

TEST_F(ViewerTest, PagesTopAndBottom) {
  file(numbered(100));
  view("PgDn");
  EXPECT_EQ(row(2, 1, 9), "Line 0024");
  view("PgDn PgDn PgDn PgDn PgDn");
  EXPECT_EQ(row(2, 1, 9), "Line 0078");
  EXPECT_EQ(row(24, 1, 9), "Line 0100");
  EXPECT_EQ(message(), "*** End of Report ***");
  view("PgUp");
  EXPECT_EQ(row(2, 1, 9), "Line 0001");
  EXPECT_EQ(message(), "*** Start of Report ***");
  view("Ctrl-PgDn");
  EXPECT_EQ(row(2, 1, 9), "Line 0078");
  EXPECT_EQ(row(24, 1, 9), "Line 0100");
  EXPECT_EQ(rowRange(), "78-100     ");
  EXPECT_EQ(message(), "*** End of Report ***");
  view("Ctrl-PgDn Ctrl-PgUp");
  EXPECT_EQ(row(2, 1, 9), "Line 0001");
}

TEST_F(ViewerTest, ColumnsByTensHomeAndEnd) {
  std::string text = numbered(3, " " + std::string(78, 'x') + "END");
  file(text);
  view("Right Right Right Right Right Home Left");
  EXPECT_EQ(colRange(), "1-80   ");
  EXPECT_EQ(row(2, 1, 9), "Line 0001");
  view("Right");
  EXPECT_EQ(colRange(), "11-90  ");
  EXPECT_EQ(row(2, 1, 5), "xxxxx");
  view("Right Left");
  EXPECT_EQ(colRange(), "1-80   ");

  // End: the longest line without its first character is 79: the left stays at 1; 95: 21.
  file(std::string(80, 'a') + "\n");
  view("End");
  EXPECT_EQ(colRange(), "1-80   ");
  file(std::string(96, 'a') + "\n");
  view("End");
  EXPECT_EQ(colRange(), "21-100 ");
}

TEST_F(ViewerTest, FrozenRowsStayAndPgDnMovesByTheOthers) {
  file(numbered(200));
  view("'R' Down Down Enter");
  // The frozen rows in white on red, the others as they were.
  testing_golden::expectScreen(shown(), "frozen");
  view("'R' Down Down Enter PgDn");
  // The frozen rows stay; the first scrolling row shows top + 3 (top 21); the range names
  // the lines in the scrolling rows.
  testing_golden::expectScreen(shown(), "paged");
  // A second R is refused with a message box.
  view("'R' Down Down Enter 'r'");
  EXPECT_EQ(row(25), std::string(13, ' ') +
                         "Already locked!  Press \"U\" to unlock rows and columns." +
                         std::string(13, ' '));
  // U: the normal colour and every row drawn anew.
  view("'R' Down Down Enter PgDn 'u'");
  testing_golden::expectScreen(shown(), "unfrozen");
  // Esc while pointing leaves everything as it was.
  view("'R' Down Esc PgDn");
  EXPECT_EQ(row(2, 1, 9), "Line 0024");
  EXPECT_EQ(attr(2, 1), 0x17);
}

TEST_F(ViewerTest, PointingShowsDotsAndABar) {
  file("a\n\nb\n");
  view("'R' Down");
  // A blank row has a dot to point at; rows point over 22 rows only; the bar on the second
  // row.
  testing_golden::expectScreen(shown(), "rows");
  view("'C' Right Right");
  // A column bar over every text row.
  testing_golden::expectScreen(shown(), "columns");
}

TEST_F(ViewerTest, FrozenColumnsStayWhileTheRestMoves) {
  file(numbered(30, " abcdefghijklmnopqrstuvwxyz0123456789"));
  // Point at column 10.
  view("'C' Right Right Right Right Right Right Right Right Right Enter Right");
  // The frozen column in white on red; text column left + 10 = 21 shows at screen column
  // 11; the range names the text columns in the scrolling columns.
  testing_golden::expectScreen(shown());
}

// With rows frozen the scrolling rows still end on line top + 22: the bottom key, PgDn and
// a search bring their line into the scrolling rows, and the range names those lines.
TEST_F(ViewerTest, FrozenRowsBottomPagesAndSearch) {
  file(numbered(100));
  view("'R' Down Enter Ctrl-PgDn");  // two rows frozen
  EXPECT_EQ(row(4, 1, 9), "Line 0080");
  EXPECT_EQ(row(24, 1, 9), "Line 0100");
  EXPECT_EQ(rowRange(), "80-100     ");
  EXPECT_EQ(message(), "*** End of Report ***");
  // PgDn by 21 lines stops with the last line on the last row, before and after the end is
  // known.
  for (const char* keys : {"'R' Down Enter PgDn PgDn PgDn PgDn PgDn",
                           "'R' Down Enter PgDn PgDn PgDn PgDn PgDn PgDn PgDn"}) {
    view(keys);
    EXPECT_EQ(row(24, 1, 9), "Line 0100") << keys;
    EXPECT_EQ(row(4, 1, 9), "Line 0080") << keys;
    EXPECT_EQ(message(), "*** End of Report ***") << keys;
  }
  view("'R' Down Enter PgDn");
  EXPECT_EQ(row(4, 1, 9), "Line 0024");
  EXPECT_EQ(rowRange(), "24-44      ");
  EXPECT_EQ(message(), "");
  // Three rows frozen: the line found is the first scrolling row, and searching again goes
  // on after it.
  view("'R' Down Down Enter 'S' 'line 0050' Enter");
  EXPECT_EQ(message(), "*** Found ***");
  EXPECT_EQ(row(5, 1, 9), "Line 0050");
  EXPECT_EQ(rowRange(), "50-69      ");
  view("'R' Down Down Enter 'S' 'line 00' Enter");
  EXPECT_EQ(row(5, 1, 9), "Line 0005");
  view("'R' Down Down Enter 'S' 'line 00' Enter 'A'");
  EXPECT_EQ(row(5, 1, 9), "Line 0006");
  view("'R' Down Down Enter 'S' 'line 0050' Enter 'A'");
  EXPECT_EQ(message(), "*** Not Found ***");
  EXPECT_EQ(row(5, 1, 9), "Line 0050");
}

// Ranges longer than their cells are shown whole; what follows moves right, and a key that
// no longer fits is left out.
TEST_F(ViewerTest, LongRangesTakeTheCellsAfterThem) {
  file(numbered(100000));
  view("Ctrl-PgDn");
  testing_golden::expectScreen(shown(), "bottom", rt::Rect{25, 1, 1, 80});
  std::string rights;
  for (int i = 0; i < 100; ++i) rights += " Right";
  view("Ctrl-PgDn 'T' Enter 'B' Enter" + rights);
  // Esc and the arrows stand out; F1-Help no longer fits.
  testing_golden::expectScreen(shown(), "marked", rt::Rect{25, 1, 1, 80});
  for (int i = 0; i < 900; ++i) rights += " Right";
  view("Ctrl-PgDn 'T' Enter 'B' Enter" + rights);
  testing_golden::expectScreen(shown(), "far-right", rt::Rect{25, 1, 1, 80});
}

TEST_F(ViewerTest, SearchStartsOnTheLineAfterTheTop) {
  file("Vendor List\nACME SUPPLY\n" + numbered(40) + "acme again\n");
  view("'s' 'vendor' Enter");
  EXPECT_EQ(message(), "*** Not Found ***");  // only on the top line
  EXPECT_EQ(row(2, 1, 11), "Vendor List");
  // Found on the line after the top: one line down, the last row as after Down.
  view("'s' 'Acme' Enter");
  EXPECT_EQ(message(), "*** Found ***");
  EXPECT_EQ(row(2, 1, 11), "ACME SUPPLY");
  EXPECT_EQ(row(24, 1, 9), "Line 0022");
  view("'s' 'acme' Enter 'a'");
  EXPECT_EQ(row(2, 1, 10), "acme again");
  view("'s' 'acme' Enter 'a' 'a'");
  EXPECT_EQ(message(), "*** Not Found ***");
  EXPECT_EQ(row(2, 1, 10), "acme again");
  // The search window while a text is typed.
  view("'s' 'ac'");
  testing_golden::expectScreen(shown(), "typing");
  // Cancelled: not found, and search again has no text.
  view("'s' Esc");
  EXPECT_EQ(message(), "*** Not Found ***");
  view("'s' Esc 'A'");
  EXPECT_EQ(message(), "*** No Search Specified ***");
  // F10 takes the text on screen.
  view("'S' 'line 0030' F10");
  EXPECT_EQ(row(2, 1, 9), "Line 0030");
}

TEST_F(ViewerTest, MarksInEitherOrder) {
  file(numbered(60));
  view("PgDn 'T' Down Down Enter");
  EXPECT_EQ(message(), "*** Top Line Marked ***");
  EXPECT_EQ(marked(), "26-END     ");
  view("PgDn 'T' Down Down Enter 'b' Up Enter");
  EXPECT_EQ(message(), "*** Bottom Line Marked ***");
  EXPECT_EQ(marked(), "26-45      ");
  view("'B' Enter");
  EXPECT_EQ(marked(), "TOP-23     ");
  view("'B' Enter PgDn 't' Enter");
  EXPECT_EQ(marked(), "24-23      ");
  // The message line asks while pointing; Esc blanks the message and keeps the mark.
  view("'T'");
  EXPECT_EQ(trimmedRow(25), std::string(33, ' ') + "Mark Top Line");
  EXPECT_EQ(attr(2, 1), 0x70);
  view("PgDn 'T' Down Enter 'T' Esc");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(marked(), "25-END     ");
}

// The destination dialog's keys: Disk, the file name, confirm.
std::string toDisk(const std::string& name) { return " Right Enter '" + name + "' Enter Enter"; }
// The same onto a file that exists: Yes (the answer offered first) to replacing it.
std::string toDiskAgain(const std::string& name) {
  return " Right Enter '" + name + "' Enter Enter Enter";
}

TEST_F(ViewerTest, PrintingTheMarkedLinesToDisk) {
  file("Title" + placeholder(4) + " line\n\r" + numbered(60));
  vend::MEM_DEVICE = "REPORT.TXT";
  std::string up20;
  for (int i = 0; i < 20; ++i) up20 += " Up";
  EXPECT_TRUE(view("Down 'T' Enter 'B'" + up20 + " Enter 'P'" + toDisk("OUT.TXT") + " Esc"));
  EXPECT_EQ(bytesOf(dir / "OUT.TXT"), "Line 0001\r\nLine 0002\r\nLine 0003\r\n");
  EXPECT_EQ(vend::MEM_DEVICE, "REPORT.TXT");  // the viewer puts it back
  // Neither mark: the whole report, the placeholder gone.
  EXPECT_TRUE(view("'p'" + toDiskAgain("OUT.TXT") + " Esc"));
  const std::string all = bytesOf(dir / "OUT.TXT");
  EXPECT_EQ(all.substr(0, 23), "Title line\r\nLine 0001\r\n");
  EXPECT_EQ(all.size(), 12u + 60u * 11u);
  // The top mark below the bottom one: an empty file.
  EXPECT_TRUE(view("PgDn 'T' Enter PgUp 'B' Enter 'P'" + toDiskAgain("OUT.TXT") + " Esc"));
  EXPECT_TRUE(std::filesystem::exists(dir / "OUT.TXT"));
  EXPECT_EQ(bytesOf(dir / "OUT.TXT"), "");
  // No index or work file is left: the report, the output and the printer file.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "REPORT.TXT" || n == "OUT.TXT" || n.starts_with("PRNCTL_.")) << n;
  }
}

// The viewed file is refused as the print destination under any spelling or link, with a
// message; it keeps every byte.
TEST_F(ViewerTest, PrintingOntoTheViewedFileIsRefused) {
  const std::string report = "Title\n\r" + numbered(30);
  file(report);
  std::filesystem::create_hard_link(dir / "REPORT.TXT", dir / "LINK.TXT");
  for (const char* name : {"report.txt", "LINK.TXT"}) {
    view(std::string("'P'") + toDisk(name));
    const std::string text =
        std::string("Cannot print to ") + name + ": it is the file being viewed";
    EXPECT_EQ(trimmedRow(25), std::string((80 - text.size()) / 2, ' ') + text) << name;
    EXPECT_TRUE(view(std::string("'P'") + toDisk(name) + " Enter Esc")) << name;
    EXPECT_EQ(bytesOf(dir / "REPORT.TXT"), report) << name;
  }
  // Another file is printed as before.
  EXPECT_TRUE(view("'P'" + toDisk("OTHER.TXT") + " Esc"));
  EXPECT_EQ(bytesOf(dir / "OTHER.TXT").size(), 7u + 30u * 11u);
  EXPECT_EQ(bytesOf(dir / "REPORT.TXT"), report);
}

TEST_F(ViewerTest, APrinterGetsItsCodeForThePlaceholder) {
  file("x" + placeholder(10) + "bold\n\ry\n\r");
  testing_form::writePrinters({{"LASER",
                                "LPT1",
                                {{"PC_:UNDERLINEON",
                                  "\x1B"
                                  "G"}}}});  // code 10
  // Printer, its name, two copies, confirm.
  EXPECT_TRUE(view("'P' Enter 'LASER' Enter '2' Enter Enter Esc"));
  // Both copies, one after the other; a printer line keeps its report line ends.
  EXPECT_EQ(bytesOf(dir / "LPT1.PRN"), "x\x1BGbold\n\ry\n\rx\x1BGbold\n\ry\n\r");
}

// A port that takes whole jobs (a queue, a command) gets each printed copy as a job.
TEST_F(ViewerTest, APrintedCopyIsOneJobOnAPortThatTakesJobs) {
  file("line one\n\rline two\n\r");
  testing_form::writePrinters({{"LASER", "LPT2"}});
  setting("LPT2", "|{ cat; echo '<end of job>'; } >> jobs.out");
  EXPECT_TRUE(view("'P' Enter 'LASER' Enter '2' Enter Enter Esc"));
  EXPECT_EQ(bytesOf(dir / "jobs.out"),
            "line one\n\rline two\n\r<end of job>\nline one\n\rline two\n\r<end of job>\n");
}

TEST_F(ViewerTest, AFileThatCannotBeOpened) {
  name_ = "MISSING.TXT";
  view("");
  EXPECT_EQ(row(25), std::string(17, ' ') + "Cannot open MISSING.TXT, Error: FILE NOT FOUND" +
                         std::string(17, ' '));
  EXPECT_TRUE(view("Enter"));     // a key ends it
  EXPECT_EQ(rt::errorCode(), 0);  // told, and not left for the caller's error check
}

TEST_F(ViewerTest, HelpAndLeaving) {
  file(numbered(3));
  view("F1");
  // The help box, its title and the keys with what they do, in their colours.
  testing_golden::expectScreen(shown());
  // Any key closes the help; Esc leaves the viewer and the index file goes.
  EXPECT_TRUE(view("F1 'x' Esc"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ViewerTest, TheMessagesByNumber) {
  EXPECT_EQ(vend::VIEWMSG_(1), "*** Start of Report ***");
  EXPECT_EQ(vend::VIEWMSG_(8), "Already locked!  Press \"U\" to unlock rows and columns.");
  EXPECT_EQ(vend::VIEWMSG_(13), "Printing");
  EXPECT_EQ(vend::VIEWMSG_(0), "Printing");
  EXPECT_EQ(vend::VIEWMSG_(99), "Printing");
  EXPECT_EQ(vend::VIEWMSG_(12), "*** Bottom Line Marked ***");
}

TEST_F(ViewerTest, PointingOfAnotherKindIsAnInvalidCall) {
  std::int32_t pos = 1;
  keys("Enter");
  EXPECT_EQ(endsWith([&] { vend::VIEWPOINT_("X", pos); }), 1);
}

}  // namespace
