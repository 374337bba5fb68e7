/*
 * Tests the pair OPEN_ and CLOSE_ on the VENDORS file, and the temporary names RANDOMFILE_ draws.
 * Two flags carry the state: open belongs to the file and is shared by its callers, while here
 * belongs to one caller and is 1 when that call did the opening, so CLOSE_ acts only for the
 * caller that holds it. Calls that might end the program run inside endsWith, which gives nullopt
 * when the call returned and the exit code when it did not. Keys are scripted before the call that
 * needs them, and the message line is read after it.
 */
#include "open/openfile.h"
#include "doubles/globals_reset.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "data/files.h"
#include "data/settings.h"
#include "frame/globals.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/open_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_open::OpenFileTest;

TEST_F(OpenFileTest, AMissingVendorFileIsCreatedEmptyWithoutAQuestion) {
  // No keys in the script: a question would end the test.
  EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS"); }), std::nullopt);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(here, 1);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_TRUE(vend::VENDORS.isOpen());
  EXPECT_TRUE(vend::VENDORS.isShared());
  EXPECT_EQ(vend::VENDORS.records(), 0);
  for (const char* f : {"VENDORS.DAT", "VENDORS.K01", "VENDORS.K02", "VENDORS.K03"})
    EXPECT_TRUE(fs::exists(data(f))) << f;
  EXPECT_EQ(rt::ui().depth(), 0);
  EXPECT_EQ(backend.keysTaken(), 0);
  // The record buffer is cleared.
  EXPECT_EQ(vend::VENDORS.text(vend::ven::CODE), std::string(8, ' '));
}

TEST_F(OpenFileTest, DamagedKeysAreRebuiltWithTheMessage) {
  struct Case {
    const char* displayName;
    const char* message;
  };
  // An empty name drops the "for" part, and trailing blanks are cut: "VENDORS" padded with five
  // spaces gives the same message as "VENDORS" alone.
  for (const Case c :
       {Case{"VENDORS", "Rebuilding Key Files for VENDORS"}, Case{"", "Rebuilding Key Files"},
        Case{"VENDORS     ", "Rebuilding Key Files for VENDORS"}}) {
    SCOPED_TRACE(c.displayName);
    // Each case needs a newly damaged file; the case before left a repaired one in this folder.
    fs::remove_all(dir / "MENU" / "DATA");
    fs::create_directories(dir / "MENU" / "DATA");
    threeVendors();
    damageKeys();
    // The beep count runs on across the cases, so the check is for one more than before the call,
    // not for a total.
    const int beeps = backend.beeps();
    open = 0;
    // Neither 0 nor 1, so a 1 afterwards can only have been set by OPEN_.
    here = -1;
    EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, c.displayName); }),
              std::nullopt);
    EXPECT_EQ(messageLine(), c.message);
    EXPECT_EQ(backend.beeps(), beeps + 1);
    EXPECT_EQ(rt::ui().depth(), 0);  // the message line is closed again
    EXPECT_EQ(open, 1);
    EXPECT_EQ(here, 1);
    EXPECT_TRUE(vend::VENDORS.isShared());
    EXPECT_EQ(codesByKey(vend::VENDORS), (std::vector<std::string>{"ACME", "BOLT", "CRANE"}));
    // The file must be closed before the next pass removes its folder.
    vend::CLOSE_(vend::VENDORS, &open, &here);
  }
}

// Another station has the file open: the keys are rebuilt all the same, in place, and the
// other station reads them through the descriptors it had (a missing key file is made anew,
// and the other station opens it again when it sees the file changed).
TEST_F(OpenFileTest, DamagedKeysAreRebuiltWhileAnotherStationHasTheFile) {
  threeVendors();
  // Three pipes fix the order of the two processes: ready says the child has the file open, go
  // that the rebuild is over, result what the child then read.
  int ready[2], go[2], result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(result), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other station: has the file open shared, and reads it by its keys when told.
    rt::RecordFile f(vend::files::vendors());
    f.share();
    const char ok = rt::errorCode() == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(go[0], &c, 1);
    const std::vector<std::string> want{"ACME", "BOLT", "CRANE"};
    const char seen = codesByKey(f) == want ? 'y' : 'n';
    (void)!::write(result[1], &seen, 1);
    // Closed by hand because _exit runs no destructors. It also keeps the child from going on into
    // gtest and the fixture's teardown, which belong to the parent.
    f.close();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  // Only now, after the child's 'y', so that its descriptors date from before the damage.
  damageKeys();

  // The outcome is kept and checked further down, after the child has been released and waited
  // for.
  const auto code = endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS"); });
  (void)!::write(go[1], "x", 1);
  char seen = 0;
  EXPECT_EQ(::read(result[0], &seen, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);

  EXPECT_EQ(code, std::nullopt);
  EXPECT_EQ(messageLine(), "Rebuilding Key Files for VENDORS");
  EXPECT_EQ(rt::ui().depth(), 0);
  EXPECT_TRUE(vend::VENDORS.isShared());
  EXPECT_EQ(codesByKey(vend::VENDORS), (std::vector<std::string>{"ACME", "BOLT", "CRANE"}));
  EXPECT_EQ(seen, 'y') << "the other station does not read the rebuilt keys";
  EXPECT_TRUE(fs::exists(data("VENDORS.K02")));
}

TEST_F(OpenFileTest, TheRebuildWithoutADisplayNameWhileAnotherStationHasTheFile) {
  threeVendors();
  rt::RecordFile other(vend::files::vendors());
  other.share();  // another station, in this process
  ASSERT_EQ(rt::errorCode(), 0);
  damageKeys();
  EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, ""); }), std::nullopt);
  EXPECT_EQ(messageLine(), "Rebuilding Key Files");
  EXPECT_EQ(codesByKey(other), (std::vector<std::string>{"ACME", "BOLT", "CRANE"}));
  other.close();
}

TEST_F(OpenFileTest, AnInnerOpenLeavesTheFileToTheOuterOne) {
  // One open flag for both callers but a here flag for each, as with nested procedures using the
  // same file.
  std::int32_t outer = -1, inner = -1;
  vend::OPEN_(vend::VENDORS, &open, &outer, "VENDORS");
  ASSERT_EQ(outer, 1);
  // Only the record buffer is changed, nothing is added to the file. A fresh open would blank the
  // buffer, so finding "KEPT" later, padded to the field's 8 characters, proves that the inner
  // call did not reopen.
  vend::VENDORS.setText(vend::ven::CODE, "KEPT");
  vend::OPEN_(vend::VENDORS, &open, &inner, "VENDORS");
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(vend::VENDORS.text(vend::ven::CODE), "KEPT    ");  // the file was not touched

  // With inner at 0 this close changes nothing: the file stays open and open stays 1.
  vend::CLOSE_(vend::VENDORS, &open, &inner);
  EXPECT_TRUE(vend::VENDORS.isOpen());
  EXPECT_EQ(open, 1);
  EXPECT_EQ(inner, 0);

  // An error is planted first, so the 0 read after the close shows that CLOSE_ leaves no old error
  // behind.
  rt::setError(rt::err::RecordNotFound);
  vend::CLOSE_(vend::VENDORS, &open, &outer);
  EXPECT_FALSE(vend::VENDORS.isOpen());
  EXPECT_EQ(open, 0);
  EXPECT_EQ(outer, 1);  // left as it was
  EXPECT_EQ(rt::errorCode(), 0);
}

TEST_F(OpenFileTest, AFileOpenWithoutItsFlagIsOpenedAgainAndNotClosedByThisCaller) {
  // The file is now open while its flag still says 0, a mismatch OPEN_ has to settle.
  vend::VENDORS.create();
  ASSERT_EQ(rt::errorCode(), 0);
  open = 0;
  vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS");
  // With 0 here, a later CLOSE_ by this caller would leave the file open.
  EXPECT_EQ(here, 0);
  EXPECT_EQ(open, 1);
  EXPECT_TRUE(vend::VENDORS.isShared());
}

TEST_F(OpenFileTest, CreateModeOneAsksFirst) {
  vend::CreateModeScope mode(1);
  keys("wait:1 Enter");  // "Y" is highlighted first
  EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS"); }), std::nullopt);
  bool asked = false;
  for (int r = 1; r <= 25; ++r)
    if (backend.shown().text(r, 1, 80).find("VENDORS File not found!  Do you want to create it?") !=
        std::string::npos)
      asked = true;
  EXPECT_TRUE(asked) << testing_ui::dump(backend.shown());
  EXPECT_TRUE(fs::exists(data("VENDORS.DAT")));
  EXPECT_EQ(here, 1);
}

TEST_F(OpenFileTest, CreateModeOneDeclinedEndsWithoutCreating) {
  vend::CreateModeScope mode(1);
  keys("Right Enter");  // "N"
  // Exit code 1: declining ends the program, so OPEN_ never returns to its caller.
  EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS"); }), 1);
  EXPECT_EQ(messageLine(), "Exiting to DOS");
  EXPECT_FALSE(fs::exists(data("VENDORS.DAT")));
  EXPECT_EQ(open, 0);
}

TEST_F(OpenFileTest, CreateModeOneWithCreateWithoutAskingDoesNotAsk) {
  vend::CreateModeScope mode(1);
  EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS", 1); }),
            std::nullopt);
  EXPECT_TRUE(fs::exists(data("VENDORS.DAT")));
}

TEST_F(OpenFileTest, CreateModeTwoNeverCreates) {
  // Mode 2 outranks the create-without-asking argument: 0 and 1 both end the program with no file
  // made.
  for (int withoutAsking : {0, 1}) {
    vend::CreateModeScope mode(2);
    // Removes what the previous pass left on the screen, so the message checked is from this one.
    rt::ui().reset();
    EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS", withoutAsking); }),
              1);
    EXPECT_EQ(messageLine(), "VENDORS File not found!  Exiting to DOS...");
    EXPECT_EQ(backend.shown().at(25, 20).attr, rt::Ui::makeAttr(31, 4));
    EXPECT_FALSE(fs::exists(data("VENDORS.DAT")));
  }
  EXPECT_EQ(vend::createMode(), vend::CREATE_MODE);  // the scope put it back
}

TEST_F(OpenFileTest, CheckModeLeavesTheFileAsItFoundIt) {
  // Closed: created, then closed again.
  vend::OPEN_(vend::VENDORS, nullptr, nullptr, "VENDORS", 1, 1);
  EXPECT_TRUE(fs::exists(data("VENDORS.DAT")));
  EXPECT_FALSE(vend::VENDORS.isOpen());

  // Closed with flags: both flags end at 0.
  open = 0;
  // The last argument asks for a check only, so here ends at 0: no open file is left for this
  // caller to close.
  vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS", 1, 1);
  EXPECT_FALSE(vend::VENDORS.isOpen());
  EXPECT_EQ(open, 0);
  EXPECT_EQ(here, 0);

  // Damaged: repaired and closed.
  damageKeys();
  vend::OPEN_(vend::VENDORS, nullptr, nullptr, "VENDORS", 1, 1);
  EXPECT_FALSE(vend::VENDORS.isOpen());
  EXPECT_TRUE(fs::exists(data("VENDORS.K02")));
  EXPECT_EQ(messageLine(), "Rebuilding Key Files for VENDORS");

  // Open: opened afresh and left open.
  std::int32_t outer = 0;
  vend::OPEN_(vend::VENDORS, &open, &outer, "VENDORS");
  ASSERT_EQ(outer, 1);
  // The outer caller still counts on the file, so here the check must not end with it closed.
  vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS", 1, 1);
  EXPECT_TRUE(vend::VENDORS.isOpen());
  EXPECT_EQ(open, 1);
}

TEST_F(OpenFileTest, ForThisStationAlone) {
  setting("SHARE_MODE", "S");
  vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS");
  EXPECT_EQ(here, 1);
  EXPECT_EQ(open, 1);
  EXPECT_TRUE(vend::VENDORS.isOpen());
  EXPECT_FALSE(vend::VENDORS.isShared());
  // A second handle being refused shows that the file is really held exclusively, beyond what
  // isShared reports.
  rt::RecordFile other(vend::files::vendors());
  other.share();
  EXPECT_EQ(rt::errorCode(), rt::err::AccessDenied);
  // The refusal was expected; cleared so that it does not carry over into the steps below.
  rt::clearError();
  vend::CLOSE_(vend::VENDORS, &open, &here);

  // Damaged keys: rebuilt, the file left open for this station with both flags set.
  vend::VENDORS.create();
  // One record, so that the rebuilt keys have something to find.
  vend::VENDORS.setText(vend::ven::CODE, "ZED");
  vend::VENDORS.add();
  vend::VENDORS.close();
  damageKeys();
  here = -1;
  vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS");
  EXPECT_EQ(messageLine(), "Rebuilding Key Files for VENDORS");
  EXPECT_EQ(here, 1);
  EXPECT_EQ(open, 1);
  EXPECT_TRUE(vend::VENDORS.isOpen());
  EXPECT_FALSE(vend::VENDORS.isShared());
  EXPECT_EQ(codesByKey(vend::VENDORS), (std::vector<std::string>{"ZED"}));
  // An inner open now leaves the file to this caller.
  std::int32_t inner = -1;
  vend::OPEN_(vend::VENDORS, &open, &inner, "VENDORS");
  EXPECT_EQ(inner, 0);
}

TEST_F(OpenFileTest, AnUnexpectedErrorGoesToTheErrorCheck) {
  // A file that is not a data file at all.
  {
    std::ofstream junk(data("VENDORS.DAT"), std::ios::binary);
    junk << std::string(600, 'x');
  }
  keys("Enter");
  EXPECT_EQ(endsWith([&] { vend::OPEN_(vend::VENDORS, &open, &here, "VENDORS"); }), 1);
  const std::string log = bytesOf(dir / "ERROR.LOG");
  // Guards the substr below, which throws when its start lies past the end. The text expected from
  // offset 55 is 10 bytes long and runs to the end, so the log holds exactly 65 bytes.
  ASSERT_GE(log.size(), 57u);
  EXPECT_EQ(log.substr(55), "OPEN_/80\r\n");
  EXPECT_EQ(rt::ui().screen().text(19, 26, 8), "OPEN_/80");
}

TEST(RandomFile, FiveDigitsBetweenTheBounds) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const std::string name = vend::RANDOMFILE_();
    // "$TR", five digits, ".TMP".
    ASSERT_EQ(name.size(), 12u) << name;
    ASSERT_EQ(name.substr(0, 3), "$TR") << name;
    ASSERT_EQ(name.substr(8), ".TMP") << name;
    const std::string digits = name.substr(3, 5);
    // Checked before stoi, which would throw on text that does not start with a number.
    ASSERT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) {
      return c >= '0' && c <= '9';
    })) << name;
    const int n = std::stoi(digits);
    EXPECT_GE(n, 10000);
    EXPECT_LE(n, 99999);
    seen.insert(name);
  }
  // 500 draws from 90000 values repeat only once or twice on average, so 400 leaves ample room for
  // chance yet fails for a fixed or narrow range.
  EXPECT_GT(seen.size(), 400u);  // drawn, not fixed
}

}  // namespace
