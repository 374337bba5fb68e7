// The tag selection lists: the screens cell for cell, the clearing on entry by table, the
// single tag keys with their sequence numbers and the bar moving down, the bulk keys with
// their progress texts, the rows drawn from the tag file, and F5 leading to the question
// form and its report.
#include <gtest/gtest.h>

#include <map>

#include "data/files.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "reports/reportmenu.h"
#include "runtime/base/text.h"
#include "support/golden_screen.h"
#include "support/report_fixture.h"
#include "tagging/tagfile.h"
#include "tagging/taglists.h"

namespace {

using testing_reports::ReportTest;
using testing_reports::Vendor;

std::string code(int i) { return "V" + std::to_string(100 + i); }

class TagLists : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    std::vector<Vendor> v;
    for (int i = 1; i <= 15; ++i)
      v.push_back(Vendor{code(i), "VENDOR " + std::to_string(i), 2125550100.0 + i});
    writeVendors(v);
  }
  // The user's tags of a table on file: pointer -> value.
  std::map<std::int32_t, std::string> tags(int table) {
    rt::RecordFile f(vend::files::tagFile());
    f.share();
    std::map<std::int32_t, std::string> out;
    f.key("TF_:PTRKEY").set();
    for (;;) {
      f.next();
      if (rt::errorCode() != 0) break;
      if (f.number(vend::tf::TBL) != table || f.number(vend::tf::USR) != vend::USER_NO) continue;
      out[static_cast<std::int32_t>(f.number(vend::tf::PTR))] =
          rt::text::trimRight(f.text(vend::tf::VAL));
    }
    rt::clearError();
    f.close();
    return out;
  }
  const rt::Screen& seen() const { return backend.shown(); }
  // The tag column of list rows 1 to 12 (screen rows 8 to 19, column 12).
  std::string marks() const {
    std::string m;
    for (int r = 8; r <= 19; ++r) m += static_cast<char>(seen().at(r, 12).ch);
    return m;
  }
  // The list row under the bar (its colour at the name column), 0 when none.
  int bar() const {
    for (int r = 8; r <= 19; ++r)
      if (seen().at(r, 16).attr == 0x1F) return r - 7;
    return 0;
  }
};

TEST_F(TagLists, TheVendorListModuleCellForCell) {
  EXPECT_FALSE(run(vend::POINTER1, ""));
  // The box and its title, the tag, name and phone columns, the rows (name and phone of
  // the first vendors in code order, the bar on row 1), the down arrows on row 18 for the
  // vendors that follow, and the legend.
  testing_golden::expectScreen(seen());
}

TEST_F(TagLists, TheMailingLabelModuleDiffersWhereItShould) {
  EXPECT_FALSE(run(vend::POINTER2, ""));
  // The title, the columns and the legend of the labels.
  testing_golden::expectScreen(seen());
}

TEST_F(TagLists, OpeningAListClearsItsOwnTableOnly) {
  vend::USER_NO = 1;
  tag(1, code(1));
  tag(2, code(2));
  vend::USER_NO = 2;
  tag(1, code(3));
  vend::USER_NO = 1;
  ASSERT_TRUE(run(vend::POINTER1, "Esc"));
  EXPECT_TRUE(tags(1).empty());
  EXPECT_EQ(tags(2).size(), 1u);
  vend::USER_NO = 2;
  EXPECT_EQ(tags(1).size(), 1u);
}

TEST_F(TagLists, TheTagKeysWithTheirSequenceNumbers) {
  // Ctrl-T three times: three vendors tagged 1, 2, 3, the bar three rows down.
  EXPECT_FALSE(run(vend::POINTER1, "Ctrl-T Ctrl-T Ctrl-T"));
  EXPECT_EQ(marks(), "\xFB\xFB\xFB         ");
  EXPECT_EQ(bar(), 4);
  EXPECT_EQ(tags(1),
            (std::map<std::int32_t, std::string>{
                {pointerOf(code(1)), "1"}, {pointerOf(code(2)), "2"}, {pointerOf(code(3)), "3"}}));
  closeFiles();
  rt::ui().reset();
  // Ctrl-F tags with the next number (1), and on a tagged vendor takes it off, the number
  // as it was before the key (1); Ctrl-U on an untagged vendor changes nothing but moves on.
  EXPECT_FALSE(run(vend::POINTER1, "Ctrl-F Up Ctrl-F Up Ctrl-U Ctrl-U Ctrl-F"));
  EXPECT_EQ(tags(1), (std::map<std::int32_t, std::string>{{pointerOf(code(3)), "2"}}));
  EXPECT_EQ(marks(), "  \xFB         ");
  EXPECT_EQ(bar(), 4);
}

TEST_F(TagLists, TagOnTheLastRowScrolls) {
  EXPECT_FALSE(run(vend::POINTER1, "PgDn Ctrl-T"));
  // The last page showed vendors 4 to 15 with the bar on 15; tagging it leaves the bar there.
  EXPECT_EQ(seen().text(19, 16, 9), "VENDOR 15");
  EXPECT_EQ(seen().at(19, 12).ch, 0xFB);
}

TEST_F(TagLists, TheBulkKeysWithTheirCounts) {
  keys("Alt-T");
  EXPECT_FALSE(run(vend::POINTER1, ""));
  EXPECT_EQ(marks(), std::string(12, '\xFB'));
  auto all = tags(1);
  EXPECT_EQ(all.size(), 15u);
  EXPECT_EQ(all[pointerOf(code(15))], "15");
  closeFiles();
  rt::ui().reset();
  // Alt-F flips every one; then Alt-U and Ctrl-T stores 1 again.
  EXPECT_FALSE(run(vend::POINTER1, "Ctrl-T Alt-F"));
  auto flipped = tags(1);
  EXPECT_EQ(flipped.size(), 14u);
  EXPECT_EQ(flipped.count(pointerOf(code(1))), 0u);
  EXPECT_EQ(flipped[pointerOf(code(2))], "2");
  EXPECT_EQ(marks(), " " + std::string(11, '\xFB'));
  closeFiles();
  rt::ui().reset();
  EXPECT_FALSE(run(vend::POINTER1, "Alt-T Alt-U Ctrl-T"));
  EXPECT_EQ(tags(1), (std::map<std::int32_t, std::string>{{pointerOf(code(1)), "1"}}));
}

TEST_F(TagLists, F5AsksTheQuestionAndPrintsTheTaggedOnes) {
  ASSERT_FALSE(run(vend::POINTER1, "Ctrl-T Down Ctrl-T F5"));
  EXPECT_EQ(seen().text(12, 24, 25), "Print Tagged Items Only? ");
  EXPECT_EQ(seen().at(12, 24).attr, 0x74);
  closeFiles();
  rt::ui().reset();
  // Y, then the list to a disk file: the two tagged vendors (1 and 3). (The run looks at
  // the keyboard only as its counters are shown, so the Esc typed ahead is the list's.)
  vend::PROGRESS_EVERY_MS = 1000000;
  ASSERT_TRUE(
      run(vend::POINTER1, "Ctrl-T Down Ctrl-T F5 'Y' Enter 'D' Enter 'T.TXT' Enter Enter Esc"));
  const std::string out = read("T.TXT");
  EXPECT_NE(out.find("VENDOR 1 "), std::string::npos);
  EXPECT_NE(out.find("VENDOR 3 "), std::string::npos);
  EXPECT_EQ(out.find("VENDOR 2 "), std::string::npos);
  EXPECT_EQ(vend::TAGGED_ONLY, "Y");
  EXPECT_EQ(vend::TAGFILE_OPEN, 0);
  EXPECT_EQ(vend::VENDORS_OPEN, 0);
}

TEST_F(TagLists, TheLabelQuestionWithItsSmallI) {
  ASSERT_FALSE(run(vend::POINTER2, "F5"));
  EXPECT_EQ(seen().text(12, 24, 24), "Print Tagged items Only?");
  EXPECT_EQ(seen().at(12, 36).attr, 0x70);
  EXPECT_EQ(seen().text(12, 51, 5), "(Y/N)");
}

}  // namespace

namespace {

class EmptyTagList : public testing_reports::ReportTest {};

TEST_F(EmptyTagList, AnEmptyVendorFileReturnsAtOnce) {
  writeVendors({});
  EXPECT_TRUE(run(vend::POINTER1, ""));
  EXPECT_TRUE(run(vend::POINTER2, ""));
  EXPECT_EQ(vend::VENDORS_OPEN, 0);
  EXPECT_EQ(vend::TAGFILE_OPEN, 0);
}

}  // namespace
