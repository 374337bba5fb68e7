// The reports as PDF and CSV files: each report's PDF holds every line of its text report on
// as many pages (read back with pdftotext), and is rendered to PNG; each report's CSV reads
// back with the records it printed, in its order and by its tags, a formula-like cell made
// harmless; the labels laid out on sheets from a start label, and the sheet's alignment
// page; a document that cannot be written leaves nothing under its name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/vendfile/csvio.h"
#include "app/vendfile/tableio.h"
#include "data/files.h"
#include "data/labelsheet.h"
#include "data/settings.h"
#include "data/zip.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "open/openfile.h"
#include "reports/destination.h"
#include "reports/reports.h"
#include "support/command.h"
#include "support/golden_screen.h"
#include "support/report_fixture.h"
#include "tagging/tagfile.h"

namespace {

namespace fs = std::filesystem;
using testing_reports::ReportTest;
using testing_reports::Vendor;

using testing_support::commandOutput;

bool havePoppler() {
  return std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") == 0;
}

int pageCount(const fs::path& pdf) {
  const std::string info = commandOutput("pdfinfo '" + pdf.string() + "'");
  std::smatch m;
  if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
  return std::stoi(m[1]);
}

// The text of a PDF (or one region of its first page, in points), lines without their
// blanks at either end, runs of blanks as one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::string squeezed;
    for (char c : l) {
      if (c == '\r' || c == '\f') continue;
      if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed.push_back(c);
    }
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    if (!squeezed.empty()) out.push_back(squeezed);
  }
  return out;
}

std::string pdfText(const fs::path& pdf, const std::string& region = "") {
  return commandOutput("pdftotext -layout " + region + " '" + pdf.string() + "' -");
}

// The text in label cell `n` (from 1) of page `page` of a 30-per-sheet Letter layout.
std::string cellText(const fs::path& pdf, int page, int n) {
  const double x = 0.1875 * 72 + ((n - 1) % 3) * 2.75 * 72, y = 0.5 * 72 + ((n - 1) / 3) * 72;
  char region[160];
  std::snprintf(region, sizeof region, "-r 72 -f %d -l %d -x %d -y %d -W %d -H %d", page, page,
                static_cast<int>(x) + 1, static_cast<int>(y) + 1, static_cast<int>(2.625 * 72) - 2,
                70);
  std::string t;
  for (const std::string& l :
       lines(commandOutput("pdftotext " + std::string(region) + " '" + pdf.string() + "' -")))
    t += (t.empty() ? "" : "|") + l;
  return t;
}

std::string code(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%04d", i);
  return buf;
}

class Documents : public ReportTest {
 protected:
  // Disk, the file name (yes, replace it, when it is there), Enter on the last stop.
  bool toDisk(const std::function<void()>& report, const std::string& file) {
    return run(report, "'D' Enter '" + file + "' Enter " + replace(file) + "Enter");
  }
  std::string replace(const std::string& file) const {
    return fs::exists(dir / file) ? "Enter " : "";
  }
  // The labels' question form: tagged only, then (for a sheet) the start label and the
  // alignment page.
  void vendors(int count, const std::string& lead = "NAME ") {
    std::vector<Vendor> v;
    for (int i = 1; i <= count; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "%s%04d", lead.c_str(), (i * 37) % 1009);
      v.push_back(Vendor{code(i), name, 2125550000.0 + i, "CONTACT " + std::to_string(i),
                         std::to_string(i) + " MAIN ST", "SPRINGFIELD", i % 3 ? "IL" : "",
                         i % 2 ? 627010000.0 + i : 2134 * 10000.0});
    }
    writeVendors(v);
  }
  // Every line of the text report is in the PDF's text, on as many pages.
  void samePages(const std::function<void()>& report, int pages) {
    ASSERT_TRUE(toDisk(report, "OUT.TXT"));
    ASSERT_TRUE(toDisk(report, "OUT.PDF"));
    const std::string pdf = pdfText(dir / "OUT.PDF");
    const auto inPdf = lines(pdf);
    std::map<std::string, int> left;
    for (const std::string& l : inPdf) ++left[l];
    std::string text = read("OUT.TXT");
    int found = 0;
    for (const std::string& l : lines(vend::tableio::toUtf8(text))) {
      ASSERT_GT(left[l], 0) << "not in the PDF: \"" << l << "\"";
      --left[l];
      ++found;
    }
    EXPECT_GT(found, 0);
    EXPECT_EQ(pageCount(dir / "OUT.PDF"), pages);
    // The PDF's pages as the text's: one per form feed where the report has them.
    const auto feeds = static_cast<int>(std::count(text.begin(), text.end(), '\f'));
    if (feeds > 0) {
      EXPECT_EQ(feeds, pages);
    }
    EXPECT_EQ(read("OUT.PDF").substr(0, 5), "%PDF-");
  }
};

TEST_F(Documents, EachReportAsPdfHoldsEveryLineOfItsTextOnAsManyPages) {
  if (!havePoppler())
    GTEST_SKIP() << "pdftotext and pdfinfo are needed (poppler-utils: scripts/install-deps.sh)";
  vendors(120);  // 54 to a page of the list, 11 to a page of labels
  vend::TAGGED_ONLY = "N";
  {
    SCOPED_TRACE("the vendor list");
    samePages(vend::CUSTLIST, 3);
  }
  {
    SCOPED_TRACE("the mailing labels");
    samePages(vend::LABEL, 11);
  }
  std::vector<std::tuple<std::string, std::string, double>> terms;
  for (int i = 0; i < 60; ++i)
    terms.push_back({std::to_string(10 + i), "NET " + std::to_string(i), i});
  writeTerms(terms);
  {
    SCOPED_TRACE("the terms code list");
    samePages(vend::PRINTPT, 2);
    // The rules under the header are drawn as the box character they are.
    EXPECT_NE(pdfText(dir / "OUT.PDF").find("\u2500\u2500\u2500\u2500\u2500\u2500\u2500"),
              std::string::npos);
  }
  // Once to look at: the first page of the terms list.
  int rc = -1;
  commandOutput("pdftoppm -png -r 60 -f 1 -l 1 '" + (dir / "OUT.PDF").string() + "' '" +
                    (fs::path(VEND_BINARY_DIR) / "terms-page").string() + "'",
                &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_GT(fs::file_size(fs::path(VEND_BINARY_DIR) / "terms-page-1.png"), 1000U);
  // Nothing left behind but the two reports.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) {
      // The reports, and the data files with their keys and journals.
      const std::string ext = e.path().extension().string();
      EXPECT_TRUE(ext == ".TXT" || ext == ".PDF" || ext == ".DAT" || ext == ".JNL" ||
                  ext.starts_with(".K"))
          << e.path();
    }
}

TEST_F(Documents, AnEmptyFileIsOneBlankPage) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are needed";
  writeVendors({});
  vend::TAGGED_ONLY = "N";
  ASSERT_TRUE(toDisk(vend::LABEL, "EMPTY.PDF"));
  EXPECT_EQ(pageCount(dir / "EMPTY.PDF"), 1);
}

// Reads a CSV file back: its rows, the byte-order mark off.
std::vector<std::vector<std::string>> csvRows(const std::string& bytes) {
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  std::istringstream in(bytes.substr(3));
  std::vector<std::vector<std::string>> rows;
  for (auto& r : vend::csvio::read(in).rows) rows.push_back(r.fields);
  // Every line ends in CR LF.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << i;
    }
  return rows;
}

TEST_F(Documents, EachReportAsCsvReadsBackAsTheRecordsItPrints) {
  writeVendors({Vendor{"A1", "=HYPERLINK(\"http://x\",\"y\")", 5551234567, "JO, \"THE\" BOSS",
                       "1 ELM", "SPRINGFIELD", "IL", 627011234},
                Vendor{"A2", "-5 TRADERS", 0, "", "2 OAK", "BOSTON", "MA", 21340000},
                Vendor{"A3", "@SUM SUPPLY", 2125550000, "AL", "3 FIR", "TROY", "", 0},
                Vendor{"A4", "+PLUS", 0, "BE", "4 ASH", "RENO", "NV", 895010000},
                Vendor{"A5", "UNTAGGED", 0, "", "5 YEW", "ERIE", "PA", 0},
                Vendor{"A6", "CAF\x82 \x94", 0, "", "", "", "", 0}});
  for (const char* c : {"A1", "A2", "A3", "A4", "A6"}) {
    tag(1, c);
    tag(2, c);
  }
  vend::TAGGED_ONLY = "Y";
  ASSERT_TRUE(toDisk(vend::CUSTLIST, "VLIST.CSV"));
  const auto list = csvRows(read("VLIST.CSV"));
  const std::vector<std::vector<std::string>> wantList = {
      {"Name", "Phone", "Contact"},
      {"'+PLUS", "", "BE"},
      {"'-5 TRADERS", "", ""},
      {"'=HYPERLINK(\"http://x\",\"y\")", "(555) 123-4567", "JO, \"THE\" BOSS"},
      {"'@SUM SUPPLY", "(212) 555-0000", "AL"},
      {"CAF\u00e9 \u00f6", "", ""},
  };
  EXPECT_EQ(list, wantList);

  ASSERT_TRUE(toDisk(vend::LABEL, "LABELS.CSV"));
  const std::vector<std::vector<std::string>> wantLabels = {
      {"Name", "Address", "City", "State", "ZIP"},
      {"'=HYPERLINK(\"http://x\",\"y\")", "1 ELM", "SPRINGFIELD", "IL", "62701-1234"},
      {"'-5 TRADERS", "2 OAK", "BOSTON", "MA", "02134"},
      {"'@SUM SUPPLY", "3 FIR", "TROY", "", ""},
      {"'+PLUS", "4 ASH", "RENO", "NV", "89501"},
      {"CAF\u00e9 \u00f6", "", "", "", ""},
  };
  EXPECT_EQ(csvRows(read("LABELS.CSV")), wantLabels);

  writeTerms({{"30", "NET 30", 30}, {"CO", "-CASH ONLY", 0}});
  ASSERT_TRUE(toDisk(vend::PRINTPT, "TERMS.CSV"));
  const std::vector<std::vector<std::string>> wantTerms = {
      {"Code", "Description", "Due Days"}, {"30", "NET 30", "30"}, {"CO", "'-CASH ONLY", "0"}};
  EXPECT_EQ(csvRows(read("TERMS.CSV")), wantTerms);
}

TEST_F(Documents, EveryVendorOnceInACsvOfManyBlocks) {
  vendors(3000);
  vend::TAGGED_ONLY = "N";
  ASSERT_TRUE(toDisk(vend::CUSTLIST, "ALL.CSV"));
  const auto rows = csvRows(read("ALL.CSV"));
  ASSERT_EQ(rows.size(), 3001U);
  std::map<std::string, int> seen;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3U);
    ++seen[rows[i][2]];
    if (i > 1) {
      EXPECT_LE(rows[i - 1][0], rows[i][0]) << "name order";
    }
  }
  EXPECT_EQ(seen.size(), 3000U);
  for (const auto& [contact, n] : seen) EXPECT_EQ(n, 1) << contact;
}

TEST_F(Documents, ACancelledCsvLeavesTheFileAsItWas) {
  vendors(50);
  vend::TAGGED_ONLY = "N";
  { std::ofstream(dir / "OLD.CSV") << "before"; }
  // Esc, Esc at the first record.
  ASSERT_TRUE(run(vend::CUSTLIST, "'D' Enter 'OLD.CSV' Enter Enter Enter Esc Esc"));
  EXPECT_EQ(read("OLD.CSV"), "before");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("OLD.CSV-")) << e.path();
}

TEST_F(Documents, ADocumentThatCannotBeWrittenLeavesNothingUnderItsName) {
  vendors(400);
  vend::TAGGED_ONLY = "N";
  {
    std::ofstream(dir / "BIG.PDF") << "earlier";
    std::ofstream(dir / "BIG.CSV") << "earlier";
  }
  // A disk that is full after 8 KiB.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The keys end while the box says why.
  const bool pdfRan = run(vend::CUSTLIST, "'D' Enter 'BIG.PDF' Enter Enter Enter");
  std::string pdfBox;
  for (int r = 1; r <= 25; ++r) pdfBox += backend.shown().text(r, 1, 80) + "\n";
  closeFiles();
  rt::ui().reset();
  const bool csvRan = run(vend::CUSTLIST, "'D' Enter 'BIG.CSV' Enter Enter Enter");
  std::string csvBox;
  for (int r = 1; r <= 25; ++r) csvBox += backend.shown().text(r, 1, 80) + "\n";
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(pdfRan);
  EXPECT_FALSE(csvRan);
  EXPECT_NE(pdfBox.find("BIG.PDF not written: DISK FULL"), std::string::npos) << pdfBox;
  EXPECT_NE(csvBox.find("BIG.CSV not written: DISK FULL"), std::string::npos) << csvBox;
  EXPECT_EQ(read("BIG.PDF"), "earlier");
  EXPECT_EQ(read("BIG.CSV"), "earlier");
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    EXPECT_FALSE(n.starts_with("BIG.PDF-") || n.starts_with("BIG.CSV-")) << n;
  }
}

// ---- labels on sheets ------------------------------------------------------------------

class Sheets : public Documents {
 protected:
  void SetUp() override {
    Documents::SetUp();
    setting("LABEL_SHEET", "letter-30");
    vend::LABEL_START = 1;
    vend::LABEL_ALIGNMENT = "N";
  }
};

TEST_F(Sheets, LabelsBeginAtTheStartLabelOfTheFirstSheet) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are needed";
  vendors(20);
  vend::TAGGED_ONLY = "N";
  for (int start : {1, 17}) {
    SCOPED_TRACE(start);
    vend::LABEL_START = static_cast<std::int16_t>(start);
    ASSERT_TRUE(toDisk(vend::LABEL, "SHEET.PDF"));
    const fs::path pdf = dir / "SHEET.PDF";
    // 20 labels from label 1 fill one sheet; from 17, 14 on the first and 6 on a second.
    EXPECT_EQ(pageCount(pdf), start == 1 ? 1 : 2);
    for (int i = 1; i <= 20; ++i) {
      const int at = start - 1 + i;  // the label's place counted over both sheets
      const int page = (at - 1) / 30 + 1, n = (at - 1) % 30 + 1;
      char name[40];
      std::snprintf(name, sizeof name, "NAME %04d", (i * 37) % 1009);
      const std::string zip = vend::zipText(i % 2 ? 627010000.0 + i : 21340000.0);
      const std::string city = "SPRINGFIELD," + std::string(i % 3 ? " IL " : " ") + zip;
      EXPECT_EQ(cellText(pdf, page, n),
                std::string(name) + "|" + std::to_string(i) + " MAIN ST|" + city)
          << "label " << i << " at " << n << " of page " << page;
    }
    // The places before the start label are left free.
    for (int n = 1; n < start; ++n) EXPECT_EQ(cellText(pdf, 1, n), "") << n;
  }
}

TEST_F(Sheets, TheAlignmentPageNumbersEveryLabel) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are needed";
  vendors(5);
  vend::TAGGED_ONLY = "N";
  vend::LABEL_ALIGNMENT = "Y";
  ASSERT_TRUE(toDisk(vend::LABEL, "ALIGN.PDF"));
  vend::LABEL_ALIGNMENT = "N";
  const fs::path pdf = dir / "ALIGN.PDF";
  EXPECT_EQ(pageCount(pdf), 1);
  for (int n = 1; n <= 30; ++n) EXPECT_EQ(cellText(pdf, 1, n), std::to_string(n));
  commandOutput("pdftoppm -png -r 40 -f 1 -l 1 '" + pdf.string() + "' '" +
                (fs::path(VEND_BINARY_DIR) / "alignment-page").string() + "'");
}

// Where the first word of a PDF's first page begins, in points from the top left.
std::pair<double, double> firstWord(const fs::path& pdf) {
  const std::string html = commandOutput("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
  std::smatch m;
  if (!std::regex_search(html, m, std::regex("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"")))
    return {-1, -1};
  return {std::stod(m[1]), std::stod(m[2])};
}

TEST_F(Sheets, OffsetsMoveEveryLabel) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are needed";
  vendors(1);
  vend::TAGGED_ONLY = "N";
  ASSERT_TRUE(toDisk(vend::LABEL, "PLACED.PDF"));
  setting("LABEL_OFFSET_X", "15");
  setting("LABEL_OFFSET_Y", "-2.5");
  ASSERT_TRUE(toDisk(vend::LABEL, "MOVED.PDF"));
  const auto [x0, y0] = firstWord(dir / "PLACED.PDF");
  const auto [x1, y1] = firstWord(dir / "MOVED.PDF");
  ASSERT_GT(x0, 0);
  EXPECT_NEAR(x1 - x0, 15 * 72 / 25.4, 0.2);
  EXPECT_NEAR(y1 - y0, -2.5 * 72 / 25.4, 0.2);
}

TEST_F(Sheets, TheTextReportAndCsvStayAsTheyWere) {
  vendors(3);
  vend::TAGGED_ONLY = "N";
  vend::LABEL_START = 17;
  ASSERT_TRUE(toDisk(vend::LABEL, "SHEET.TXT"));
  const std::string sheet = read("SHEET.TXT");
  setting("LABEL_SHEET", "continuous");
  ASSERT_TRUE(toDisk(vend::LABEL, "PLAIN.TXT"));
  EXPECT_EQ(sheet, read("PLAIN.TXT"));
  EXPECT_NE(sheet.find("  NAME 0037"), std::string::npos);
}

}  // namespace

namespace {

class SheetForm : public testing_reports::ReportTest {
 protected:
  void TearDown() override {
    vend::LABEL_START = 1;
    vend::LABEL_ALIGNMENT = "N";
    ReportTest::TearDown();
  }
};

TEST_F(SheetForm, TheLabelsQuestionFormAsksTheStartLabelAndTheAlignmentPage) {
  if (std::system("command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "poppler-utils are needed";
  setting("LABEL_SHEET", "letter-30");
  std::vector<Vendor> v;
  for (int i = 1; i <= 3; ++i)
    v.push_back(Vendor{"C" + std::to_string(i), "VENDOR " + std::to_string(i)});
  writeVendors(v);
  // The form as drawn: the question, then where to start and the alignment page.
  keys("'N'");
  EXPECT_FALSE(run(vend::CUSTLISTL, ""));
  testing_golden::expectScreen(backend.shown());
  closeFiles();
  rt::ui().reset();
  // Label 31 is on no sheet: the bell, and the form stays on it.
  vend::PROGRESS_EVERY_MS = 1000000;
  const int beeps = backend.beeps();
  ASSERT_TRUE(run(vend::CUSTLISTL,
                  "'N' Enter '31' Enter '5' Enter 'N' Enter 'D' Enter 'AT5.PDF' Enter Enter"))
      << testing_ui::dump(backend.shown());
  EXPECT_EQ(backend.beeps(), beeps + 1);
  EXPECT_EQ(vend::LABEL_START, 5);
  const std::string fifth = commandOutput("pdftotext -r 72 -x 207 -y 109 -W 185 -H 70 '" +
                                          (dir / "AT5.PDF").string() + "' -");
  EXPECT_NE(fifth.find("VENDOR 1"), std::string::npos) << fifth;
  // The alignment page instead of the labels.
  ASSERT_TRUE(run(vend::CUSTLISTL, "'N' Enter Enter 'Y' Enter 'D' Enter 'AL.PDF' Enter Enter"));
  const std::string align = commandOutput("pdftotext '" + (dir / "AL.PDF").string() + "' -");
  EXPECT_EQ(align.find("VENDOR"), std::string::npos);
  EXPECT_NE(align.find("30"), std::string::npos);
}

}  // namespace

namespace {

TEST(LabelSheets, LayoutsByNameAndByTheirNumbersAndWhatDoesNotFit) {
  struct Case {
    const char* text;
    bool takes;
    const char* why;  // a piece of the refusal
  };
  const Case cases[] = {
      {"continuous", true, ""},
      {"Letter-30", true, ""},
      {" a4-21 ", true, ""},
      {"8.5in,11in,3,10,2.625in,1in,0.1875in,0.5in,0.125in,0", true, ""},
      {"210,297,3,7,63.5,38.1,7.25,15.15,2.5,0", true, ""},
      {"210,297,3,7,70,38.1,7.25,15.15,2.5,0", false, "take 222.2 mm, the page is 210.0 mm wide"},
      {"210,297,3,8,63.5,38.1,7.25,15.15,2.5,0", false, "the page is 297.0 mm high"},
      {"210,297,0,7,63.5,38.1,7.25,15.15,2.5,0", false, "from 1 to 50 columns and rows"},
      {"210,297,3,7,63.5,38.1,7.25,15.15,2.5", false, "ten numbers"},
      {"210,297,3,7,63.5,38.1,-7,15.15,2.5,0", false, "ten numbers"},
      {"avery", false, "continuous, letter-30, a4-21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto sheet = vend::parseLabelSheet(c.text, why);
    EXPECT_EQ(sheet.has_value(), c.takes) << why;
    if (!c.takes) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
  std::string why;
  const auto letter = vend::parseLabelSheet("letter-30", why);
  const auto byNumbers =
      vend::parseLabelSheet("8.5in,11in,3,10,2.625in,1in,0.1875in,0.5in,0.125in,0", why);
  ASSERT_TRUE(letter && byNumbers);
  EXPECT_EQ(letter->perSheet(), 30);
  EXPECT_DOUBLE_EQ(letter->labelWidth, byNumbers->labelWidth);
  EXPECT_DOUBLE_EQ(letter->columnGap, byNumbers->columnGap);
}

class LabelSettings : public testing_files::ProgramDirTest {};

TEST_F(LabelSettings, ASheetThatDoesNotFitStopsTheProgramSayingWhy) {
  setting("LABEL_SHEET", "210,297,3,7,70,38.1,7.25,15.15,2.5,0");
  setting("LABEL_OFFSET_X", "25");
  setting("LABEL_OFFSET_Y", "-1.5");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vend::settingsValid("vend"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("VEND_LABEL_SHEET=\"210,297,3,7,70,38.1,7.25,15.15,2.5,0\": LABEL_SHEET takes a "
               "sheet whose labels fit its page"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("LABEL_OFFSET_X takes millimetres from -20 to 20"), std::string::npos) << err;
  EXPECT_EQ(err.find("LABEL_OFFSET_Y"), std::string::npos) << err;
  EXPECT_DOUBLE_EQ(vend::LABEL_OFFSET_Y(), -1.5);
}

}  // namespace
