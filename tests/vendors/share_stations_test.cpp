// Stations on a file share (the share simulator): what one station changes the other sees at
// its next key or read, and what a share that fails or stalls a request leaves: the error
// said, the files sound, and the station at work again once the share is back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/records.h"
#include "support/browse_fixture.h"
#include "support/share_fixture.h"

namespace {

using testing_browse::codeOf;
using Clock = std::chrono::steady_clock;

class Stations : public sharetest::OnShare<testing_browse::BrowseTest> {
 protected:
  void SetUp() override {
    OnShare::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt::setWait(2);
    testing_browse::writeNumbered(20);
  }
  void TearDown() override {
    rt::setWait(-1);
    OnShare::TearDown();
  }
  // Reads vendor `code` by its key into f: the error code.
  static int get(rt::RecordFile& f, const std::string& code) {
    f.clear();
    f.setText(vend::ven::CODE, code);
    f.key(1).get();
    return rt::errorCode();
  }
  static std::vector<std::string> problems() {
    return vend::filecheck::check(vend::files::vendors(), testing_browse::vendorsPath());
  }
};

std::string trim(const std::string& s) { return std::string(rt::text::trimRight(s)); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST_F(Stations, AChangeOnOneStationShowsOnTheOthersNextKey) {
  whileWaiting([] {
    auto other = testing_browse::station();
    ASSERT_EQ(get(*other, codeOf(1)), 0);
    other->setText(vend::ven::NAME, "Changed elsewhere");
    other->put();
    ASSERT_EQ(rt::errorCode(), 0);
  });
  run("Down wait:1100 Right");
  EXPECT_EQ(bar(), 2);
  EXPECT_EQ(shown().text(9, 30, 17), "Changed elsewhere") << screenDump();
}

TEST_F(Stations, EachStationReadsWhatTheOtherWrote) {
  auto a = testing_browse::station();
  auto b = testing_browse::station();
  a->clear();
  a->setText(vend::ven::CODE, "NEW1");
  a->setText(vend::ven::NAME, "Added on A");
  a->add();
  ASSERT_EQ(rt::errorCode(), 0);
  ASSERT_EQ(get(*b, "NEW1"), 0);
  EXPECT_EQ(trim(b->text(vend::ven::NAME)), "Added on A");
  b->setText(vend::ven::NAME, "Changed on B");
  b->put();
  ASSERT_EQ(rt::errorCode(), 0);
  ASSERT_EQ(get(*a, "NEW1"), 0);
  EXPECT_EQ(trim(a->text(vend::ven::NAME)), "Changed on B");
  a->remove();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(get(*b, "NEW1"), rt::err::RecordNotFound);
  // Each open keeps its own locks on the share: a record held on A is held for B.
  ASSERT_EQ(get(*a, codeOf(3)), 0);
  a->hold();
  ASSERT_EQ(rt::errorCode(), 0);
  ASSERT_EQ(get(*b, codeOf(3)), 0);
  b->hold();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordHeld);
}

// A change whose write or sync the share fails is reported failed; what it left half done
// the next change or read puts right, and the station goes on at once with the share back.
TEST_F(Stations, AChangeTheShareFailsIsReportedAndLeavesTheFilesSound) {
  int n = 0;
  for (const char* kind : {"write", "fsync", "read"}) {
    for (const std::string change : {"ADD", "PUT", "DELETE"}) {
      SCOPED_TRACE(change + " with a " + kind + " failed");
      ++n;
      auto a = testing_browse::station();
      const std::string code = change == "ADD" ? "NEW" + std::to_string(n) : codeOf(n);
      auto prepare = [&] {
        if (change != "ADD") {
          ASSERT_EQ(get(*a, code), 0);
        }
      };
      auto apply = [&] {
        if (change == "ADD") {
          a->clear();
          a->setText(vend::ven::CODE, code);
          a->setText(vend::ven::NAME, "New vendor");
          a->add();
        } else if (change == "PUT") {
          a->setText(vend::ven::NAME, "Changed");
          a->put();
        } else {
          a->remove();
        }
      };
      prepare();
      share.fail(1, kind);
      apply();
      EXPECT_NE(rt::errorCode(), 0);
      EXPECT_NE(rt::errorText(), "");
      share.clear();
      rt::clearError();
      // The share is back: the same station reads and changes again.
      EXPECT_EQ(get(*a, codeOf(19)), 0);
      prepare();
      apply();
      EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
      auto b = testing_browse::station();
      const int seen = get(*b, code);
      if (change == "DELETE") {
        EXPECT_EQ(seen, rt::err::RecordNotFound);
      } else {
        ASSERT_EQ(seen, 0);
        EXPECT_EQ(trim(b->text(vend::ven::NAME)), change == "PUT" ? "Changed" : "New vendor");
      }
      a->close();
      b->close();
      EXPECT_EQ(joined(problems()), "");
    }
  }
}

// A change cut short leaves its repair to the next change; when the share fails that repair
// too, the one after it still finds the key files open (they were once read freed).
TEST_F(Stations, ARepairTheShareCutShortIsMadeAgainByTheNextRead) {
  auto a = testing_browse::station();
  auto change = [&](const char* code, bool failSync) {
    ASSERT_EQ(get(*a, codeOf(5)), 0);
    a->setText(vend::ven::NAME, "Changed");
    if (failSync) share.fail(1, "fsync");
    a->put();
    EXPECT_EQ(rt::errorCode(), failSync ? rt::err::WriteFault : 0);
    a->clear();
    a->setText(vend::ven::CODE, code);
    if (failSync) share.fail(1, "fsync");
    a->add();  // after a failed one, repairs first, and the repair's sync fails
    EXPECT_EQ(rt::errorCode(), failSync ? rt::err::WriteFault : 0);
    share.clear();
  };
  change("NEW1", false);
  EXPECT_EQ(get(*a, codeOf(6)), 0);
  change("NEW2", true);
  EXPECT_EQ(get(*a, codeOf(6)), 0) << rt::errorText();
  EXPECT_EQ(trim(a->text(vend::ven::NAME)), "Vendor 6");
  a->clear();
  a->setText(vend::ven::CODE, "NEW2");
  a->add();
  EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
  a->close();
  EXPECT_EQ(joined(problems()), "");
}

// A lock request the share fails is waited out like another station's lock; a share that
// keeps no byte-range locks at all (an NFS mount without its lock manager) is said at once,
// not after the wait, and not as a file locked by someone.
TEST_F(Stations, ALockTheShareCannotKeepIsSaidAtOnce) {
  auto a = testing_browse::station();
  share.fail(3, "lock");
  EXPECT_EQ(get(*a, codeOf(4)), 0);
  share.fail(1000, "lock", "ENOLCK");
  const auto t0 = Clock::now();
  EXPECT_EQ(get(*a, codeOf(4)), rt::err::NetworkRequestNotSupported);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
  share.clear();
  EXPECT_EQ(get(*a, codeOf(4)), 0);
  a->close();
  share.fail(1000, "lock", "ENOLCK");
  auto b = std::make_unique<rt::RecordFile>(vend::files::vendors());
  b->share();
  EXPECT_EQ(rt::errorCode(), rt::err::NetworkRequestNotSupported);
}

// A share that answers late holds the station up for as long as it takes, no more, and the
// answer is the right one.
TEST_F(Stations, AStalledRequestIsWaitedOutAndTheAnswerIsRight) {
  auto a = testing_browse::station();
  share.stall(2, 400);
  const auto t0 = Clock::now();
  ASSERT_EQ(get(*a, codeOf(7)), 0);
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(800));
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(trim(a->text(vend::ven::NAME)), "Vendor 7");
}

// A read the share fails in the middle of the table stops the program with the error box,
// saying what failed and where, and logs it beside the data.
TEST_F(Stations, AReadTheShareFailsInTheTableGetsTheErrorBox) {
  whileWaiting([this] { share.fail(1000, "read"); });
  std::optional<int> code = endsWith([this] { run("Down wait:1100 Down Down"); });
  share.clear();
  EXPECT_EQ(code, 1);
  EXPECT_NE(shown().text(18, 20, 40).find("INVALID DATA FILE"), std::string::npos) << screenDump();
  EXPECT_NE(shown().text(19, 20, 40).find("VEND11/"), std::string::npos);
  closeFiles();
  EXPECT_EQ(joined(problems()), "");
}

}  // namespace
