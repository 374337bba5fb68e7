// Records as CSV/JSON text and the CSV reader behind the data-file utility; the file check
// against files damaged in known ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/vendfile/csvio.h"
#include "app/vendfile/tableio.h"
#include "data/files.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/keyfile.h"
#include "runtime/files/records.h"

namespace {

namespace tio = vend::tableio;

// A small declaration with one field of every kind the conversions handle.
rt::FileDecl sampleDecl() {
  rt::FileDecl d;
  d.label = "SAMPLE";
  d.path = "SAMPLE.DAT";
  d.prefix = "SAM";
  // The six fields lie end to end and fill the record: 8 + 6 + 2 + 4 + 4 + 6 = 30. The file check
  // tests derive their slot size from this length, so a field added or widened here moves their
  // offsets too.
  d.recordLength = 30;
  d.flags = rt::fileflag::Reuse | rt::fileflag::Create;
  // The defaults suit text and plain integers. A decimal passes digits and places, and a date is a
  // Long with the last argument true, which is what sets SAM:DAY apart from SAM:TOTAL.
  auto field = [&](std::string name, rt::FieldType type, std::uint16_t offset, std::uint16_t length,
                   std::uint8_t digits = 0, std::uint8_t places = 0, bool date = false) {
    rt::FieldDecl f;
    f.name = std::move(name);
    f.type = type;
    f.offset = offset;
    f.length = length;
    f.digits = digits;
    f.places = places;
    f.date = date;
    d.fields.push_back(f);
  };
  field("SAM:CODE", rt::FieldType::String, 0, 8);
  // The digits are those before the point: 9 and 2 places make eleven stored digits, the same as
  // the 11 and 0 of SAM:PHONE, so both take six bytes.
  field("SAM:AMOUNT", rt::FieldType::Decimal, 8, 6, 9, 2);
  field("SAM:COUNT", rt::FieldType::Short, 14, 2);
  field("SAM:DAY", rt::FieldType::Long, 16, 4, 0, 0, true);
  field("SAM:TOTAL", rt::FieldType::Long, 20, 4);
  field("SAM:PHONE", rt::FieldType::Decimal, 24, 6, 11, 0);
  rt::KeyDecl k;
  k.name = "SAM:CODE_KEY";
  k.components = {"SAM:CODE"};
  // NoCase is the one flag set. The file check below treats this key as unique, and its test of a
  // value held twice relies on that.
  k.flags = rt::keyflag::NoCase;
  d.keys.push_back(k);
  return d;
}

// The tests work on the record buffer alone; no data file is opened. The declaration stands before
// the file because members are built in that order and the file is built from it. field()
// dereferences the lookup directly, so a name passed to it must be one that sampleDecl declares.
class FieldTextTest : public ::testing::Test {
 protected:
  rt::FileDecl decl = sampleDecl();
  rt::RecordFile file{decl};
  const rt::FieldDecl& field(const char* name) { return *decl.field(name); }
};

TEST_F(FieldTextTest, TextIsStoredAndShownAsExported) {
  struct Case {
    const char* field;
    const char* in;
    const char* shown;
  };
  // Rounding comes before the width is judged: 999999999.994 rounds down to 999999999.99 and fits,
  // while 999999999.995, among the refused values of a later test, would carry to ten whole
  // digits. The date 12/29/1800 is day 1, the lowest that is taken.
  const Case cases[] = {
      {"SAM:AMOUNT", "-12345.67", "-12345.67"},
      {"SAM:AMOUNT", "1.005", "1.01"},  // rounded half away from zero to the places
      {"SAM:AMOUNT", "-1.005", "-1.01"},
      {"SAM:AMOUNT", "-0.004", "0.00"},  // no negative zero
      {"SAM:AMOUNT", "999999999.99", "999999999.99"},
      {"SAM:AMOUNT", "999999999.994", "999999999.99"},
      {"SAM:AMOUNT", " 12 ", "12.00"},
      {"SAM:AMOUNT", ".5", "0.50"},
      {"SAM:AMOUNT", "", "0.00"},
      {"SAM:PHONE", "31255501190", "31255501190"},  // all eleven digits, kept exactly
      {"SAM:PHONE", "031011234", "31011234"},
      {"SAM:COUNT", "-32768", "-32768"},
      {"SAM:COUNT", "+7", "7"},
      {"SAM:TOTAL", "-2147483648", "-2147483648"},
      {"SAM:DAY", "1/1/1801", "1/1/1801"},
      {"SAM:DAY", "12/29/1800", "12/29/1800"},
      {"SAM:DAY", "12/31/9999", "12/31/9999"},
      {"SAM:DAY", "02/29/2000", "2/29/2000"},
      {"SAM:DAY", "", ""},
      {"SAM:CODE", "ACME   ", "ACME"},
      {"SAM:CODE", "  ACME", "  ACME"},     // leading blanks are text
      {"SAM:CODE", "Çafé½", "Çafé½"},       // code page 437 letters, one byte each
      {"SAM:CODE", "Cafe\u0301", "Café"},   // a base letter and a combining accent: the letter
      {"SAM:CODE", "A\u030A\u2126", "ÅΩ"},  // Å decomposed, the ohm sign: the code page's letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.in + "\"");
    // Clearing first keeps one case from passing on the value the case before it left in the same
    // field.
    file.clear();
    auto problem = tio::setFieldText(file, field(c.field), c.in);
    // The text behind << is evaluated just when the assertion fails, so the problem is
    // dereferenced only when there is one.
    ASSERT_FALSE(problem.has_value()) << *problem;
    EXPECT_EQ(tio::fieldText(file, field(c.field)), c.shown);
  }
}

TEST_F(FieldTextTest, StoredBytesFollowTheFormat) {
  ASSERT_FALSE(tio::setFieldText(file, field("SAM:AMOUNT"), "-12345.67"));
  // SAM:AMOUNT takes bytes 8 to 13. The first half-byte holds the sign, 8 for this negative value,
  // and the other eleven hold the digits without a point: 00001234567 with two places is 12345.67.
  const std::vector<std::uint8_t> packed(file.record().begin() + 8, file.record().begin() + 14);
  EXPECT_EQ(packed, (std::vector<std::uint8_t>{0x80, 0x00, 0x01, 0x23, 0x45, 0x67}));
  ASSERT_FALSE(tio::setFieldText(file, field("SAM:DAY"), "1/1/2000"));
  // A date is kept as a day number in which 1/1/1801 is 4. From there to 1/1/2000 are 199 years
  // with 48 leap days, 199 * 365 + 48 = 72683 days, which gives 72687.
  EXPECT_EQ(file.number("SAM:DAY"), 72687);
  ASSERT_FALSE(tio::setFieldText(file, field("SAM:CODE"), "Ç"));
  // The letter is two bytes in UTF-8 but one in the record, and the rest of the field is filled
  // with blanks.
  EXPECT_EQ(file.record()[0], 0x80);
  EXPECT_EQ(file.record()[1], ' ');
}

TEST_F(FieldTextTest, BadTextIsRefusedWithItsReasonAndLeavesTheBuffer) {
  struct Case {
    const char* field;
    const char* in;
    const char* problem;
  };
  // A date must exist before its range is looked at: 2/30/1700 is refused as no such date although
  // it is also too early, while 12/28/1800 is a real day, one before the lowest. The year 1900 has
  // no 29 February, being a century that 400 does not divide.
  const Case cases[] = {
      {"SAM:AMOUNT", "12a45", "not a number: 12a45"},
      {"SAM:AMOUNT", "1e5", "not a number: 1e5"},
      {"SAM:AMOUNT", "1,000", "not a number: 1,000"},
      {"SAM:AMOUNT", "-", "not a number: -"},
      {"SAM:AMOUNT", "1000000000", "too wide for DECIMAL(9,2): 1000000000"},
      {"SAM:AMOUNT", "999999999.995", "too wide for DECIMAL(9,2): 999999999.995"},  // carries over
      {"SAM:PHONE", "123456789012", "too wide for DECIMAL(11,0): 123456789012"},
      {"SAM:COUNT", "32768", "out of range (-32768 to 32767): 32768"},
      {"SAM:COUNT", "1.5", "not a number: 1.5"},
      {"SAM:TOTAL", "2147483648", "out of range (-2147483648 to 2147483647): 2147483648"},
      {"SAM:DAY", "2/29/1900", "no such date: 2/29/1900"},
      {"SAM:DAY", "13/1/2000", "no such date: 13/1/2000"},
      {"SAM:DAY", "4/31/1999", "no such date: 4/31/1999"},
      {"SAM:DAY", "12/28/1800", "out of range (12/29/1800 to 12/31/9999): 12/28/1800"},
      {"SAM:DAY", "2/30/1700", "no such date: 2/30/1700"},
      {"SAM:DAY", "1/1/99", "not a date (month/day/four-digit year): 1/1/99"},
      {"SAM:DAY", "1999-01-01", "not a date (month/day/four-digit year): 1999-01-01"},
      {"SAM:CODE", "ABCDEFGHI", "too long (9 characters, at most 8): ABCDEFGHI"},
      {"SAM:CODE", "日本",
       "no code page 437 form for 日 (U+65E5) at character 1, 本 (U+672C) at character 2: 日本"},
      {"SAM:CODE", "Caf€", "no code page 437 form for € (U+20AC) at character 4: Caf€"},
      {"SAM:CODE", "☺x",
       "no code page 437 form for ☺ (U+263A) at character 1: ☺x"},  // a control byte's glyph
      {"SAM:CODE", "a\xC3",
       "not UTF-8 (the byte \\xC3 at character 2): a\\xC3"},  // a byte that is no UTF-8, escaped
      {"SAM:CODE", "Caf\xE9", "not UTF-8 (the byte \\xE9 at character 4): Caf\\xE9"},  // Latin-1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- \"" + c.in + "\"");
    file.clear();
    // The buffer needs a value of its own first, or a refusal that wiped the field would look the
    // same as one that left it alone. The date field gets a date because it would refuse a bare 7.
    const char* earlier = std::string(c.field) == "SAM:DAY" ? "1/1/2000" : "7";
    ASSERT_FALSE(tio::setFieldText(file, field(c.field), earlier));
    const std::vector<std::uint8_t> before(file.record().begin(), file.record().end());
    auto problem = tio::setFieldText(file, field(c.field), c.in);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, c.problem);
    // The whole record is compared, so a refused value that spilled into a neighbouring field
    // would show up as well.
    EXPECT_EQ(std::vector<std::uint8_t>(file.record().begin(), file.record().end()), before);
  }
}

// Values in messages are cut to 40 characters and show their control characters escaped;
// a text field refuses control characters, but for the printer's control-code strings.
TEST_F(FieldTextTest, MessagesShowValuesSafely) {
  using vend::tableio::shownValue;
  EXPECT_EQ(shownValue("plain"), "plain");
  EXPECT_EQ(shownValue(std::string(40, 'x')), std::string(40, 'x'));
  // The limit is 40 characters, with the dots added after them: 40 pass whole, 41 become 40 and
  // three dots.
  EXPECT_EQ(shownValue(std::string(41, 'x')), std::string(40, 'x') + "...");
  // The length 10 is passed because the text holds a NUL, at which a plain C string would end.
  EXPECT_EQ(shownValue(std::string("a\nb\tc\rd\0e\x1B", 10)), "a\\nb\\tc\\rd\\0e\\x1B");
  EXPECT_EQ(shownValue("caf\xC3\xA9 \xFF"), "caf\xC3\xA9 \\xFF");
  // The cut counts characters, not bytes. The accented letter is the fortieth character though it
  // ends at byte 41, so it is kept whole and the y and z go.
  EXPECT_EQ(shownValue(std::string(39, 'x') + "\xC3\xA9yz"), std::string(39, 'x') + "\xC3\xA9...");

  const rt::FieldDecl* code = file.decl().field("SAM:CODE");
  ASSERT_NE(code, nullptr);
  // The first value carries its length for the sake of the NUL inside it. Positions in the
  // messages count from 1.
  for (const auto& [in, why] : std::vector<std::pair<std::string, std::string>>{
           {std::string("AB\0C", 4), "a control character (NUL) at character 3: AB\\0C"},
           {"A\nB", "a control character (LF) at character 2: A\\nB"},
           {"\tAB", "a control character (TAB) at character 1: \\tAB"}}) {
    auto problem = vend::tableio::setFieldText(file, *code, in);
    ASSERT_TRUE(problem.has_value()) << why;
    EXPECT_EQ(*problem, why);
  }
  rt::RecordFile printers(vend::files::prnctl());
  printers.clear();
  const rt::FieldDecl* bold = printers.decl().field("PC_:BOLDON");
  ASSERT_NE(bold, nullptr);
  // The literal is split after the escape because E is a hexadecimal digit and would otherwise be
  // read as part of \x1B. The same four bytes that a SAM:CODE field would refuse are accepted
  // here.
  EXPECT_FALSE(vend::tableio::setFieldText(printers, *bold,
                                           "\x1B"
                                           "E\r\n")
                   .has_value());
  EXPECT_EQ(printers.text("PC_:BOLDON").substr(0, 4),
            "\x1B"
            "E\r\n");
}

// Names lose their SAM: prefix in the JSON. A decimal without places must come out as an integer,
// and a field that was not set still appears, with COUNT as 0, so the object has one member for
// each of the six fields.
TEST_F(FieldTextTest, JsonCarriesNumbersAsNumbersAndDatesAsText) {
  ASSERT_FALSE(tio::setFieldText(file, field("SAM:CODE"), "A\"B"));
  ASSERT_FALSE(tio::setFieldText(file, field("SAM:AMOUNT"), "-1.5"));
  ASSERT_FALSE(tio::setFieldText(file, field("SAM:DAY"), "7/4/1998"));
  ASSERT_FALSE(tio::setFieldText(file, field("SAM:PHONE"), "2125550100"));
  const auto j = tio::recordJson(file);
  EXPECT_EQ(j.at("CODE"), "A\"B");
  EXPECT_DOUBLE_EQ(j.at("AMOUNT").get<double>(), -1.5);
  EXPECT_EQ(j.at("DAY"), "7/4/1998");
  EXPECT_TRUE(j.at("PHONE").is_number_integer());
  EXPECT_EQ(j.at("PHONE").get<std::int64_t>(), 2125550100);
  EXPECT_EQ(j.at("COUNT"), 0);
  EXPECT_EQ(j.size(), 6u);
}

TEST(ColumnsTest, GroupsAreLeftOutAndNamesMatchInAnyCase) {
  rt::FileDecl d = sampleDecl();
  rt::FieldDecl group;
  group.name = "SAM:BOTH";
  group.type = rt::FieldType::Group;
  group.offset = 20;
  group.length = 10;
  // The group covers offsets 20 to 29, the same bytes as SAM:TOTAL and SAM:PHONE. It goes in
  // before them, in the middle of the list, so that leaving it out must not disturb the order of
  // the columns around it.
  d.fields.insert(d.fields.begin() + 4, group);
  std::vector<std::string> names;
  for (const auto* f : tio::columns(d)) names.push_back(tio::columnName(*f));
  EXPECT_EQ(names, (std::vector<std::string>{"CODE", "AMOUNT", "COUNT", "DAY", "TOTAL", "PHONE"}));
  // The results are compared as pointers into d.fields, so both lookups have to come after the
  // insertion, which may move the fields in memory.
  EXPECT_EQ(tio::findColumn(d, "amount"), d.field("SAM:AMOUNT"));
  EXPECT_EQ(tio::findColumn(d, "sam:code"), d.field("SAM:CODE"));
  // The group exists in the declaration, yet a search by its name finds nothing, just as for a
  // name that is not there at all.
  EXPECT_EQ(tio::findColumn(d, "BOTH"), nullptr);
  EXPECT_EQ(tio::findColumn(d, "COLOUR"), nullptr);
}

TEST(DatesTest, DayNumbersAndText) {
  EXPECT_EQ(tio::dateText(4), "1/1/1801");
  EXPECT_EQ(tio::dateText(72687), "1/1/2000");
  // Zero stands for no date and gives empty text, the counterpart of the empty input that the
  // field tests accept for SAM:DAY.
  EXPECT_EQ(tio::dateText(0), "");
  // Each day number goes to text and back, starting from 1, the lowest date. Zero is left out
  // because its text is empty.
  for (std::int32_t day : {1, 4, 365, 36524, 72687, 73000, 800000}) {
    auto back = tio::parseDate(tio::dateText(day));
    ASSERT_TRUE(back.has_value()) << day;
    EXPECT_EQ(*back, day);
  }
}

TEST(CodePageTest, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // The loop starts at 1, so NUL is not part of the round trip.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto back = tio::fromUtf8(tio::toUtf8(all));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
  // A round trip would also succeed with a wrong table as long as it were one-to-one, so two known
  // letters of code page 437 tie the table down.
  EXPECT_EQ(tio::toUtf8("\xE1\xFB"), "ß√");
}

TEST(CsvTest, FieldsAreQuotedWhenTheyMustBe) {
  // Quotes are put around a comma, a quote, a line break and a blank at either end. A blank inside
  // the text and an empty field need none, and a quote within the text is doubled.
  EXPECT_EQ(tio::csvLine({"a", "b c", "", "x,y", "say \"hi\"", " lead", "trail ", "two\nlines"}),
            "a,b c,,\"x,y\",\"say \"\"hi\"\"\",\" lead\",\"trail \",\"two\nlines\"");
}

TEST(CsvTest, FormulaTextIsWrittenAsTextAndComesBack) {
  struct Case {
    const char* stored;
    const char* cell;
  };
  // An apostrophe is added when the text starts with a formula sign, or with apostrophes and then
  // such a sign. Counting the stored apostrophes in keeps the way back clear: '=x is written as
  // ''=x, and taking one off gives '=x again. A blank in front, as in " =1", means no guard.
  const Case cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1+1", "'+1+1"},
      {"-5", "'-5"},
      {"@A", "'@A"},
      {"\tx", "'\tx"},
      {"\r", "'\r"},
      {"'=x", "''=x"},  // a stored apostrophe before a formula sign keeps its own
      {"''+", "'''+"},
      {"'Tis", "'Tis"},  // an apostrophe before anything else is plain text
      {"'", "'"},
      {"a=b", "a=b"},
      {" =1", " =1"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Every pair is checked in both directions, so a new case must be an exact pair of stored text
    // and cell.
    EXPECT_EQ(rt::text::formulaSafe(c.stored), c.cell) << c.stored;
    EXPECT_EQ(rt::text::formulaTakenBack(c.cell), c.stored) << c.cell;
  }
  // A cell written by hand with the apostrophe a spreadsheet puts in front is taken back too.
  EXPECT_EQ(rt::text::formulaTakenBack("'@SUM(A1)"), "@SUM(A1)");
}

TEST_F(FieldTextTest, OnlyTextFieldsAreGuardedInCells) {
  ASSERT_FALSE(tio::setFieldFromCell(file, field("SAM:CODE"), "'=A1"));
  EXPECT_EQ(tio::fieldText(file, field("SAM:CODE")), "=A1");
  EXPECT_EQ(tio::cellText(file, field("SAM:CODE")), "'=A1");
  // A negative number starts with a formula sign as well, but a number field is written without
  // the apostrophe and refuses one when read, since '-12.50 is not a number.
  ASSERT_FALSE(tio::setFieldFromCell(file, field("SAM:AMOUNT"), "-12.50"));
  EXPECT_EQ(tio::cellText(file, field("SAM:AMOUNT")), "-12.50");
  EXPECT_TRUE(tio::setFieldFromCell(file, field("SAM:AMOUNT"), "'-12.50").has_value());
}

TEST(CsvTest, ReadingGivesEachRowWithTheLineItStartsOn) {
  // The byte order mark is a literal of its own because the C of CODE would be taken into the last
  // hexadecimal escape. The rows cover both line endings, a break inside quotes, blanks kept in a
  // bare field, doubled quotes and a last line without an end.
  std::istringstream in(
      "\xEF\xBB\xBF"
      "CODE,NAME\r\n"
      "\r\n"
      "A,\"two\nlines\"\n"
      "B, spaced ,\"x,\"\"y\"\"\"\n"
      "\n"
      "C,last");
  const auto r = vend::csvio::read(in);
  ASSERT_EQ(r.errorLine, 0) << r.error;
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0].line, 1);
  EXPECT_EQ(r.rows[0].fields, (std::vector<std::string>{"CODE", "NAME"}));
  EXPECT_EQ(r.rows[1].line, 3);
  EXPECT_EQ(r.rows[1].fields, (std::vector<std::string>{"A", "two\nlines"}));
  EXPECT_EQ(r.rows[2].line, 5);
  EXPECT_EQ(r.rows[2].fields, (std::vector<std::string>{"B", " spaced ", "x,\"y\""}));
  EXPECT_EQ(r.rows[3].line, 7);
  EXPECT_EQ(r.rows[3].fields, (std::vector<std::string>{"C", "last"}));
}

TEST(CsvTest, BrokenQuotingIsReportedAtItsLine) {
  {
    std::istringstream in("A,B\nC,\"open\nD,E\n");
    const auto r = vend::csvio::read(in);
    EXPECT_EQ(r.errorLine, 2);
  }
  {
    std::istringstream in("A,B\nC,x\"y\n");
    const auto r = vend::csvio::read(in);
    // A quote in the middle of a field that did not start with one is refused rather than taken as
    // text.
    EXPECT_EQ(r.errorLine, 2);
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(CsvTest, WhatIsWrittenReadsBackTheSame) {
  const std::vector<std::string> fields = {"", " a ", "b,c", "\"", "line\r\nbreak", "\x1B(s3B"};
  std::istringstream in(tio::csvLine(fields) + "\n" + tio::csvLine(fields) + "\n");
  const auto r = vend::csvio::read(in);
  ASSERT_EQ(r.errorLine, 0) << r.error;
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].fields, fields);
  EXPECT_EQ(r.rows[1].fields, fields);
  EXPECT_EQ(r.rows[1].line, 3);
}

// ---- the file check ----------------------------------------------------------------------

namespace fs = std::filesystem;

// A file of six records A to F, 3 and then 5 deleted: the chain runs 5 -> 3.
class FileCheckTest : public ::testing::Test {
 protected:
  // The slots follow an 85-byte header, 27 bytes for each of the six field definitions and 25 for
  // the key, which are 19 and 6 for its single component.
  static constexpr std::size_t kFirstSlot = 85 + 27 * 6 + 25;  // 272
  // A slot is a status byte, a four-byte link and the 30-byte record. The patches below rely on
  // this: slot(n) is the status, slot(n) + 1 the link to the next deleted slot, and slot(n) + 5
  // the first byte of SAM:CODE.
  static constexpr std::size_t kSlotSize = 35;

  void SetUp() override {
    // The process number and the test name keep tests that run at the same time out of each
    // other's folder.
    dir = fs::temp_directory_path() /
          ("vendfile_test." + std::to_string(::getpid()) + "." +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    dat = (dir / "SAMPLE.DAT").string();
    key = vend::filecheck::keyFilePath(dat, 1);
    rt::RecordFile f(decl);
    f.setName(dat);
    f.create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    for (const char* code : {"A", "B", "C", "D", "E", "F"}) {
      f.clear();
      f.setText("SAM:CODE", code);
      f.add();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    }
    // The order matters. The slot deleted last becomes the head of the chain and links to the one
    // deleted before it, so 5 points at 3.
    for (int n : {3, 5}) {
      f.get(n);
      f.remove();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    }
    // The file is closed before any test changes its bytes from outside.
    f.close();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> check() { return vend::filecheck::check(decl, dat); }

  void patch(const std::string& path, std::size_t offset, std::vector<std::uint8_t> bytes) {
    // Opening for both reading and writing keeps the existing bytes; a stream opened for output
    // alone would empty the file first.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  }
  // Lowest byte first, as the numbers lie in the files: le32(5) is 05 00 00 00.
  static std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }
  // Records count from 1, so slot(1) is 272 and slot(3) is 272 + 2 * 35 = 342.
  std::size_t slot(int n) { return kFirstSlot + static_cast<std::size_t>(n - 1) * kSlotSize; }

  rt::FileDecl decl = sampleDecl();
  fs::path dir;
  std::string dat, key;
};

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

TEST_F(FileCheckTest, AFileWrittenByTheServicesIsSound) {
  const auto problems = check();
  EXPECT_TRUE(problems.empty()) << joined(problems);
  // The fixture is what the tests below assume.
  std::ifstream in(dat, std::ios::binary);
  std::vector<char> h(85);
  in.read(h.data(), 85);
  EXPECT_EQ(static_cast<unsigned char>(h[33]), 5);  // chain head
  // Deleting does not shorten the file: six slots remain, 272 + 6 * 35 = 482 bytes.
  EXPECT_EQ(fs::file_size(dat), kFirstSlot + 6 * kSlotSize);
}

TEST_F(FileCheckTest, EachDamageIsNamed) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* problem;
  };
  // Each damage is a function so that it runs in the loop below, on freshly restored files. For
  // the cycle, slot 3, the end of the chain, is linked back to 5. In the definitions, byte 17 of
  // the second entry is the low byte of the field's offset, changed from 8 to 9.
  const std::vector<Case> cases = {
      {"cycle", [&] { patch(dat, slot(3) + 1, le32(5)); }, "the chain has a cycle"},
      {"chain to a live record", [&] { patch(dat, 33, le32(4)); },
       "the chain head points at record 4, which is not deleted"},
      {"chain past the end", [&] { patch(dat, slot(5) + 1, le32(9)); },
       "record 5 points at record 9, past the last slot 6"},
      {"deleted count", [&] { patch(dat, 9, le32(3)); }, "deleted count is 3, 2 slots are deleted"},
      {"highest live", [&] { patch(dat, 25, le32(4)); }, "highest live record is 4, should be 6"},
      {"lowest live", [&] { patch(dat, 29, le32(2)); }, "lowest live record is 2, should be 1"},
      {"slot count past the end", [&] { patch(dat, 5, le32(7)); }, "slot count 7 needs"},
      {"status", [&] { patch(dat, slot(2), {0x00}); },
       "slot 2: status 0x00: neither added nor deleted"},
      {"status bits", [&] { patch(dat, slot(2), {0x81}); },
       "slot 2: status 0x81: unknown status bits"},
      {"signature", [&] { patch(dat, 0, {'X'}); }, "signature is not \"QD\""},
      {"foreign", [&] { patch(dat, 2, {0xB0}); }, "flag 0x10 is set"},
      {"lock word", [&] { patch(dat, 71, le32(1)); },
       "header: the lock word (offset 71) is 1: other stations take the file as locked"},
      {"record name", [&] { patch(dat, 37, {'X'}); }, "record name is \"XECORD\""},
      {"second name", [&] { patch(dat, 49, {'X'}); }, "header: second name \"X\" is not blank"},
      {"prefix", [&] { patch(dat, 61, {'X'}); }, "header: prefix is \"XAM\", should be \"SAM\""},
      {"after the prefix", [&] { patch(dat, 64, {'X'}); },
       "header: the three bytes after the prefix (offset 64) are not blank"},
      {"second count", [&] { patch(dat, 15, {2}); },
       "header: second count of definition entries (offset 15) is 2, should be 0"},
      {"memo length", [&] { patch(dat, 67, {7}); },
       "header: memo length (offset 67) is 7, should be 0"},
      {"spare word", [&] { patch(dat, 69, {1}); },
       "header: spare word (offset 69) is 1, should be 0"},
      {"number of keys", [&] { patch(dat, 4, {2}); },
       "header: number of keys (offset 4) is 2, should be 1"},
      {"field entry", [&] { patch(dat, 85 + 27 + 17, {9}); },
       "definitions: field 2 (SAM:AMOUNT): the file has type 8 \"SAM:AMOUNT\" offset 9"},
      {"key entry", [&] { patch(dat, 85 + 27 * 6 + 17, {0x30}); },
       "definitions: key 1 (SAM:CODE_KEY): the file has \"SAM:CODE_KEY\" flags 0x30"},
      {"short", [&] { fs::resize_file(dat, 40); }, "shorter than the 85-byte header"},
      {"key file missing", [&] { fs::remove(key); }, "SAMPLE.K01: missing (SAM:CODE_KEY)"},
      {"key entry lost",
       [&] {
         // The entry is taken out through the key file's own service, so the index stays well
         // formed and just lacks record 4. The key value must be padded with blanks to all eight
         // bytes to match the stored entry. A failed ASSERT here leaves the lambda, not the test.
         rt::KeyFile kf;
         ASSERT_EQ(kf.open(key, vend::filecheck::keySpec(decl, 1), true), 0);
         rt::KeyEntry e{{'D', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 4};
         ASSERT_EQ(kf.remove(e), 0);
         kf.close();
       },
       "SAMPLE.K01: no entry for record 4"},
      {"entry of a deleted record",
       [&] {
         rt::KeyFile kf;
         ASSERT_EQ(kf.open(key, vend::filecheck::keySpec(decl, 1), true), 0);
         // Record 3 was deleted by the fixture and its entry went with it; this puts the entry
         // back while the slot stays deleted.
         ASSERT_EQ(kf.insert({{'C', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 3}), 0);
         kf.close();
       },
       "SAMPLE.K01: entry for record 3 with a deleted record"},
      {"a record changed behind the key", [&] { patch(dat, slot(2) + 5, {'Z'}); },
       "SAMPLE.K01: entry for record 2 with a key value the record does not hold"},
      {"a unique value twice", [&] { patch(dat, slot(2) + 5, {'A'}); },
       "SAM:CODE_KEY: records 1 and 2 have the same value in a unique key"},
      {"key file header", [&] { patch(key, 29, {3}); }, "SAMPLE.K01: header entries per node"},
      {"key file zero word", [&] { patch(key, 24, le32(9)); },
       "SAMPLE.K01: header zero word (offset 24) is 9, should be 0"},
      {"key file entry size", [&] { patch(key, 31, {11}); },
       "SAMPLE.K01: header entry size (offset 31) is 11, should be 12"},
  };
  const fs::path pristine = dir / "pristine";
  fs::create_directories(pristine);
  // The copies lie in a folder inside the one being listed, so the test for regular files is
  // needed to skip that folder itself.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), pristine / e.path().filename());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copying over the old files undoes changed bytes, the file cut to 40 bytes and the removed
    // key file alike, so the cases do not depend on their order.
    for (const auto& e : fs::directory_iterator(pristine))
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    c.damage();
    const auto problems = check();
    // One matching line is enough, because a single damage may upset several things the check
    // looks at. The failure text lists what was reported instead.
    EXPECT_TRUE(mentions(problems, c.problem)) << "expected: " << c.problem << "\n"
                                               << joined(problems);
  }
}

std::string contents(const std::string& path) {
  std::string s(fs::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}

TEST_F(FileCheckTest, TheCheckOnlyReads) {
  // The file is damaged first, since a check that repaired what it found would have nothing to
  // change in a sound one.
  patch(dat, slot(3) + 1, le32(5));
  const std::string before = contents(dat), keyBefore = contents(key);
  EXPECT_FALSE(check().empty());
  EXPECT_EQ(contents(dat), before);
  EXPECT_EQ(contents(key), keyBefore);
}

TEST(FileCheckDefinitionsTest, SizesFollowTheDeclaration) {
  const rt::FileDecl d = sampleDecl();
  // The definitions are 27 bytes for each field and, for each key, 19 bytes and 6 more for each
  // component, here one: 162 + 25 = 187.
  EXPECT_EQ(vend::filecheck::definitions(d).size(), 27u * 6 + 19 + 6);
  EXPECT_EQ(fs::path(vend::filecheck::keyFilePath("/x/SAMPLE.DAT", 10)).filename(), "SAMPLE.K0A");
  // The number of the key is written in base 36 with two places: 10 is 0A, and 37 is 36 + 1, so
  // 11. In hexadecimal it would be 25.
  EXPECT_EQ(fs::path(vend::filecheck::keyFilePath("/x/SAMPLE.DAT", 37)).filename(), "SAMPLE.K11");
}

}  // namespace
