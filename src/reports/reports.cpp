/*
 * Describes three reports as data for one report run and asks the questions that come before two
 * of them. Each descriptor joins a file and key to sections whose fields refer to the file's
 * record, so one detail section serves every line. The question form leaves its answers in shared
 * variables (TAGGED_ONLY, LABEL_START, LABEL_ALIGNMENT) and then calls the report it was given.
 */
#include "reports/reports.h"

#include <algorithm>

#include "browse/fieldvar.h"
#include "data/files.h"
#include "data/settings.h"
#include "data/zip.h"
#include "frame/globals.h"
#include "frame/palette.h"
#include "idle/helpers.h"
#include "logon/access.h"
#include "runtime/base/text.h"
#include "runtime/screen/ui.h"

namespace vend {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string run(std::uint8_t ch, std::size_t n) { return std::string(n, static_cast<char>(ch)); }

std::string trimRight(std::string_view s) { return std::string(rt::text::trimRight(s)); }

constexpr const char* kPhone = "@p(###) ###-####pb";

// A number as the report's picture shows it, without the blanks around it.
std::string shown(const rt::Picture& picture, double value) {
  return std::string(rt::text::trim(picture.show(value)));
}

// The title is a body report of its own, with no paging header.
ReportRun makeCustlist() {
  // Field offsets count from 0 and must agree with the heading. The name takes 1 to 35, the phone
  // 37 to 50 and the contact 52 to 81, which fills the 82 blanks of the detail and lies under the
  // three dashed runs. The lines number of a section must equal its line feeds, as paging relies
  // on it.
  return ReportRun{
      .file = &VENDORS,
      .openFlag = &VENDORS_OPEN,
      .fileName = "VENDORS",
      .key = "VEN:VNAME_KEY",
      .tagTable = 1,
      .location = "VEND07/126",
      .title = {.bodyLines = 56},
      .titleSection = {sectionText({blanks(25), "V  e  n  d  o  r     L  I  S  T", "\n\r",
                                    blanks(22), run('-', 38), "\r\n\r"}),
                       2},
      .body = {.bodyLines = 54,
               .header = Section{sectionText({" Customer Name", blanks(24), "Phone #", blanks(7),
                                              "Contact", "\n\r", " ", run('-', 35), " ",
                                              run('-', 14), " ", run('-', 30), "\r\n\r"}),
                                 2},
               .footer = Section{"\r", 0}},
      .detail = {blanks(82) + "\r\n\r",
                 1,
                 {{1, "@s35", textOf(VENDORS, ven::NAME)},
                  {37, kPhone, numberOf(VENDORS, ven::PHONE1)},
                  {52, "@s30", textOf(VENDORS, ven::CONTACT1)}}},
      .end = {"\r", 0},
      .csvHeader = {"Name", "Phone", "Contact"},
      .csvRow =
          [] {
            // Static, so the picture is parsed on the first call and not for every row.
            static const rt::Picture phone = *rt::Picture::parse(kPhone);
            return std::vector<std::string>{VENDORS.text(ven::NAME),
                                            shown(phone, VENDORS.number(ven::PHONE1)),
                                            VENDORS.text(ven::CONTACT1)};
          },
  };
}

ReportRun makePrintpt() {
  // The 52 body lines, 2 of header and 2 of footer make a page of 56. In the footer the page
  // number goes to offset 49: 2 bytes of line end, 42 blanks, "PAGE" and a blank come before it.
  // Changing any of these moves the field.
  return ReportRun{
      .file = &NETCODE,
      .openFlag = &NETCODE_OPEN,
      .fileName = "NETCODE",
      .key = "NET:TERMCODE",
      .location = "VEND14/128",
      .title = {.bodyLines = 56},
      .titleSection = {sectionText({blanks(29), "T e r m s     C o d e s", "\r\n\n\r"}), 2},
      .body = {.bodyLines = 52,
               .header =
                   Section{sectionText({blanks(17), "Code", blanks(11), "Description", blanks(9),
                                        "Due Days", "\n\r", blanks(16), run(0xC4, 7), blanks(7),
                                        run(0xC4, 15), blanks(7), run(0xC4, 8), "\r\n\r"}),
                           2},
               .footer =
                   Section{sectionText({"\n\r", blanks(42), "PAGE", " ", blanks(3), "\r\n\r\f\r"}),
                           2,
                           {{49, "@n3", rt::Var(REPORT_PAGE)}}}},
      .detail = {blanks(57) + "\r\n\r",
                 1,
                 {{18, "@s2", textOf(NETCODE, net::CODE)},
                  {28, "@s20", textOf(NETCODE, net::TERMS)},
                  {54, "@n3b", numberOf(NETCODE, net::DAYS)}}},
      .end = {"\r", 0},
      .csvHeader = {"Code", "Description", "Due Days"},
      .csvRow =
          [] {
            // Without the "b" of the printed column, so zero due days come out as 0 here instead
            // of a blank.
            static const rt::Picture days = *rt::Picture::parse("@n3");
            return std::vector<std::string>{NETCODE.text(net::CODE), NETCODE.text(net::TERMS),
                                            shown(days, NETCODE.number(net::DAYS))};
          },
  };
}

ReportRun makeLabel() {
  // The detail is one text of several lines, so its offsets also count the line-end bytes. The
  // second line starts at 41 (2 + 37 + 2) and the third at 75 (41 + 32 + 2); the fields at 4, 43
  // and 77 therefore all begin two columns in. Its five line feeds are the label's height.
  return ReportRun{
      .file = &VENDORS,
      .openFlag = &VENDORS_OPEN,
      .fileName = "VENDORS",
      .key = "VEN:VEND_KEY",
      .tagTable = 2,
      .location = "VEND04/124",
      .title = {.bodyLines = 59},
      .titleSection = {"\r", 0},
      .body = {.bodyLines = 58, .header = Section{"\r", 0}, .footer = Section{"\r\n\r\f\r", 1}},
      .detail = {sectionText(
                     {"\n\r", blanks(37), "\n\r", blanks(32), "\n\r", blanks(42), "\r\n\n\r"}),
                 5,
                 {{4, "@s35", textOf(VENDORS, ven::NAME)},
                  {43, "@s30", textOf(VENDORS, ven::ADDRESS)},
                  {77, "@s40", rt::Var(LABEL_CITY_LINE)}}},
      .end = {"\r", 0},
      .perRecord = [] { LABEL_CITY_LINE = labelCityLine(); },
      .csvHeader = {"Name", "Address", "City", "State", "ZIP"},
      .csvRow =
          [] {
            return std::vector<std::string>{VENDORS.text(ven::NAME), VENDORS.text(ven::ADDRESS),
                                            VENDORS.text(ven::CITY), VENDORS.text(ven::STATE),
                                            zipText(VENDORS.number(ven::ZIP))};
          },
      .labelLines =
          [] {
            // Takes the city line as perRecord left it, so perRecord must have run for this vendor
            // first.
            return std::vector<std::string>{VENDORS.text(ven::NAME), VENDORS.text(ven::ADDRESS),
                                            LABEL_CITY_LINE};
          },
  };
}

}  // namespace

// Builds the line from the vendor record now in the buffer. Trailing blanks come off first, or the
// comma would stand away from the city.
std::string labelCityLine() {
  const std::string city = trimRight(VENDORS.text(ven::CITY));
  const std::string state = trimRight(VENDORS.text(ven::STATE));
  const std::string zip = zipText(VENDORS.number(ven::ZIP));
  // City "Reno", state "NV" and ZIP text "89501" give "Reno, NV  89501"; without a state it is
  // "Reno,  89501". The resize then pads to 40 characters, or cuts a longer line there.
  std::string line = state.empty() ? city + ",  " + zip : city + ", " + state + "  " + zip;
  line.resize(40, ' ');
  return line;
}

const ReportRun& custlistRun() {
  // Built at the first call and then kept in one place, which a Report needs because it holds
  // references to its definition and knows sections by address.
  static const ReportRun r = makeCustlist();
  return r;
}
const ReportRun& printptRun() {
  static const ReportRun r = makePrintpt();
  return r;
}
const ReportRun& labelRun() {
  static const ReportRun r = makeLabel();
  return r;
}

void CUSTLIST() { runReport(custlistRun()); }
void PRINTPT() { runReport(printptRun()); }
void LABEL() { runReport(labelRun()); }

// ---------------------------------------------------------------------------------------
// The question forms
// ---------------------------------------------------------------------------------------

rt::WindowDef questionScreen(bool labels) {
  using namespace palette;
  // Labels laid out on sheets also ask where on the first sheet to begin, and whether to
  // print the sheet's alignment page.
  const bool sheet = labels && !LABEL_SHEET().continuous;
  rt::WindowDef d = rt::shadowedDialog(sheet ? 8 : 6, 40, Face);
  d.row = 10;
  d.col = 21;
  if (labels) {
    d.texts = {
        {3, 4, "Print Tagged", RedOnFace}, {3, 16, " ", Face}, {3, 17, "items Only?", RedOnFace}};
  } else {
    d.texts = {{3, 4, "Print Tagged Items Only? ", RedOnFace}};
  }
  d.texts.push_back({3, 31, "(", std::nullopt});
  d.texts.push_back({3, 33, "/", std::nullopt});
  d.texts.push_back({3, 35, ")", std::nullopt});
  d.displays = {{3, 29, "@s1", rt::Var(TAGGED_ONLY), std::nullopt}};
  // The order of the fields gives the stop numbers that askTaggedOnly() works with. Without sheets
  // they are 1 start, 2 answer, 3 completion and 4 final; with sheets the start label becomes 3
  // and the alignment answer 4, which moves the last two to 5 and 6.
  d.fields = {
      rt::stop(3, 29),
      rt::menuField(rt::Var(TAGGED_ONLY), {{3, 32, "Y"}, {3, 34, "N"}},
                    rt::MenuOpts{"", Face, DialogTitle}),
  };
  if (sheet) {
    // A sheet of 30 labels shows "(1-30)", the same range askTaggedOnly() checks.
    const std::string most = std::to_string(LABEL_SHEET().perSheet());
    d.texts.push_back({4, 4, "Start at Label", RedOnFace});
    d.texts.push_back({4, 31, "(1-" + most + ")", std::nullopt});
    d.texts.push_back({5, 4, "Alignment Page Only?", RedOnFace});
    d.texts.push_back({5, 31, "(", std::nullopt});
    d.texts.push_back({5, 33, "/", std::nullopt});
    d.texts.push_back({5, 35, ")", std::nullopt});
    d.displays.push_back({5, 29, "@s1", rt::Var(LABEL_ALIGNMENT), std::nullopt});
    d.fields.push_back(
        rt::entry(4, 28, "@n2", rt::Var(LABEL_START), rt::EntryOpts{0, "", Face, DialogTitle}));
    d.fields.push_back(rt::menuField(rt::Var(LABEL_ALIGNMENT), {{5, 32, "Y"}, {5, 34, "N"}},
                                     rt::MenuOpts{"", Face, DialogTitle}));
  }
  d.fields.push_back(rt::stop(3, 29));
  d.fields.push_back(rt::pause(3, 29));
  return d;
}

void askTaggedOnly(bool labels, const std::function<void()>& report) {
  rt::Ui& ui = rt::ui();
  // Both sheet answers start afresh on each call, while TAGGED_ONLY keeps the value it had.
  LABEL_START = 1;
  LABEL_ALIGNMENT.assign(1, 'N');
  const rt::WindowDef screen = questionScreen(labels);
  // The last two stops are counted from the end of the field list, since qstop holds only for the
  // form without sheets. Four fields give complete 3 and final 4; six give 5 and 6. In the second
  // case start is 3, otherwise 0 for no such stop.
  const int complete = static_cast<int>(screen.fields.size()) - 1, final = complete + 1;
  const int start = complete > qstop::Complete ? qstop::Answer + 1 : 0;
  rt::OpenWindow win(screen);
  ui.hideCursor();
  if (!CHKPASS_(0)) return;
  ui.select(qstop::Start);
  for (;;) {
    FORMALERT_(1, 1);
    ui.alert(rt::key::Down);
    ui.accept();
    const int at = ui.field();
    const rt::KeyCode k = ui.keyCode();
    ui.update(at);
    ui.displayField(1);
    if (start) ui.displayField(2);
    if (k == EXIT_KEY) return;
    // The save key does not run the report itself: the loop goes on, and the report runs only once
    // the completion stop comes up.
    if (k == SAVE_KEY) {
      ui.select(at);
      ui.markComplete();
      continue;
    }
    // Tested before the start label is checked, so a wrong number does not keep the user from
    // going back. The lowest stop is 1.
    if (k == rt::key::Up || k == rt::key::ShiftTab) {
      ui.select(std::max(at - 1, 1));
      continue;
    }
    if (at == qstop::Start && k == rt::key::Esc) return;
    // With 30 labels on a sheet, 0 and 31 are refused and the user stays on this stop.
    if (at == start && (LABEL_START < 1 || LABEL_START > LABEL_SHEET().perSheet())) {
      // No such label on the sheet.
      ui.beep();
      ui.select(start);
      continue;
    }
    if (at == complete) {
      // ACTION is Change only while the report runs; leaving the form by another way does not
      // touch it here.
      ACTION = action::Change;
      report();
      ACTION = action::Done;
      return;
    }
    if (at == final) return;
  }
}

// The flag chooses the wording and the sheet questions, the function the report, so the two must
// be changed together.
void CUSTLISTF() { askTaggedOnly(false, CUSTLIST); }
void CUSTLISTL() { askTaggedOnly(true, LABEL); }

}  // namespace vend
