// The printer setup form: its screen, adding a printer with codes from the printer table,
// the 20-character code entries, the port menu with "None", the duplicate name, the delete
// question, and a printer changed by another station while the form was open.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/screen/help.h"

#include <string>
#include <vector>

#include "data/files.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "printer/prnctl.h"
#include "printer/setup.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"

namespace {

using rt::text::trimRight;
using testing_form::FormTest;
using testing_form::storedPrinter;
using testing_form::storedPrinters;
using vend::PRNCTL_;

class PrinterForm : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writePrinters({{"DOT MATRIX",
                                  "LPT1",
                                  {{"PC_:BOLDON",
                                    "\x1B"
                                    "E"}}},
                                 {"LASER",
                                  "LPT1",
                                  {{"PC_:BOLDON",
                                    "\x1B"
                                    "E"}}}});
  }
  // The printer file open as the printer table has it, with this printer read.
  void load(const std::string& name) {
    vend::OPENPC_(here_);
    PRNCTL_.clear();
    PRNCTL_.setText("PC_:NAME", name);
    PRNCTL_.key("PC_:NAMEKEY").get();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  bool runForm(std::int16_t action, const std::string& script) {
    return runProc(
        [action] {
          vend::ACTION = action;
          vend::UPDPRNCTL__();
        },
        script);
  }
  std::string messageText() const { return std::string(rt::text::trim(text(2, 26, 30))); }

  std::int32_t here_ = 0;
};

TEST_F(PrinterForm, TheScreen) {
  load("LASER");
  EXPECT_FALSE(runForm(2, ""));
  // The frame and its title, "Record will be Changed", the labels in light cyan with their
  // bars, the port menu with LPT1 stored, the notice box, and the entries: the name in 32
  // columns (input waits on it), each code in 20.
  testing_golden::expectScreen(shown());
}

TEST_F(PrinterForm, AddedFromTheTableWithCodesAndPortNone) {
  vend::ACTION = 0;
  // Ins on the table; the name, the port "None", a code typed past its 20 columns, F10.
  const std::string longCode(25, 'x');
  EXPECT_FALSE(runProc(vend::GETPRNCTL__, "Ins 'INKJET' Enter End Enter '" + longCode +
                                              "' Enter Enter Enter '@8' F10"));
  SCOPED_TRACE(screenDump());
  auto p = storedPrinter("INKJET");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->text("PC_:PORT"), "None");
  EXPECT_EQ(p->text("PC_:CPI_10"), std::string(20, 'x') + std::string(10, ' '));
  EXPECT_EQ(trimRight(p->text("PC_:LPI_6")), "@8");
  EXPECT_EQ(trimRight(p->text("PC_:CUSTOM8")), "");
  EXPECT_EQ(storedPrinters(), (std::vector<std::string>{"DOT MATRIX", "INKJET", "LASER"}));
}

// Where the terminal sends Alt as an Esc first, three Alt-digits in a row type the code
// (the box's Alt and keypad digits need a terminal that reports them); Ctrl-V still does.
TEST_F(PrinterForm, ThreeAltDigitsTypeACode) {
  load("LASER");
  EXPECT_TRUE(runForm(2,
                      "Enter Enter Tab Tab Tab Tab Tab Ctrl-End Alt-0 Alt-2 Alt-7 '(s3B' "
                      "Tab Ctrl-End Ctrl-V '027' '(s0B' F10"));
  auto p = storedPrinter("LASER");
  ASSERT_TRUE(p);
  EXPECT_EQ(trimRight(p->text("PC_:BOLDON")), "\x1B(s3B");
  EXPECT_EQ(trimRight(p->text("PC_:BOLDOFF")), "\x1B(s0B");
}

// F1 on the form shows its own topic, which tells both ways of typing a code.
TEST_F(PrinterForm, F1ShowsTheFormsHelp) {
  std::filesystem::copy_file(std::filesystem::path(VEND_SOURCE_DIR) / "HELP.HLP", dir / "HELP.HLP");
  rt::help::setFile("HELP.HLP");
  load("LASER");
  runForm(2, "Enter F1");
  const std::string shown = screenDump();
  rt::help::setFile("");
  EXPECT_EQ(shown.find("There is no help"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Alt-0 Alt-2 Alt-7"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ctrl-V 0 2 7"), std::string::npos) << shown;
}

TEST_F(PrinterForm, ControlCodesAreTypedByTheirCodes) {
  load("LASER");
  // Bold on: Esc typed as Ctrl-V 027, then "(s3B"; the first custom code: Ctrl-V 12.
  EXPECT_TRUE(
      runForm(2,
              "Enter Enter Tab Tab Tab Tab Tab Ctrl-End Ctrl-V '027' '(s3B' Tab Tab Tab Tab Tab "
              "Tab Ctrl-V '12' F10"));
  auto p = storedPrinter("LASER");
  ASSERT_TRUE(p);
  EXPECT_EQ(trimRight(p->text("PC_:BOLDON")), "\x1B(s3B");
  EXPECT_EQ(p->text("PC_:CUSTOM1").substr(0, 2), "\x0C ");
  EXPECT_EQ(vend::ACTION, 0);
}

TEST_F(PrinterForm, ADuplicateNameIsRefusedOnTheName) {
  vend::OPENPC_(here_);
  PRNCTL_.clear();
  PRNCTL_.get(0);
  keys("'LASER' Enter");
  snap();
  EXPECT_FALSE(runForm(1, ""));
  ASSERT_EQ(snaps.size(), 1U);
  EXPECT_NE(snaps[0].text(2, 26, 30).find("Creates Duplicate Entry!"), std::string::npos);
  EXPECT_EQ(snaps[0].cursorRow(), 4);
  EXPECT_EQ(storedPrinters(), (std::vector<std::string>{"DOT MATRIX", "LASER"}));
}

TEST_F(PrinterForm, DeleteAsksAndNoKeepsThePrinter) {
  load("LASER");
  keys("Enter");
  snap();
  EXPECT_TRUE(runForm(3, "Right Enter"));
  ASSERT_EQ(snaps.size(), 1U);
  bool asked = false;
  for (int r = 1; r <= 25; ++r)
    asked |= snaps[0].text(r, 1, 80).find("Are you sure you want to delete this record?") !=
             std::string::npos;
  EXPECT_TRUE(asked) << dump(snaps[0]);
  EXPECT_EQ(vend::ACTION, 3);
  EXPECT_EQ(storedPrinters(), (std::vector<std::string>{"DOT MATRIX", "LASER"}));
  load("LASER");
  EXPECT_TRUE(runForm(3, "Enter Enter"));  // Yes
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(storedPrinters(), (std::vector<std::string>{"DOT MATRIX"}));
}

TEST_F(PrinterForm, AChangeMadeElsewhereIsShownInsteadOfOverwritten) {
  load("LASER");
  keys("Enter Enter 'ABC'");
  then([] {
    auto other = storedPrinter("LASER");
    ASSERT_TRUE(other);
    other->setText("PC_:CPI_10", "OTHER");
    other->put();
    ASSERT_EQ(rt::errorCode(), 0);
  });
  keys("F10");
  snap();
  EXPECT_FALSE(runForm(2, ""));
  ASSERT_EQ(snaps.size(), 1U);
  EXPECT_NE(snaps[0].text(2, 26, 30).find("Changed By Another Station!"), std::string::npos)
      << dump(snaps[0]);
  EXPECT_EQ(snaps[0].text(8, 17, 5), "OTHER");
  EXPECT_EQ(trimRight(storedPrinter("LASER")->text("PC_:CPI_10")), "OTHER");
  // Saved again, from the other station's version.
  EXPECT_TRUE(runForm(2, "F10"));
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(trimRight(storedPrinter("LASER")->text("PC_:CPI_10")), "OTHER");
}

TEST_F(PrinterForm, EscAfterAChangeAsksWhetherToSave) {
  load("LASER");
  keys("Enter Enter 'Z' Enter Esc");
  snap();
  EXPECT_TRUE(runForm(2, "Right Enter"));  // No
  bool asked = false;
  for (int r = 1; r <= 25; ++r)
    asked |= snaps[0].text(r, 1, 80).find("Save Changes?") != std::string::npos;
  EXPECT_TRUE(asked);
  EXPECT_EQ(trimRight(storedPrinter("LASER")->text("PC_:CPI_10")), "");
  load("LASER");
  EXPECT_TRUE(runForm(2, "Esc"));  // nothing changed: no question
  EXPECT_EQ(vend::ACTION, 2);
}

}  // namespace
