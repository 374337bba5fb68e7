// The tag file: every job of TAG_ keeps to the user's own tags, the bulk clearing jobs with
// their message-line counts, flipping, the pointer walk by value, the invalid calls, and a
// missing tag file created on first use without a question.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "data/files.h"
#include "doubles/globals_reset.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/program_dir.h"
#include "tagging/tagfile.h"

namespace {

using Tag = std::tuple<int, int, int>;  // user, table, pointer

// Keeps the message line (screen row 25) at every present.
class RecordingBackend : public rt::HeadlessBackend {
 public:
  void present(const rt::Screen& s) override {
    HeadlessBackend::present(s);
    lines.emplace_back(rt::text::trim(s.text(25, 1, 80)));
  }
  std::vector<std::string> lines;
};

class TagFile : public testing_files::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    vend::resetGlobals();
    vend::PROGRESS_EVERY_MS = 0;
    rt::ui().setBackend(&rec);
  }
  void TearDown() override {
    rt::ui().setBackend(&backend);
    vend::PROGRESS_EVERY_MS = 50;
    if (vend::TagFile_.isOpen()) vend::TagFile_.close();
    vend::TAGFILE_OPEN = 0;
    vend::resetGlobals();
    ProgramDirTest::TearDown();
  }
  void tagAs(int user, int table, int pointer, const std::string& value = "") {
    vend::USER_NO = user;
    vend::SETTAG_(table, pointer, value);
    vend::USER_NO = 1;
  }
  // Every tag on file with its value.
  std::map<Tag, std::string> stored() {
    rt::RecordFile f(vend::files::tagFile());
    f.share();
    EXPECT_EQ(rt::errorCode(), 0);
    std::map<Tag, std::string> out;
    f.key("TF_:PTRKEY").set();
    for (;;) {
      f.next();
      if (rt::errorCode() != 0) break;
      const std::string v{rt::text::trimRight(f.text("TF_:VAL"))};
      out[{static_cast<int>(f.number("TF_:USR")), static_cast<int>(f.number("TF_:TBL")),
           static_cast<int>(f.number("TF_:PTR"))}] = v;
    }
    rt::clearError();
    f.close();
    return out;
  }
  std::map<Tag, std::string> othersOf(const std::map<Tag, std::string>& all) {
    std::map<Tag, std::string> out;
    for (const auto& [k, v] : all)
      if (std::get<0>(k) != 1) out[k] = v;
    return out;
  }

  RecordingBackend rec;
  const std::string mark{vend::TAG_MARK};
};

TEST_F(TagFile, AMissingTagFileIsCreatedWithoutAQuestion) {
  EXPECT_FALSE(std::filesystem::exists(rt::hostPath("TagFile_.DAT")));
  vend::USER_NO = 1;
  EXPECT_EQ(vend::GETTAG_(1, 5), "");
  EXPECT_TRUE(std::filesystem::exists(rt::hostPath("TagFile_.DAT")));
  EXPECT_EQ(rec.keysTaken(), 0);
  EXPECT_EQ(vend::TAGFILE_OPEN, 0);  // closed again by the call that opened it
  // Table 0 answers at once, without opening anything.
  std::filesystem::remove(rt::hostPath("TagFile_.DAT"));
  EXPECT_EQ(vend::GETTAG_(0, 5), "");
  EXPECT_FALSE(std::filesystem::exists(rt::hostPath("TagFile_.DAT")));
}

TEST_F(TagFile, TagUntagFlipAnswerAndKeepToTheUser) {
  // Another user's tags of the same table and pointers.
  tagAs(2, 1, 10, "A");
  tagAs(2, 1, 11, "B");
  tagAs(2, 2, 10, "C");
  const auto others = othersOf(stored());
  vend::USER_NO = 1;

  EXPECT_EQ(vend::TAG_(5, 1, 10, "1"), mark);  // added
  EXPECT_EQ(vend::TAG_(5, 1, 10, "7"), "");    // already tagged: new value only
  EXPECT_EQ(vend::GETTAG_(1, 10), mark);
  EXPECT_EQ(vend::TAG_(4, 1, 10), mark);
  EXPECT_EQ(vend::TAG_(6, 1, 11), "");         // nothing to untag
  EXPECT_EQ(vend::TAG_(7, 1, 11, "2"), mark);  // flip on
  EXPECT_EQ(vend::TAG_(7, 1, 11, "3"), "");    // and off again
  EXPECT_EQ(vend::GETTAG_(1, 11), "");
  EXPECT_EQ(vend::TAG_(7, 1, 12, "4"), mark);
  EXPECT_EQ(vend::TAG_(6, 1, 12), mark);  // untagged
  EXPECT_EQ(vend::TAG_(1), "");
  // Table 0 does nothing.
  EXPECT_EQ(vend::TAG_(5, 0, 10, "9"), "");
  EXPECT_EQ(vend::TAG_(7, 0, 10, "9"), "");

  auto all = stored();
  EXPECT_EQ(othersOf(all), others);
  EXPECT_EQ(all.size(), others.size() + 1);
  EXPECT_EQ(all[(Tag{1, 1, 10})], "7");
  EXPECT_EQ(vend::TAGFILE_OPEN, 0);
}

TEST_F(TagFile, AMissingPointerSaysSoAndGoesOn) {
  vend::USER_NO = 1;
  EXPECT_THROW(vend::TAG_(5, 1, 0, "1"), rt::ScriptEnded);
  EXPECT_EQ(rec.lines.back(), "Missing POINTER paramter in call to Tag_()");
  vend::TagFile_.close();
  vend::TAGFILE_OPEN = 0;
  rec.add("Enter Enter Enter");
  EXPECT_EQ(vend::TAG_(5, 1, 0, "1"), "");
  EXPECT_EQ(vend::TAG_(6, 1, 0), "");
  EXPECT_EQ(vend::TAG_(7, 1, 0), "");
  EXPECT_EQ(rec.keysTaken(), 3);
  EXPECT_TRUE(stored().empty());
}

TEST_F(TagFile, InvalidCallsEndTheProgram) {
  vend::USER_NO = 1;
  auto ends = [&](const std::function<void()>& f, const std::string& text) {
    // The message waits for a key (the script has none: the test sees it waiting) ...
    rec.lines.clear();
    EXPECT_THROW(f(), rt::ScriptEnded);
    ASSERT_FALSE(rec.lines.empty());
    EXPECT_EQ(rec.lines.back(), text);
    if (vend::TagFile_.isOpen()) vend::TagFile_.close();
    vend::TAGFILE_OPEN = 0;
    // ... and after the key the program ends with exit code 1.
    rec.add("Enter");
    try {
      f();
      ADD_FAILURE() << text << ": returned";
    } catch (const rt::ProgramEnded& e) {
      EXPECT_EQ(e.code, 1);
    }
    if (vend::TagFile_.isOpen()) vend::TagFile_.close();
    vend::TAGFILE_OPEN = 0;
  };
  ends([] { vend::TAG_(0); }, "Invalid Call To Tag_()");
  ends([] { vend::TAG_(12, 1, 1); }, "Invalid Call To Tag_()");
  ends([] { vend::SETTAG_(0, 5); }, "Invalid call to SetTag_()");
  ends([] { vend::SETTAG_(1, 0); }, "Invalid call to SetTag_()");
  ends([] { vend::NEWTAG_(0); }, "Invalid call to NewTag_()");
}

TEST_F(TagFile, ClearingOneTableCountsOnTheMessageLine) {
  for (int p = 1; p <= 3; ++p) tagAs(1, 1, p);
  tagAs(1, 2, 1);
  tagAs(2, 1, 1);
  tagAs(2, 1, 2);
  tagAs(0, 1, 1);
  const auto others = othersOf(stored());
  vend::USER_NO = 1;
  rec.lines.clear();
  vend::NEWTAG_(1);
  EXPECT_EQ(rec.lines,
            (std::vector<std::string>{"Clearing Tags: 1", "Clearing Tags: 2", "Clearing Tags: 3"}));
  auto all = stored();
  EXPECT_EQ(othersOf(all), others);
  EXPECT_EQ(all.size(), others.size() + 1);  // the label tag stays
  EXPECT_TRUE(all.count(Tag{1, 2, 1}));
  // No tags: no message line at all.
  rec.lines.clear();
  vend::TAG_(3, 1);
  EXPECT_TRUE(rec.lines.empty());
  EXPECT_EQ(rt::ui().depth(), 0);
}

TEST_F(TagFile, ClearingAllTablesCountsTablesAndTags) {
  for (int p = 1; p <= 2; ++p) tagAs(1, 1, p);
  for (int p = 1; p <= 3; ++p) tagAs(1, 2, p);
  tagAs(2, 1, 1);
  tagAs(2, 2, 1);
  tagAs(3, 1, 4);
  const auto others = othersOf(stored());
  vend::USER_NO = 1;
  rec.lines.clear();
  EXPECT_EQ(vend::TAG_(2), "");
  EXPECT_EQ(rec.lines,
            (std::vector<std::string>{"Clearing Table 1, Tags 1", "Clearing Table 1, Tags 2",
                                      "Clearing Table 2, Tags 3", "Clearing Table 2, Tags 4",
                                      "Clearing Table 2, Tags 5"}));
  EXPECT_EQ(stored(), others);
  EXPECT_EQ(rt::ui().depth(), 0);
}

TEST_F(TagFile, ADeletedRecordsTagsGoForEveryUser) {
  // Users of every kind (the supervisor, nobody logged on, numbers low and high), tags on
  // the deleted record's pointer and round it in both tables.
  for (int user : {-1, 0, 1, 2, 7, 2147483647})
    for (int table : {1, 2})
      for (int pointer : {4, 5, 6}) tagAs(user, table, pointer, std::to_string(pointer));
  tagAs(3, 2, 5);
  tagAs(4, 1, 9);
  auto kept = stored();
  std::erase_if(kept, [](const auto& tag) { return std::get<2>(tag.first) == 5; });
  vend::USER_NO = 1;
  vend::DROPTAGS_(5);
  EXPECT_EQ(stored(), kept);
  EXPECT_FALSE(vend::TagFile_.isOpen());
  EXPECT_EQ(rt::errorCode(), 0);
  // Nothing tagged on it: nothing changes.
  vend::DROPTAGS_(8);
  EXPECT_EQ(stored(), kept);
}

TEST_F(TagFile, FirstAndNextWalkTheTableByValue) {
  tagAs(1, 1, 30, "1");
  tagAs(1, 1, 10, "3");
  tagAs(1, 1, 20, "2");
  tagAs(1, 2, 40, "0");
  tagAs(2, 1, 50, "1");
  vend::USER_NO = 1;
  std::int32_t here = 0;
  vend::OPENTF_(here);  // held open, so that job 9 follows job 8
  EXPECT_EQ(here, 1);
  EXPECT_EQ(vend::TAG_(8, 1), "30");
  EXPECT_EQ(vend::TAG_(9, 1), "20");
  EXPECT_EQ(vend::TAG_(9, 1), "10");
  EXPECT_EQ(vend::TAG_(9, 1), "");
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(vend::TAG_(8, 3), "");
  EXPECT_EQ(vend::TAG_(8, 0), "");
  // A batch while the file is held: the changes are there after it.
  vend::TAG_(10);
  for (int p = 100; p < 110; ++p) vend::SETTAG_(1, p, std::to_string(p));
  vend::TAG_(11);
  std::int32_t inner = 0;
  vend::OPENTF_(inner);
  EXPECT_EQ(inner, 0);
  vend::CLOSETF_(inner);
  EXPECT_EQ(vend::TAGFILE_OPEN, 1);
  vend::CLOSETF_(here);
  EXPECT_EQ(vend::TAGFILE_OPEN, 0);
  EXPECT_EQ(stored().size(), 15u);
}

}  // namespace
