// The printer file: choosing a printer and settling its port (GETPRNCTL_), the printer
// table (screen, indicators, select mode, the empty-table question, a printer deleted
// elsewhere), and the code strings prepared for each destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/files.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "printer/prnctl.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"

namespace {

using rt::text::trimRight;
using testing_form::FormTest;
using testing_form::Printer;
using testing_form::storedPrinters;
using testing_form::writePrinters;
using vend::PRNCTL_;

// The printer table's window stands at screen row 2, column 1 when it is the first window.
constexpr int kTop = 1, kLeft = 0;

class Printers : public FormTest {
 protected:
  // GETPRNCTL_ with a name and a port variable, on the keys given.
  bool choose(const std::string& name, const std::string& script) {
    chosenName = name;
    chosenPort.clear();
    return runProc([this] { result = vend::GETPRNCTL_(chosenName, chosenPort); }, script);
  }
  std::string at(int r, int c, int n) const { return text(kTop + r, kLeft + c, n); }
  std::uint8_t attrAt(int r, int c) const { return attr(kTop + r, kLeft + c); }
  std::uint8_t chAt(int r, int c) const { return ch(kTop + r, kLeft + c); }
  // The names on the table's eleven list rows as shown, trailing blanks off.
  std::vector<std::string> listed(const rt::Screen& s) const {
    std::vector<std::string> out;
    for (int r = 4; r <= 14; ++r) out.emplace_back(trimRight(s.text(kTop + r, kLeft + 6, 32)));
    return out;
  }
  // Whether a screen shows the port question.
  static bool asksPort(const rt::Screen& s) {
    for (int r = 1; r <= 25; ++r)
      if (s.text(r, 1, 80).find(" What port is this printer on? ") != std::string::npos)
        return true;
    return false;
  }
  static bool shows(const rt::Screen& s, const std::string& what) {
    for (int r = 1; r <= 25; ++r)
      if (s.text(r, 1, 80).find(what) != std::string::npos) return true;
    return false;
  }

  std::string chosenName, chosenPort;
  std::uint8_t result = 99;
};

std::vector<Printer> numbered(int n) {
  std::vector<Printer> out;
  for (int i = 0; i < n; ++i)
    out.push_back({"PRINTER " + std::string(1, static_cast<char>('A' + i)), "LPT1"});
  return out;
}

TEST_F(Printers, AKnownPrinterWithAPortIsTakenAtOnce) {
  writePrinters({{"LASER", "LPT3"}, {"DOT MATRIX", "None"}});
  EXPECT_TRUE(choose("LASER", ""));  // no key was needed: no window waited
  EXPECT_EQ(result, 1);
  EXPECT_EQ(trimRight(chosenName), "LASER");
  EXPECT_EQ(chosenPort, "LPT3");
  EXPECT_EQ(trimRight(vend::PRINTER_NAME), "LASER");
  EXPECT_EQ(vend::PRINTER_PORT, "LPT3");
  EXPECT_EQ(vend::PRNCTL_OPEN, 0);
  EXPECT_EQ(vend::ACTION, 0);
  // Without a name argument the last printer chosen is taken.
  vend::PRINTER_NAME = "DOT MATRIX";
  EXPECT_TRUE(runProc([this] { result = vend::GETPRNCTL_(); }, ""));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(vend::PRINTER_PORT, "None");
}

TEST_F(Printers, ABlankPortIsAskedAndStored) {
  writePrinters({{"LASER", ""}});
  snap();
  keys("Right");
  snap();
  EXPECT_TRUE(choose("LASER", "Enter"));
  ASSERT_EQ(snaps.size(), 2U);
  SCOPED_TRACE(dump(snaps[0]));
  const rt::Screen& q = snaps[0];
  // The question window: framed, its title on the top edge, the name centred, the choices
  // with LPT1 highlighted, the shadow below and to the right.
  testing_golden::expectScreen(q, "question");
  // Right moved the highlight to LPT2: found by the title's place.
  int top = 0, left = 0;
  for (int r = 1; r <= 25 && !top; ++r) {
    const auto c = q.text(r, 1, 80).find(" What port is this printer on? ");
    if (c != std::string::npos) top = r, left = static_cast<int>(c) + 1 - 3;
  }
  ASSERT_GT(top, 0);
  EXPECT_EQ(snaps[1].at(top + 3, left + 17).attr, 0x30);

  EXPECT_EQ(result, 1);
  EXPECT_EQ(chosenPort, "LPT2");
  EXPECT_EQ(vend::PRINTER_PORT, "LPT2");
  EXPECT_EQ(storedPrinters(true), (std::vector<std::string>{"LASER|LPT2"}));
  EXPECT_FALSE(asksPort(shown()));
}

TEST_F(Printers, EscOnThePortQuestionAsksAgain) {
  writePrinters({{"LASER", ""}});
  keys("Esc");
  snap();
  EXPECT_TRUE(choose("LASER", "Right Right F10"));
  ASSERT_EQ(snaps.size(), 1U);
  EXPECT_TRUE(asksPort(snaps[0]));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(storedPrinters(true), (std::vector<std::string>{"LASER|LPT3"}));
}

// The question can be left: a second Esc brings the table, and Esc there returns 0 with
// the port left blank.
TEST_F(Printers, ASecondEscOnThePortQuestionBringsTheTable) {
  writePrinters({{"LASER", ""}});
  keys("Esc");
  snap();
  keys("Esc");
  snap();
  EXPECT_TRUE(choose("LASER", "Esc"));
  ASSERT_EQ(snaps.size(), 2U);
  EXPECT_TRUE(asksPort(snaps[0]));
  EXPECT_FALSE(asksPort(snaps[1]));
  EXPECT_TRUE(shows(snaps[1], "Printers")) << dump(snaps[1]);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(storedPrinters(true), (std::vector<std::string>{"LASER|"}));
  EXPECT_EQ(vend::PRNCTL_OPEN, 0);
}

TEST_F(Printers, AnUnknownNameWithAnEmptyFileOffersTheAdd) {
  snap();
  EXPECT_TRUE(choose("NOWHERE", "Right Enter"));  // "No"
  ASSERT_EQ(snaps.size(), 1U);
  EXPECT_TRUE(shows(snaps[0], "This Table is empty.  Do you wish to add a record?"))
      << dump(snaps[0]);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(trimRight(chosenName), "NOWHERE");
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(vend::PRNCTL_OPEN, 0);
  EXPECT_TRUE(std::filesystem::exists("PRNCTL_.DAT"));
}

TEST_F(Printers, LeavingTheTableWithoutAPickReturnsZero) {
  writePrinters({{"LASER", "LPT1"}, {"DOT MATRIX", "LPT2"}});
  vend::ACTION = 2;
  EXPECT_TRUE(choose("INKJET", "Esc"));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(vend::ACTION, 2);  // given back as it was
  EXPECT_TRUE(vend::PRINTER_PORT.empty());
}

TEST_F(Printers, APrinterPickedFromTheTableWithoutAPortIsAskedAndEscBringsTheTableBack) {
  writePrinters({{"LASER", "LPT1"}, {"DOT MATRIX", ""}});
  // The table opens around the name typed (the first printer after it): DOT MATRIX.
  keys("Enter");
  snap();
  keys("Esc");
  snap();
  EXPECT_TRUE(choose("A", "Enter Right Right Right Enter"));
  ASSERT_EQ(snaps.size(), 2U);
  EXPECT_TRUE(asksPort(snaps[0]));
  EXPECT_FALSE(asksPort(snaps[1]));
  EXPECT_TRUE(shows(snaps[1], "Printers")) << dump(snaps[1]);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(trimRight(chosenName), "DOT MATRIX");
  EXPECT_EQ(chosenPort, "LPT1");  // Right three times wraps to the first choice
  EXPECT_EQ(storedPrinters(true), (std::vector<std::string>{"DOT MATRIX|LPT1", "LASER|LPT1"}));
}

TEST_F(Printers, TheTableScreen) {
  writePrinters({{"LASER", "LPT1"}, {"DOT MATRIX", "None"}});
  vend::ACTION = 0;
  EXPECT_FALSE(runProc(vend::GETPRNCTL__, ""));
  // The frame in yellow with its title; the list box with half-block edges over grey rows
  // and the names in order with their ports; the bar over columns 5 to 43 of the first row;
  // no arrows for two printers (the indicator cells blank); the shadow.
  testing_golden::expectScreen(shown());
}

TEST_F(Printers, TheIndicatorsShowWhenPrintersLieAboveOrBelow) {
  writePrinters(numbered(13));
  snap();
  keys("PgDn");
  snap();
  EXPECT_FALSE(runProc(vend::GETPRNCTL__, ""));
  ASSERT_EQ(snaps.size(), 2U);
  const rt::Screen& first = snaps[0];
  EXPECT_EQ(listed(first).front(), "PRINTER A");
  EXPECT_EQ(listed(first).back(), "PRINTER K");
  EXPECT_EQ(first.at(kTop + 4, kLeft + 4).ch, ' ');
  EXPECT_EQ(first.at(kTop + 14, kLeft + 44).ch, 0x19);
  EXPECT_EQ(first.at(kTop + 14, kLeft + 44).attr, 0x70);
  const rt::Screen& second = snaps[1];
  EXPECT_EQ(second.at(kTop + 4, kLeft + 4).ch, 0x18);
  EXPECT_EQ(second.at(kTop + 14, kLeft + 44).ch, ' ');
  EXPECT_EQ(listed(second).back(), "PRINTER M");
}

TEST_F(Printers, SelectModePicksWithEnterAndEscKeepsFour) {
  writePrinters({{"LASER", "LPT1"}, {"DOT MATRIX", "LPT2"}});
  PRNCTL_.clear();
  vend::ACTION = 4;
  EXPECT_TRUE(runProc(vend::GETPRNCTL__, "Down Enter"));
  EXPECT_EQ(vend::ACTION, 0);
  EXPECT_EQ(trimRight(PRNCTL_.text("PC_:NAME")), "LASER");
  PRNCTL_.clear();
  vend::ACTION = 4;
  EXPECT_TRUE(runProc(vend::GETPRNCTL__, "Down Esc"));
  EXPECT_EQ(vend::ACTION, 4);
}

TEST_F(Printers, APrinterDeletedElsewhereIsNoticedOnTheTable) {
  writePrinters({{"LASER", "LPT1"}, {"DOT MATRIX", "LPT2"}, {"INKJET", "LPT3"}});
  // The bar on INKJET; another station deletes it while the table waits.
  keys("Down");
  then([] {
    auto other = testing_form::storedPrinter("INKJET");
    ASSERT_TRUE(other);
    other->remove();
    ASSERT_EQ(rt::errorCode(), 0);
  });
  keys("Down");
  snap();
  EXPECT_FALSE(runProc(vend::GETPRNCTL__, "Enter"));
  ASSERT_EQ(snaps.size(), 1U);
  EXPECT_EQ(trimRight(snaps[0].text(25, 1, 80)).find("Record was Deleted!") != std::string::npos,
            true)
      << dump(snaps[0]);
  EXPECT_EQ(listed(shown())[0], "DOT MATRIX");
  EXPECT_EQ(listed(shown())[1], "LASER");
  EXPECT_EQ(listed(shown())[2], "");
}

// ---------------------------------------------------------------------------------------
// Code strings
// ---------------------------------------------------------------------------------------

TEST_F(Printers, TheThreePreparationsRewriteTheCodeStrings) {
  PRNCTL_.clear();
  PRNCTL_.setText("PC_:NAME", "LASER");
  PRNCTL_.setText("PC_:BOLDON",
                  "\x1B"
                  "E");
  PRNCTL_.setText("PC_:CUSTOM8", "ab c");
  auto code = [](int k) {
    const auto rec = PRNCTL_.record();
    return std::string(reinterpret_cast<const char*>(rec.data()) + 36 + (k - 1) * 30, 30);
  };
  vend::INITPC_PRN_();
  EXPECT_EQ(code(6), std::string("\x1B"
                                 "E") +
                         std::string(28, '\0'));
  EXPECT_EQ(code(19), std::string("ab c") + std::string(26, '\0'));
  EXPECT_EQ(code(1), std::string(30, '\0'));
  EXPECT_EQ(trimRight(PRNCTL_.text("PC_:NAME")), "LASER");  // the name and port stay

  vend::INITPC_VIEW_();
  EXPECT_EQ(code(4), "\x04" + std::string(29, '\xFF'));   // PC_:LPI_6
  EXPECT_EQ(code(19), "\x13" + std::string(29, '\xFF'));  // PC_:CUSTOM8
  for (int k = 1; k <= 19; ++k) EXPECT_EQ(static_cast<int>(code(k)[0]), k);

  vend::INITPC_DISK_();
  for (int k = 1; k <= 19; ++k) EXPECT_EQ(code(k), std::string(30, '\0')) << k;
  EXPECT_EQ(trimRight(PRNCTL_.text("PC_:NAME")), "LASER");
  EXPECT_EQ(vend::PRNCTL_SIZE, 606);
  EXPECT_EQ(PRNCTL_.record().size(), 606U);
}

}  // namespace
