// Start-up: the main program, the start-up file procedure, and the logon and access checks
// as shipped (logon off).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/vend/apmenu.h"
#include "app/vend/vend.h"
#include "data/settings.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "idle/idle.h"
#include "logon/access.h"
#include "runtime/base/memory.h"
#include "runtime/screen/help.h"
#include "support/golden_screen.h"
#include "support/main_menu_fixture.h"

using namespace rt;
using testing_frame::MainMenuTest;

namespace {

class Start : public MainMenuTest {
 protected:
  void TearDown() override {
    unsetenv("VEND_SHARE_MODE");
    MainMenuTest::TearDown();
  }
  void setting(const char* name, const char* value) { setenv(name, value, 1); }

  // File services that record what the start-up check asks of them.
  void recordFiles() {
    files = {[this](int s) { calls.push_back("wait " + std::to_string(s)); },
             [this](const std::string& name) {
               calls.push_back("check " + name);
               lines.push_back(at(25, 1, 80));
               depths.push_back(ui().depth());
             },
             [this] { calls.push_back("tag file"); }};
  }
  std::vector<std::string> calls, lines;
  std::vector<int> depths;
  vend::StartupFiles files;
};

TEST_F(Start, MainProgramPreparesEverythingAndShowsTheMenu) {
  scribble();
  std::vector<std::string> seen;
  vend::mainMenuItems().updateVendors = [&] {
    seen.push_back(at(25, 68, 11));
    EXPECT_EQ(vend::STARTUP, 0);
    EXPECT_EQ(vend::TAG_SHARE_MODE, "M");
    EXPECT_EQ(help::file(), "HELP.HLP");
    EXPECT_EQ(vend::USER_NO, 0);
    EXPECT_TRUE(vend::MESSAGE.empty());
  };
  // A second passes on the menu, then "Update Vendors" runs, then F2 ends the program.
  keys("wait:1001 Enter wait:10 F2");
  vend::VEND();

  // The screen was cleared to light grey on black; the menu was shown at row 2, column 1.
  const Screen& s = shown();
  testing_golden::expectScreen(s);
  // The idle procedure had shown the free memory before the item ran.
  ASSERT_EQ(seen.size(), 1u);
  const std::int64_t units = (memory::freeBytes() - 15 * 27 * 2) / 1024;
  EXPECT_EQ(seen[0], " " + std::to_string(units) + "K Free ");
  // The extra keys stay for the rest of the run.
  EXPECT_EQ(ui().aliased(key::F2), key::Esc);
  EXPECT_EQ(ui().aliased(key::CtrlEsc), key::Esc);
  EXPECT_EQ(ui().aliased(key::CtrlEnter), key::F10);
  EXPECT_EQ(ui().depth(), 0);
  EXPECT_EQ(backend.stepsLeft(), 0u);
}

TEST_F(Start, ShippedStartUpOpensNothing) {
  recordFiles();
  scribble();
  const Screen before = screen();
  vend::G_OPENFILES(files);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(backend.keysTaken(), 0);
  // Not even with a share mode it could not use: that is only looked at when files are opened.
  setting("VEND_SHARE_MODE", "X");
  vend::G_OPENFILES(files);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Start, CheckingTheFilesShowsEachOnTheMessageLine) {
  recordFiles();
  scribble();
  const Screen before = screen();
  vend::STARTUP = 0;
  vend::G_OPENFILES(files);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"wait 15", "check VENDORS", "check NETCODE", "check PRODUCTS",
                                      "check PRNCTL_", "wait -1", "tag file"}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], vend::alignText("Sharing File: VENDORS", 80, "C"));
  EXPECT_EQ(lines[3], vend::alignText("Sharing File: PRNCTL_", 80, "C"));
  EXPECT_EQ(depths, (std::vector<int>{2, 2, 2, 2}));  // its own window, then the line
  EXPECT_EQ(screen(), before);

  calls.clear();
  lines.clear();
  setting("VEND_SHARE_MODE", "S");
  vend::G_OPENFILES(files);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], vend::alignText("Opening File: NETCODE", 80, "C"));
}

TEST_F(Start, AnInvalidShareModeEndsTheProgramWhenFilesAreChecked) {
  recordFiles();
  setting("VEND_SHARE_MODE", "X");
  vend::STARTUP = 0;
  keys("wait:1 Enter");
  try {
    vend::G_OPENFILES(files);
    FAIL() << "the program went on";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(text(shown(), 25, 1, 80), vend::alignText("Invalid sSingleMulti Value: X", 80, "C"));
  EXPECT_EQ(attr(shown(), 25, 1), Ui::makeAttr(31, 4));
  EXPECT_EQ(backend.beeps(), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"wait 15"}));
}

TEST_F(Start, WithoutFileServicesTheCheckRefusesToGoOn) {
  vend::STARTUP = 0;
  keys("wait:1 Enter");
  try {
    vend::G_OPENFILES(files);
    FAIL() << "the program went on without checking its files";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_NE(text(shown(), 25, 1, 80).find("VENDORS"), std::string::npos);
}

// ---- logon and access ------------------------------------------------------------------

TEST_F(Start, LogonOffGrantsEverythingAndShowsNothing) {
  scribble();
  const Screen before = screen();
  EXPECT_EQ(vend::PASS_(1), 1);
  EXPECT_EQ(vend::USER_NO, 0);
  for (std::int32_t code : {0, 1, 7, -3}) {
    EXPECT_EQ(vend::CHKPASS_(code), 1) << code;
    EXPECT_EQ(vend::CHKPASS_(code, "Not for you"), 1) << code;
  }
  EXPECT_EQ(vend::PASS_(2), 0);
  EXPECT_EQ(vend::PASS_(3), 1);
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(backend.keysTaken(), 0);
}

}  // namespace
