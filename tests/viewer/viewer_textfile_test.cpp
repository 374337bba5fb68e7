// The text-file routines of the viewer: lines and pieces, line ends, placeholders, the
// index file, searching, printing a range and repairing line ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/base/text.h"
#include "support/program_dir.h"
#include "viewer/textfile.h"

// The tests' own fsync, which the program's code calls in this test program: it fails when
// asked, after opening a file (which takes the lowest free descriptor).
namespace {
bool failSync = false;
int openedDuringSync = -1;
}  // namespace

extern "C" int fsync(int fd) {
  if (failSync) {
    openedDuringSync = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using vend::FIXFILE__;
using vend::VIEWCLOSE__;
using vend::VIEWLEN__;
using vend::VIEWOPEN__;
using vend::VIEWPRINT__;
using vend::VIEWREAD__;
using vend::VIEWSEARCH__;

std::string placeholder(int code) {
  return std::string(1, static_cast<char>(code)) + std::string(29, '\xFF');
}

class TextFileTest : public testing_files::ProgramDirTest {
 protected:
  void TearDown() override {
    VIEWCLOSE__();
    ProgramDirTest::TearDown();
  }
  void write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // Opens a file holding `bytes` as the viewed file.
  void view(const std::string& bytes, const std::string& name = "REPORT.TXT") {
    write(name, bytes);
    lines = 0;
    atEnd = 0;
    VIEWOPEN__(name);
    ASSERT_EQ(rt::errorCode(), 0);
  }
  // Line n from column 1, up to 1023 characters, without the padding; "<none>" past the end.
  std::string line(int n, int column = 1, int width = 1023) {
    std::string buf(81, ' ');
    if (!VIEWREAD__(n, buf, column, width, lines, atEnd)) return "<none>";
    return std::string(rt::text::trimRight(buf));
  }
  std::int32_t lines = 0;
  std::int16_t atEnd = 0;
};

TEST_F(TextFileTest, FiveLinesAndTheEnd) {
  view("one\ntwo\nthree\nfour\nfive\n");
  EXPECT_EQ(line(1), "one");
  EXPECT_EQ(line(5), "five");
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(atEnd, 0);
  EXPECT_EQ(line(6), "<none>");
  EXPECT_EQ(atEnd, 1);
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(line(3), "three");
  EXPECT_EQ(line(2000000000), "<none>");
}

// The index file cannot be written beyond its first block (a full disk; here the file size
// limit of the process): the file is read to its true end all the same, every line reached
// again, searched and printed right, and the user is told once. Within a small memory bound
// the index keeps every second, fourth ... line and reads on between them.
TEST_F(TextFileTest, AnIndexThatCannotBeWrittenGoesOnInMemoryNeverAFalseEnd) {
  constexpr int kLines = 100000;
  std::string text;
  for (int i = 1; i <= kLines; ++i) text += "line " + std::to_string(i) + "\n";
  write("BIG.TXT", text);
  for (const std::size_t bound : {std::size_t{1} << 22, std::size_t{1000}}) {
    SCOPED_TRACE(bound);
    vend::setIndexMemoryBound(bound);
    lines = 0;
    atEnd = 0;
    VIEWOPEN__("BIG.TXT");
    ASSERT_EQ(rt::errorCode(), 0);
    // From here on no file of this process grows past 64 KiB: 16,384 entries of the index.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(line(2000000000), "<none>");  // to the end, as Ctrl-PgDn reads
    EXPECT_EQ(atEnd, 1);
    EXPECT_EQ(lines, kLines);
    const std::string notice = vend::takeIndexNotice();
    EXPECT_NE(notice.find("Line index not written (File too large)"), std::string::npos) << notice;
    EXPECT_EQ(vend::takeIndexNotice(), "");  // once
    for (int n : {kLines, 1, 16384, 16385, 16386, 50001, 77777, kLines - 1, 3})
      EXPECT_EQ(line(n), "line " + std::to_string(n)) << n;
    EXPECT_EQ(VIEWSEARCH__("line 99999", 16000, lines, atEnd), 99999);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::vector<std::uint8_t> control(606, 0);
    VIEWPRINT__("OUT.TXT", 70000, 70002, control);
    EXPECT_EQ(bytesOf(dir / "OUT.TXT"), "line 70000\nline 70001\nline 70002\n");
    std::signal(SIGXFSZ, SIG_DFL);
    VIEWCLOSE__();
    rt::clearError();
  }
  vend::setIndexMemoryBound(std::size_t{1} << 22);
}

TEST_F(TextFileTest, EmptyFileAndLastLineWithoutLineFeed) {
  view("");
  EXPECT_EQ(line(1), "<none>");
  EXPECT_EQ(atEnd, 1);
  EXPECT_EQ(lines, 0);
  VIEWCLOSE__();
  view("first\nlast");
  EXPECT_EQ(line(2), "last");
  EXPECT_EQ(line(3), "<none>");
  EXPECT_EQ(lines, 2);
}

TEST_F(TextFileTest, LongLineInPiecesOf1023) {
  std::string text;
  for (int i = 0; i < 2500; ++i) text.push_back(static_cast<char>('A' + i % 26));
  view(text + "\nnext\n");
  const std::string a = line(1), b = line(2), c = line(3);
  EXPECT_EQ(a.size(), 1023u);
  EXPECT_EQ(b.size(), 1023u);
  EXPECT_EQ(c.size(), 454u);
  EXPECT_EQ(a + b + c, text);
  EXPECT_EQ(line(4), "next");
  EXPECT_EQ(line(2, 1, 80), text.substr(1023, 80));
}

TEST_F(TextFileTest, LineEndsOfEveryKindGiveTheSameLines) {
  for (const std::string& bytes :
       {std::string("alpha\n\rbeta\n\rgamma\n\r"), std::string("alpha\r\nbeta\r\ngamma\r\n"),
        std::string("alpha\nbeta\ngamma\n"), std::string("alpha\n\r\rbeta\r\n\rgamma")}) {
    view(bytes);
    EXPECT_EQ(line(1), "alpha");
    EXPECT_EQ(line(2), "beta");
    EXPECT_EQ(line(3), "gamma");
    EXPECT_EQ(line(4), "<none>");
    EXPECT_EQ(lines, 3);
    VIEWCLOSE__();
  }
  // A carriage return inside a line is not shown but takes a column when columns are skipped.
  view("ab\rcd\n");
  EXPECT_EQ(line(1), "abcd");
  EXPECT_EQ(line(1, 4), "cd");
}

TEST_F(TextFileTest, PlaceholdersTakeNoColumnAndDoNotEndALine) {
  view("A" + placeholder(10) + "B" + placeholder(13) + "C\n" + placeholder(13) + "D\n" + "x\n" +
       placeholder(5) + "y\n");
  EXPECT_EQ(line(1), "ABC");
  EXPECT_EQ(line(1, 2), "BC");
  EXPECT_EQ(line(2), "D");  // a code 13 right after the line feed starts the next line
  EXPECT_EQ(line(3), "x");
  EXPECT_EQ(line(4), "y");
  EXPECT_EQ(line(5), "<none>");
  // A NUL ends the text shown.
  VIEWCLOSE__();
  view(std::string("vis\0hidden\nnext\n", 16));
  EXPECT_EQ(line(1), "vis");
  EXPECT_EQ(line(2), "next");
}

TEST_F(TextFileTest, AnIndexedLineAfterLaterOnesAndThenTheLineAfterThem) {
  std::string bytes;
  for (int i = 1; i <= 1000; ++i) bytes += "line " + std::to_string(i) + "\n\r";
  view(bytes);
  EXPECT_EQ(line(900), "line 900");
  EXPECT_EQ(line(5), "line 5");
  EXPECT_EQ(line(901), "line 901");
  EXPECT_EQ(line(6), "line 6");
  EXPECT_EQ(line(7), "line 7");
  EXPECT_EQ(lines, 901);
  // The index holds the offsets of lines 1 to 901, four bytes each.
  EXPECT_EQ(std::filesystem::file_size(dir / vend::indexFileName("REPORT.TXT")) % 4, 0u);
}

TEST_F(TextFileTest, IndexFileNamesAndTheirLife) {
  EXPECT_EQ(vend::indexFileName("C:\\REPORTS\\$TR40312.TMP"), "$TI40312.TMP");
  EXPECT_EQ(vend::indexFileName("$TR12345.TMP   "), "$TI12345.TMP");
  // Names that say what the files are, never the file's own name.
  EXPECT_EQ(vend::indexFileName("VENDLIST.TXT"), "VENDLIST.TXT.$INDEX");
  EXPECT_EQ(vend::indexFileName("C:\\LOGS\\error.log"), "error.log.$INDEX");
  EXPECT_EQ(vend::workFileName("$TR12345.TMP"), "$TR12345.TMP.$FIXING");
  EXPECT_EQ(vend::workFileName("\xC3\xA9.txt"), "\xC3\xA9.txt.$FIXING");

  write("REPORTS/$TR12345.TMP", "report\n");
  lines = 0;
  atEnd = 0;
  VIEWOPEN__("REPORTS\\$TR12345.TMP");
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "$TI12345.TMP"));
  EXPECT_EQ(line(1), "report");
  VIEWCLOSE__();
  EXPECT_FALSE(std::filesystem::exists(dir / "$TI12345.TMP"));
  EXPECT_TRUE(std::filesystem::exists(dir / "REPORTS/$TR12345.TMP"));
}

// Work files that a killed program left are removed at the next start; those a live
// program holds (its lock on them), those changed in the last seconds, and other files
// stay.
TEST_F(TextFileTest, WorkFilesOfADeadProgramAreRemovedAtTheNextStart) {
  const char* dead[] = {"$TR12345.TMP",       "$TI12345.TMP",      "ERROR.LOG.$INDEX",
                        "report.txt.$fixing", "X.TXT.$INDEX.4242", "\xC5\xD2\xD2.LOG"};
  const char* kept[] = {"$TR54321.TMP", "LIVE.TXT.$INDEX", "FRESH.TXT.$INDEX", "REPORT.TXT",
                        "$TR1.TMP",     "NOTES.$INDEXES",  "\xC5x.LOG"};
  for (const char* n : dead) write(n, "left");
  for (const char* n : kept) write(n, "keep");
  // All but one made long ago.
  const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() != "FRESH.TXT.$INDEX") {
      ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), old, 0), 0);
    }
  }
  // A live station's: a screen report it holds, an index it made.
  ASSERT_TRUE(vend::holdWorkFile((dir / "$TR54321.TMP").string()));
  write("LIVE.TXT", "x\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "LIVE.TXT").c_str(), old, 0), 0);
  lines = 0;
  atEnd = 0;
  VIEWOPEN__("LIVE.TXT");
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "LIVE.TXT.$INDEX").c_str(), old, 0), 0);
  EXPECT_EQ(vend::removeDeadWorkFiles(dir.string()), 6);
  for (const char* n : dead) EXPECT_FALSE(std::filesystem::exists(dir / n)) << n;
  for (const char* n : kept) EXPECT_TRUE(std::filesystem::exists(dir / n)) << n;
  VIEWCLOSE__();
  vend::releaseWorkFile((dir / "$TR54321.TMP").string());
  // Let go, it is a dead one's too.
  EXPECT_EQ(vend::removeDeadWorkFiles(dir.string()), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "$TR54321.TMP"));
}

TEST_F(TextFileTest, AnIndexFileAnotherStationHoldsIsLeftAlone) {
  write("$TI12345.TMP", "another station's index");
  const int other = ::open((dir / "$TI12345.TMP").c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
  write("$TR12345.TMP", "one\ntwo\n");
  lines = 0;
  atEnd = 0;
  VIEWOPEN__("$TR12345.TMP");
  ASSERT_EQ(rt::errorCode(), 0);
  const auto own = dir / ("$TI12345.TMP." + std::to_string(::getpid()));
  EXPECT_TRUE(std::filesystem::exists(own));
  EXPECT_EQ(line(2), "two");
  VIEWCLOSE__();
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_EQ(bytesOf(dir / "$TI12345.TMP"), "another station's index");
  ::close(other);
}

TEST_F(TextFileTest, AnIndexThatCannotBeMadeHereGoesToTheTemporaryDirectory) {
  write("REPORT.TXT", "only\n");
  std::filesystem::create_directory(dir / "TMP");
  std::filesystem::create_directory(dir / vend::indexFileName("REPORT.TXT"));  // the name is taken
  ::setenv("TMPDIR", (dir / "TMP").c_str(), 1);
  lines = 0;
  atEnd = 0;
  VIEWOPEN__("REPORT.TXT");
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(line(1), "only");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "TMP"), {}), 1);
  VIEWCLOSE__();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "TMP"), {}), 0);
  ::unsetenv("TMPDIR");
}

TEST_F(TextFileTest, FilesThatCannotBeOpened) {
  VIEWOPEN__("MISSING.TXT");
  EXPECT_EQ(rt::errorCode(), 2);
  rt::clearError();
  VIEWOPEN__("NODIR\\MISSING.TXT");
  EXPECT_EQ(rt::errorCode(), 2);
  rt::clearError();
  std::filesystem::create_directory(dir / "FOLDER");
  VIEWOPEN__("FOLDER");
  EXPECT_EQ(rt::errorCode(), 5);
  rt::clearError();
  // Nothing is left behind, and reading a file that is not open finds nothing.
  EXPECT_EQ(line(1), "<none>");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(TextFileTest, LongestLineLeavesTheFirstCharacterAndTrailingBlanksOut) {
  view("1234567890   \nx\n" + std::string(96, 'y') + "\n");
  EXPECT_EQ(VIEWLEN__(0, 1, lines, atEnd), 9);
  EXPECT_EQ(VIEWLEN__(0, 22, lines, atEnd), 95);
  EXPECT_EQ(atEnd, 1);
  EXPECT_EQ(VIEWLEN__(5, 4, lines, atEnd), 0);
}

TEST_F(TextFileTest, SearchFromALineOn) {
  view("Vendor List\nacme supply\nBeta Parts\nACME again\nno" + placeholder(3) + "where\n");
  EXPECT_EQ(VIEWSEARCH__("acme", 1, lines, atEnd), 2);
  EXPECT_EQ(VIEWSEARCH__("Acme   ", 3, lines, atEnd), 4);
  EXPECT_EQ(VIEWSEARCH__("parts", 4, lines, atEnd), 0);
  EXPECT_EQ(atEnd, 1);
  EXPECT_EQ(VIEWSEARCH__("nowhere", 1, lines, atEnd), 5);  // joined across the placeholder
  EXPECT_EQ(VIEWSEARCH__("", 3, lines, atEnd), 3);
  EXPECT_EQ(VIEWSEARCH__("", 9, lines, atEnd), 0);
  EXPECT_EQ(VIEWSEARCH__("A\nB", 1, lines, atEnd), 0);  // never across two lines
}

// The printer control record: head, then 19 code strings of 30 bytes.
std::vector<std::uint8_t> control(int code, const std::string& bytes) {
  std::vector<std::uint8_t> c(606, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    c[36 + 30 * static_cast<std::size_t>(code - 1) + i] = static_cast<std::uint8_t>(bytes[i]);
  return c;
}

TEST_F(TextFileTest, PrintARangeWithThePrintersCodes) {
  view("title\n\r" + placeholder(10) + "bold line\n\rplain\n\rlast\n\r");
  ASSERT_EQ(line(4), "last");
  const auto ctl = control(10,
                           "\x1B"
                           "E");
  VIEWPRINT__("OUT.TXT", 2, 3, ctl);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(bytesOf(dir / "OUT.TXT"),
            "\x1B"
            "Ebold line\n\rplain\n\r");
  // The reader goes on correctly after printing moved the file.
  EXPECT_EQ(line(5), "<none>");
  EXPECT_EQ(line(1), "title");
  // A disk file's codes are NULs: nothing is written for them.
  VIEWPRINT__("DISK.TXT", 1, 2, std::vector<std::uint8_t>(606, 0));
  EXPECT_EQ(bytesOf(dir / "DISK.TXT"), "title\n\rbold line\n\r");
  // Top below the bottom: an empty output; a record of another size: nothing at all.
  VIEWPRINT__("EMPTY.TXT", 3, 2, ctl);
  EXPECT_TRUE(std::filesystem::exists(dir / "EMPTY.TXT"));
  EXPECT_EQ(bytesOf(dir / "EMPTY.TXT"), "");
  VIEWPRINT__("NONE.TXT", 1, 2, std::vector<std::uint8_t>(605, 0));
  EXPECT_FALSE(std::filesystem::exists(dir / "NONE.TXT"));
}

TEST_F(TextFileTest, APrintOutputThatCannotBeMadeSetsTheError) {
  view("a\n");
  ASSERT_EQ(line(1), "a");
  std::filesystem::create_directory(dir / "BUSY");
  VIEWPRINT__("BUSY", 1, 1, std::vector<std::uint8_t>(606, 0));
  EXPECT_NE(rt::errorCode(), 0);
}

// The viewed file is never the print output: not under another spelling, not behind a
// port; it keeps its bytes and the error code is set.
TEST_F(TextFileTest, PrintingOntoTheViewedFileLeavesIt) {
  const std::string bytes = "a\n\rb\n\r";
  view(bytes);
  ASSERT_EQ(line(2), "b");
  setting("LPT1", (dir / "REPORT.TXT").string());
  for (const char* device : {"REPORT.TXT", "report.txt ", "LPT1"}) {
    rt::clearError();
    EXPECT_TRUE(vend::isViewedFile(device)) << device;
    VIEWPRINT__(device, 1, 2, std::vector<std::uint8_t>(606, 0));
    EXPECT_EQ(rt::errorCode(), 5) << device;
    EXPECT_EQ(bytesOf(dir / "REPORT.TXT"), bytes) << device;
  }
  rt::clearError();
  EXPECT_FALSE(vend::isViewedFile("OTHER.TXT"));
  EXPECT_FALSE(vend::isViewedFile("LPT2"));
  VIEWPRINT__("OTHER.TXT", 1, 2, std::vector<std::uint8_t>(606, 0));
  EXPECT_EQ(bytesOf(dir / "OTHER.TXT"), bytes);
}

// A line of the error log holds its error code as a 16-bit integer (code 2: bytes 2 and 0).
// A report's line ends its text at the NUL; a file viewed from the command line shows the
// NUL as a blank, so the error text and location are seen, searched and measured.
TEST_F(TextFileTest, NulEndsAReportLineAndIsABlankInAViewedFile) {
  const std::string log = std::string("12/20/2614:22\x02\0FILE NOT FOUND", 29) + "  CLNRPT_/9\r\n" +
                          std::string("12/20/2614:23#\0ACCESS DENIED", 28) + "   OPEN_/80\r\n";
  view(log, "ERROR.LOG");
  EXPECT_EQ(line(1), "12/20/2614:22\x02");
  EXPECT_EQ(VIEWSEARCH__("FILE", 1, lines, atEnd), 0);
  struct Blanks {
    Blanks() { vend::showNulAsBlank(true); }
    ~Blanks() { vend::showNulAsBlank(false); }
  } blanks;
  EXPECT_EQ(line(1), "12/20/2614:22\x02 FILE NOT FOUND  CLNRPT_/9");
  EXPECT_EQ(line(2, 15), " ACCESS DENIED   OPEN_/80");
  EXPECT_EQ(VIEWSEARCH__("open_/80", 1, lines, atEnd), 2);
  EXPECT_EQ(VIEWSEARCH__("# access", 1, lines, atEnd), 2);  // across the NUL
  EXPECT_EQ(VIEWLEN__(0, 1, lines, atEnd), 39);
}

TEST_F(TextFileTest, FixFileRepairsLineEnds) {
  write("OUT.TXT", std::string("A\n\rB\x1A", 5));
  FIXFILE__("OUT.TXT  ");
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(bytesOf(dir / "OUT.TXT"), "A\r\nB");
  write("R2.TXT", std::string("x\0y\r\n\r\n", 7));
  FIXFILE__("R2.TXT");
  EXPECT_EQ(bytesOf(dir / "R2.TXT"), "xy\r\n\r\n");
  // Only the two files are there: the work files are gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  FIXFILE__("MISSING.TXT");
  EXPECT_EQ(rt::errorCode(), 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// A sync that fails (a disk that reports a write error at the end) leaves the file as it
// was, the error code set and the work file gone, and closes each descriptor once: the
// input closed before the sync is not closed again (which would close whatever file took
// its number meanwhile, here one opened during the sync).
TEST_F(TextFileTest, FixFileWhoseSyncFailsClosesEachDescriptorOnce) {
  write("OUT.TXT", "A\nB\n");
  failSync = true;
  FIXFILE__("OUT.TXT");
  failSync = false;
  EXPECT_EQ(rt::errorCode(), 31);
  rt::clearError();
  EXPECT_EQ(bytesOf(dir / "OUT.TXT"), "A\nB\n");
  ASSERT_GE(openedDuringSync, 0);
  EXPECT_NE(::fcntl(openedDuringSync, F_GETFD), -1) << "a descriptor closed twice";
  ::close(openedDuringSync);
  openedDuringSync = -1;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// The line reader read one piece at a time, byte by byte, as the rules say: the reference
// the buffered reader must agree with.
std::vector<std::string> referenceLines(const std::string& f) {
  auto ph = [&](std::size_t at) {
    if (at + 30 > f.size()) return false;
    const auto c = static_cast<unsigned char>(f[at]);
    if (c < 1 || c > 19) return false;
    for (std::size_t i = 1; i < 30; ++i)
      if (static_cast<unsigned char>(f[at + i]) != 0xFF) return false;
    return true;
  };
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < f.size()) {
    const std::size_t lim = std::min<std::size_t>(1023, f.size() - pos);
    std::size_t end = pos + lim, next = pos + lim;
    for (std::size_t i = pos; i < pos + lim; ++i) {
      if (f[i] == '\n' && !ph(i)) {
        end = i;
        next = i + 1;
        while (next < f.size() && f[next] == '\r' && !ph(next)) ++next;
        break;
      }
    }
    // What is shown: placeholders (whole, inside the line) and CRs out, a NUL ends it.
    std::string shown;
    for (std::size_t i = pos; i < end; ++i) {
      if (f[i] == '\0') break;
      if (end - i >= 30 && ph(i)) {
        i += 29;
        continue;
      }
      if (f[i] != '\r') shown.push_back(f[i]);
    }
    out.push_back(shown);
    pos = next;
  }
  return out;
}

TEST_F(TextFileTest, BufferedReaderAgreesWithThePieceByPieceReader) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 12; ++round) {
    std::string f;
    const int parts = 400 + round * 200;
    for (int i = 0; i < parts; ++i) {
      switch (rng() % 9) {
        case 0: f += '\n'; break;
        case 1: f += '\r'; break;
        case 2: f += "\n\r"; break;
        case 3: f += placeholder(static_cast<int>(rng() % 19) + 1); break;
        case 4: f += std::string(rng() % 2000, 'w'); break;
        case 5: f += std::string(rng() % 3 == 0 ? 5000 : 3, '\r'); break;
        case 6: f += '\0'; break;
        case 7: f += std::string(1, '\n') + std::string(rng() % 40, '\xFF'); break;
        default: f += "text"; break;
      }
    }
    const auto want = referenceLines(f);
    view(f);
    // Sequentially to the end, then every line again at random.
    for (std::size_t n = 0; n < want.size(); ++n)
      ASSERT_EQ(line(static_cast<int>(n) + 1), want[n]) << round << " line " << n + 1;
    ASSERT_EQ(line(static_cast<int>(want.size()) + 1), "<none>");
    for (int k = 0; k < 200; ++k) {
      const std::size_t n = rng() % want.size();
      ASSERT_EQ(line(static_cast<int>(n) + 1), want[n]) << round << " line " << n + 1;
    }
    VIEWCLOSE__();
    // Reached in one jump to the bottom, as Ctrl-PgDn does.
    view(f);
    EXPECT_EQ(line(2000000000), "<none>");
    EXPECT_EQ(lines, static_cast<std::int32_t>(want.size()));
    EXPECT_EQ(line(static_cast<int>(want.size())), want.back());
    VIEWCLOSE__();
  }
}

}  // namespace
