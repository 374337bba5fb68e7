// The three reports byte for byte: the vendor list, the terms code list and the mailing
// labels on empty files, one record, the record that starts page 2, the tag check by
// TAGGED_ONLY, the city line; and whole runs through the destination dialog: a disk file
// with CR LF line ends, a cancelled run ending with the banner, Esc then another key going
// on, Esc on the dialog printing nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/files.h"
#include "data/zip.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "reports/destination.h"
#include "reports/reports.h"
#include "runtime/base/text.h"
#include "support/report_fixture.h"
#include "tagging/tagfile.h"

namespace {

using testing_reports::ReportTest;
using testing_reports::Vendor;

// The layouts are built from counted runs of blanks, so that each column position in the expected
// text can be checked as a number.
std::string sp(std::size_t n) { return std::string(n, ' '); }
std::string rep(char c, std::size_t n) { return std::string(n, c); }
using rt::text::padded;
// Bare line feeds, which the reports write to fill the unused rest of a page. The counts expected
// below shrink by the line feeds that each printed record takes.
std::string lf(std::size_t n) { return std::string(n, '\n'); }

// ---- the vendor list, as laid out -----------------------------------------------------
const std::string kListTitle =
    sp(25) + "V  e  n  d  o  r     L  I  S  T" + "\n\r" + sp(22) + rep('-', 38) + "\r\n\r";
// Page 2 of the list repeats this header but not the title, so the two are kept as separate
// strings.
const std::string kListHeader = " Customer Name" + sp(24) + "Phone #" + sp(7) + "Contact" + "\n\r" +
                                " " + rep('-', 35) + " " + rep('-', 14) + " " + rep('-', 30) +
                                "\r\n\r";
// One vendor takes one line feed. A phone such as (555) 123-4567 fills its 14 columns exactly, and
// an empty phone or contact still fills its column with blanks.
std::string listLine(const std::string& name, const std::string& phone,
                     const std::string& contact) {
  return " " + padded(name, 35) + " " + padded(phone, 14) + " " + padded(contact, 30) + "\r\n\r";
}

// ---- the terms code list ----------------------------------------------------------------
const std::string kTermsTitle = sp(29) + "T e r m s     C o d e s" + "\r\n\n\r";
const std::string kTermsHeader = sp(17) + "Code" + sp(11) + "Description" + sp(9) + "Due Days" +
                                 "\n\r" + sp(16) + rep('\xC4', 7) + sp(7) + rep('\xC4', 15) +
                                 sp(7) + rep('\xC4', 8) + "\r\n\r";
// The days are not padded here: the caller passes them three characters wide and right-aligned,
// such as " 30".
std::string termsLine(const std::string& code, const std::string& terms, const std::string& days) {
  return sp(18) + padded(code, 2) + sp(8) + padded(terms, 20) + sp(6) + days + "\r\n\r";
}
// The page number comes in three characters wide, as in "  1". The footer adds two line feeds and
// ends the page with a form feed.
std::string termsFooter(const std::string& page) {
  return "\n\r" + sp(42) + "PAGE " + page + "\r\n\r\f\r";
}

// ---- the labels -------------------------------------------------------------------------
const std::string kLabelFooter = "\r\n\r\f\r";
// A label takes five line feeds: one before each of its three lines and two after the last. The
// fill counts in the label tests depend on this.
std::string label(const std::string& name, const std::string& address, const std::string& city) {
  return "\n\r  " + padded(name, 35) + "\n\r  " + padded(address, 30) + "\n\r  " +
         padded(city, 40) + "\r\n\n\r";
}

// The zeros in front make text order the same as number order up to 9999: C0002 sorts before
// C0010, where C2 would sort after C10.
std::string code(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%04d", i);
  return buf;
}
// Zero-filled like the codes, because the vendor list sorts by name and the page tests expect the
// vendors in counting order.
std::string name(int i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "NAME %04d", i);
  return buf;
}

// raw() calls the report engine directly and keeps each bare carriage return, which the layout
// tests need. The tests that call run() go through the dialog instead and see the finished file.
class Reports : public ReportTest {
 protected:
  // One copy of a report written raw (before any clean-up) to OUT.TXT.
  std::string raw(const vend::ReportRun& r) {
    // The same local counter goes to the open and to the close, so that the two calls match.
    std::int32_t here = 0;
    vend::OPEN_(*r.file, r.openFlag, &here, r.fileName);
    // The output name has to be set before the report is produced. Each call yields a complete new
    // OUT.TXT, so a test may call raw() several times and compare the whole text each time.
    vend::MEM_DEVICE = "OUT.TXT";
    vend::produceReport(r, vend::dest::Disk);
    vend::CLOSE_(*r.file, r.openFlag, &here);
    return read("OUT.TXT");
  }
  // Writes vendors 1 to count with phone, contact and zip left empty. Their list lines therefore
  // hold only a name, and their city lines end after the state in two blanks.
  void numbered(int count) {
    std::vector<Vendor> v;
    for (int i = 1; i <= count; ++i)
      v.push_back(Vendor{code(i), name(i), 0, "", "ADDR " + std::to_string(i), "CITY", "ST", 0});
    writeVendors(v);
  }
};

TEST_F(Reports, TheVendorListOfAnEmptyFile) {
  writeVendors({});
  vend::TAGGED_ONLY = "N";
  // With no vendors, all 54 body lines of the page are filled with line feeds.
  EXPECT_EQ(raw(vend::custlistRun()), kListTitle + kListHeader + "\r" + "\r" + lf(54) + "\r");
}

TEST_F(Reports, TheVendorListOfOneVendor) {
  writeVendors({Vendor{"A1", "ACME SUPPLY", 5551234567, "JOE SMITH"}});
  vend::TAGGED_ONLY = "N";
  EXPECT_EQ(raw(vend::custlistRun()), kListTitle + kListHeader +
                                          listLine("ACME SUPPLY", "(555) 123-4567", "JOE SMITH") +
                                          "\r" + "\r" + lf(53) + "\r");
}

// 54 vendors fill page 1 exactly, so no fill comes before the second header. The last vendor then
// leaves 54 - 1 = 53 lines to fill on page 2.
TEST_F(Reports, TheFiftyFifthVendorStartsPageTwo) {
  numbered(55);
  vend::TAGGED_ONLY = "N";
  std::string expected = kListTitle + kListHeader;
  for (int i = 1; i <= 54; ++i) expected += listLine(name(i), "", "");
  expected += "\r\r" + kListHeader + listLine(name(55), "", "") + "\r" + "\r" + lf(53) + "\r";
  EXPECT_EQ(raw(vend::custlistRun()), expected);
}

TEST_F(Reports, TheVendorListInNameOrderByTaggedOnly) {
  // The codes run against the names, so the expected ALPHA, MIKE, ZED can only come from sorting
  // by name.
  writeVendors(
      {Vendor{"A", "ZED", 0, "Z"}, Vendor{"B", "ALPHA", 0, "A"}, Vendor{"C", "MIKE", 0, "M"}});
  tag(1, "A");
  tag(1, "B");
  tag(2, "C");  // a label tag: not the vendor list's
  const std::string all =
      listLine("ALPHA", "", "A") + listLine("MIKE", "", "M") + listLine("ZED", "", "Z");
  const std::string tagged = listLine("ALPHA", "", "A") + listLine("ZED", "", "Z");
  // A blank answer gives the same list as "Y"; of the three answers tried, only "N" prints the
  // untagged vendor too.
  for (auto [answer, body] :
       {std::pair{"N", all}, std::pair{"Y", tagged}, std::pair{" ", tagged}}) {
    SCOPED_TRACE(answer);
    vend::TAGGED_ONLY = answer;
    // The answer is a plain character pointer, so one side has to be a std::string for the text to
    // be compared and not the addresses.
    const int lines = answer == std::string("N") ? 3 : 2;
    EXPECT_EQ(raw(vend::custlistRun()),
              kListTitle + kListHeader + body + "\r" + "\r" + lf(54 - lines) + "\r");
  }
}

TEST_F(Reports, TheTermsListOfAnEmptyFile) {
  writeTerms({});
  EXPECT_EQ(raw(vend::printptRun()),
            kTermsTitle + kTermsHeader + "\r" + "\r" + lf(52) + termsFooter("  1"));
}

// The page body holds 52 codes. Title and header take four line feeds and the footer two, which
// makes 58 before the form feed.
TEST_F(Reports, TheFiftyThirdTermsCodeIsOnPageTwo) {
  std::vector<std::tuple<std::string, std::string, double>> terms;
  std::string page1;
  for (int i = 1; i <= 53; ++i) {
    // Two-letter codes that rise in sorted order: 1 gives AA, 27 gives BA and 53 gives CA. The
    // closing zero ends the string.
    char c[3] = {static_cast<char>('A' + (i - 1) / 26), static_cast<char>('A' + (i - 1) % 26), 0};
    const double days = i == 1 ? 0 : i == 2 ? 30 : i;
    terms.emplace_back(c, "TERMS " + std::to_string(i), days);
  }
  writeTerms(terms);
  std::string expected = kTermsTitle + kTermsHeader;
  // Mirrors the days chosen above. Code 1 has zero due days, and zero prints as three blanks, not
  // as a 0.
  auto daysText = [](int i) {
    if (i == 1) return std::string("   ");
    if (i == 2) return std::string(" 30");
    char b[8];
    std::snprintf(b, sizeof b, "%3d", i);
    return std::string(b);
  };
  for (int i = 1; i <= 52; ++i)
    expected += termsLine(std::get<0>(terms[i - 1]), "TERMS " + std::to_string(i), daysText(i));
  expected += "\r" + termsFooter("  1") + kTermsHeader +
              termsLine(std::get<0>(terms[52]), "TERMS 53", daysText(53)) + "\r" + "\r" + lf(51) +
              termsFooter("  2");
  EXPECT_EQ(raw(vend::printptRun()), expected);
}

TEST_F(Reports, TheLabelsOfAnEmptyFile) {
  writeVendors({});
  vend::TAGGED_ONLY = "N";
  EXPECT_EQ(raw(vend::labelRun()), "\r\r\r\r" + lf(58) + kLabelFooter);
}

// Eleven labels take 55 of the 58 body lines and leave 3 to fill; a twelfth would need 5. Alone on
// page 2 it leaves 58 - 5 = 53.
TEST_F(Reports, TheTwelfthLabelStartsPageTwo) {
  numbered(12);
  vend::TAGGED_ONLY = "N";
  std::string expected = "\r\r";
  for (int i = 1; i <= 11; ++i)
    expected += label(name(i), "ADDR " + std::to_string(i), "CITY, ST  ");
  expected += "\r" + lf(3) + kLabelFooter + "\r" + label(name(12), "ADDR 12", "CITY, ST  ") + "\r" +
              "\r" + lf(53) + kLabelFooter;
  EXPECT_EQ(raw(vend::labelRun()), expected);
}

TEST_F(Reports, LabelsInCodeOrderWithTheirCityLinesAndTags) {
  // Covers the forms of the city line: zip with and without the last four digits, a leading zero,
  // and no zip at all. An empty state also loses the blank before it, so "Springfield," is
  // followed by two blanks, not three.
  writeVendors({Vendor{"B", "SECOND", 0, "", "2 MAIN ST", "Springfield", "IL", 627010000},
                Vendor{"A", "FIRST", 0, "", "1 ELM ST", "Springfield", "", 627011234},
                Vendor{"C", "THIRD", 0, "", "3 OAK ST", "Boston", "MA", 21340000},
                Vendor{"D", "FOURTH", 0, "", "4 NOWHERE", "Nowhere", "", 0}});
  tag(2, "C");
  tag(2, "A");
  tag(1, "B");  // a vendor-list tag: not the labels'
  vend::TAGGED_ONLY = "N";
  EXPECT_EQ(raw(vend::labelRun()), "\r\r" + label("FIRST", "1 ELM ST", "Springfield,  62701-1234") +
                                       label("SECOND", "2 MAIN ST", "Springfield, IL  62701") +
                                       label("THIRD", "3 OAK ST", "Boston, MA  02134") +
                                       label("FOURTH", "4 NOWHERE", "Nowhere,  ") + "\r" + "\r" +
                                       lf(38) + kLabelFooter);
  // Two labels take 10 lines, so the fill grows from 58 - 20 = 38 to 48.
  vend::TAGGED_ONLY = "Y";
  EXPECT_EQ(raw(vend::labelRun()), "\r\r" + label("FIRST", "1 ELM ST", "Springfield,  62701-1234") +
                                       label("THIRD", "3 OAK ST", "Boston, MA  02134") + "\r" +
                                       "\r" + lf(48) + kLabelFooter);
}

// A zip is held as one nine-digit number, the first five digits times 10000 plus the last four:
// 02134 is 2134 * 10000 = 21340000. Last digits of 0000 are not shown.
TEST_F(Reports, ZipCodesAsTheFormShowsThem) {
  EXPECT_EQ(vend::zipText(0), "");
  EXPECT_EQ(vend::zipText(21340000), "02134");
  EXPECT_EQ(vend::zipText(627010000), "62701");
  EXPECT_EQ(vend::zipText(627011234), "62701-1234");
  EXPECT_EQ(vend::zipText(5), "00000-0005");
  EXPECT_EQ(vend::parseZip("02134"), 21340000);
  EXPECT_EQ(vend::parseZip(" 62701-1234 "), 627011234);
  EXPECT_EQ(vend::parseZip("627011234"), 627011234);
  // Empty text is a valid zip of 0, unlike the malformed texts below, which give no value.
  EXPECT_EQ(vend::parseZip(""), 0);
  // In turn: too few digits, a short second part, ten digits, letters, and a blank where the dash
  // belongs.
  for (const char* bad : {"2134", "62701-12", "6270112345", "ABCDE", "62701 1234"})
    EXPECT_FALSE(vend::parseZip(bad).has_value()) << bad;
}

// ---- whole runs through the dialog -------------------------------------------------------

// Disk, then the file name, then Enter on the last stop.
std::string toDisk(const std::string& file) { return "'D' Enter '" + file + "' Enter Enter"; }

TEST_F(Reports, ADiskReportEndsWithCrLfLineEndsOnly) {
  writeVendors({Vendor{"A", "ALPHA", 5551234567, "AL"}, Vendor{"B", "BRAVO", 0, "BO"}});
  vend::TAGGED_ONLY = "N";
  ASSERT_TRUE(run(vend::CUSTLIST, toDisk("report.txt")));
  const std::string out = read("report.txt");
  // Checks both directions, since raw output also has carriage returns standing alone: each line
  // feed needs one before it, and each carriage return needs a line feed after it.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      ASSERT_TRUE(i > 0 && out[i - 1] == '\r') << i;
    }
    if (out[i] == '\r') {
      ASSERT_TRUE(i + 1 < out.size() && out[i + 1] == '\n') << i;
    }
  }
  // The columns keep their trailing blanks in the finished file: 5 + 30 makes the 35 of the name,
  // 2 + 28 the 30 of the contact.
  EXPECT_NE(out.find(" ALPHA" + sp(30) + " (555) 123-4567 AL" + sp(28) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(vend::VENDORS_OPEN, 0);
  EXPECT_EQ(vend::TAGFILE_OPEN, 0);
}

TEST_F(Reports, ADatNameIsRefusedInTheDialog) {
  writeVendors({});
  // The second name shows that neither letter case nor trailing blanks get a name past the check.
  for (const char* name : {"x.dat", "OUT.DaT  "}) {
    SCOPED_TRACE(name);
    keys("'D' Enter '" + std::string(name) + "' Enter");
    // The run does not finish here: the dialog is still open with its message on the screen.
    EXPECT_FALSE(run(vend::CUSTLIST, ""));
    EXPECT_EQ(backend.shown().text(10, 26, 30), " Name cannot end with \".DAT\"  ");
    EXPECT_FALSE(std::filesystem::exists(rt::hostPath(name)));
    // The unfinished run leaves its files and windows open, so both are cleared before the next
    // name is tried.
    closeFiles();
    rt::ui().reset();
  }
}

TEST_F(Reports, EscOnTheDialogPrintsNothing) {
  writeVendors({Vendor{"A", "ALPHA"}});
  ASSERT_TRUE(run(vend::CUSTLIST, "Esc"));
  EXPECT_EQ(vend::VENDORS_OPEN, 0);
  EXPECT_EQ(vend::ACTION, 0);
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_NE(e.path().extension(), ".TXT");
}

TEST_F(Reports, EscEscCancelsTheRunWithTheBanner) {
  numbered(5);
  vend::TAGGED_ONLY = "N";
  // The two Esc keys come after those that the dialog uses up, so the running report is what reads
  // them.
  ASSERT_TRUE(run(vend::CUSTLIST, toDisk("CANCEL.TXT") + " Esc Esc"));
  const std::string out = read("CANCEL.TXT");
  const std::string banner =
      "**********************\r\n*  REPORT CANCELLED  *\r\n"
      "**********************\r\n\r\n";
  // Has to hold first: the subtraction below is unsigned and would wrap around on a shorter file.
  ASSERT_GE(out.size(), banner.size());
  EXPECT_EQ(out.substr(out.size() - banner.size()), banner);
  EXPECT_EQ(out.find(name(1)), std::string::npos);  // stopped at the first vendor read
  // The banner of the stop and the one after the body was closed.
  const auto first = out.find("REPORT CANCELLED");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("REPORT CANCELLED", first + 1), std::string::npos);
}

TEST_F(Reports, EscThenAnotherKeyGoesOn) {
  numbered(3);
  vend::TAGGED_ONLY = "N";
  ASSERT_TRUE(run(vend::CUSTLIST, toDisk("GOON.TXT") + " Esc 'x'"));
  const std::string out = read("GOON.TXT");
  EXPECT_EQ(out.find("CANCELLED"), std::string::npos);
  // Finding the last vendor proves that the report ran to its end after the pause.
  EXPECT_NE(out.find(name(3)), std::string::npos);
}

}  // namespace
