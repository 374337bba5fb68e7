// The printer control file PRNCTL_: opening and closing it, choosing a printer and settling
// its port, the printer table, and the code strings prepared for the destination.
//
// A printer record holds the printer's name, its port ("LPT1", "LPT2", "LPT3", "None", or
// blank while nobody was asked) and nineteen control-code strings of 30 bytes each; the
// string with code number k (1 to 19) starts at byte 36 + (k - 1) * 30. The record buffer
// of PRNCTL_ also serves as the current set of code strings for printing: the three
// preparations rewrite the nineteen strings in the buffer (never in the file):
//   INITPC_PRN_   the stored code, trailing blanks off, NUL bytes up to 30;
//   INITPC_VIEW_  a placeholder: its code number as one byte, then 29 bytes 0xFF (a screen
//                 report carries these, and the viewer's print replaces them with the
//                 codes of the printer chosen then);
//   INITPC_DISK_  30 NUL bytes.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/screen/window.h"

namespace vend {

struct TableDef;

// The printer record's length, on which the viewer's print relies.
inline constexpr std::int16_t PRNCTL_SIZE = 606;
// The code strings: how many, where the first starts, how long each is.
inline constexpr int PRINTER_CODES = 19;
inline constexpr int PRINTER_CODE_AT = 36;
inline constexpr int PRINTER_CODE_LENGTH = 30;

// Opens PRNCTL_ (display name "PrnCtl_") unless it is open already; `openedHere` is the
// caller's flag, as OPEN_ takes it.
void OPENPC_(std::int32_t& openedHere);
// Closes PRNCTL_ when this caller opened it.
void CLOSEPC_(std::int32_t& openedHere);

// Chooses a printer by the name given (PRINTER_NAME when none) and settles its port: a
// printer on file with a port is taken at once; a name not on file brings up the printer
// table to pick one; a printer without a port is asked for one ("What port is this printer
// on?"), which is stored in its record. Esc on the question asks again, a second Esc brings
// the table (as does Esc when the printer came from it), which Esc leaves with 0. On a choice
// PRINTER_NAME and PRINTER_PORT are set, and so are the name and the port given. Returns 1 when a
// printer was chosen, 0 when the table was left without a pick.
std::uint8_t GETPRNCTL_(std::string* name = nullptr, std::string* port = nullptr);
inline std::uint8_t GETPRNCTL_(std::string& name) { return GETPRNCTL_(&name); }
inline std::uint8_t GETPRNCTL_(std::string& name, std::string& port) {
  return GETPRNCTL_(&name, &port);
}

// The printer table over PRNCTL_ in name order: Ins adds, Enter or F10 changes and Del
// deletes through the printer setup form UPDPRNCTL__. In select mode (ACTION 4 on entry)
// Enter picks the highlighted printer: ACTION 0 and that printer in the record buffer and
// current in the file; Esc leaves with ACTION 4.
void GETPRNCTL__();
rt::WindowDef printerTableScreen();
TableDef printerTable();

// The port question window, showing `name` (centred in 32 characters) and the choice in
// `port` ("LPT1" ...).
rt::WindowDef portQuestionScreen(std::string& name, std::string& port);

// The code preparations (above). Each first makes sure the record is as long as the
// program was built for; if not, "You have changed the PrnCtl_ file!" and the program ends
// with exit code 1.
void INITPC_PRN_();
void INITPC_VIEW_();
void INITPC_DISK_();
inline constexpr const char* PRNCTL_CHANGED_MESSAGE = "You have changed the PrnCtl_ file!";

// The printer setup form: called by the printer table with ACTION 1, 2 or 3 and the printer
// in the record buffer; ACTION 0 when it wrote the record.
void UPDPRNCTL__();

}  // namespace vend
