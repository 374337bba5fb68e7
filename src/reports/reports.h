// The three reports, each a descriptor of the report run (run.h), and the question forms
// in front of the vendor list and the labels.
//
//   CUSTLIST   the vendor list (module VEND07): name, first phone and first contact, one
//              line per vendor in name order, tag table 1;
//   PRINTPT    the terms code list (module VEND14): code, description and due days in
//              code order, every code, PAGE and its number at the foot of every page;
//   LABEL      the mailing labels (module VEND04): name, address and city line, one label
//              across in code order, tag table 2.
//   CUSTLISTF, CUSTLISTL  "Print Tagged Items Only?" (Y or N into TAGGED_ONLY), then the
//              report (modules VEND09 and VEND10). With the labels laid out on sheets
//              (LABEL_SHEET) the labels' form also asks the label of the first sheet to
//              start at (LABEL_START, refused with the bell beyond the sheet) and whether
//              to print only the sheet's alignment page (LABEL_ALIGNMENT).
#pragma once
#include <functional>
#include <string>

#include "reports/run.h"
#include "runtime/screen/window.h"

namespace vend {

void CUSTLIST();
void PRINTPT();
void LABEL();
void CUSTLISTF();
void CUSTLISTL();

const ReportRun& custlistRun();
const ReportRun& printptRun();
const ReportRun& labelRun();

// The city line of a label for the vendor in the buffer: the city, a comma, the state and
// the ZIP as the vendor form shows it (40 characters, blank-padded).
std::string labelCityLine();
// The label's city line work variable.
inline std::string LABEL_CITY_LINE;

// The question form: its window (the labels' one writes "items" with a small i) and the
// form itself, which runs `report` when the question is answered.
rt::WindowDef questionScreen(bool labels);
void askTaggedOnly(bool labels, const std::function<void()>& report);

// The stops of the question form (on sheets the labels' form has the start label and the
// alignment page between the answer and the completion stop).
namespace qstop {
inline constexpr int Start = 1, Answer = 2, Complete = 3, Final = 4;
}

}  // namespace vend
