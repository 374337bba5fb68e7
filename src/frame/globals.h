// The program-wide variables of the application frame, shared by the menus, tables, forms
// and reports. Unlike the settings (data/settings.h) these change while the program runs.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "runtime/screen/keys.h"

namespace vend {

// The record operation asked of an update form, or reported back by it: add, change,
// delete, view or select; Done after the form wrote the record or a table in select mode
// picked one.
namespace action {
inline constexpr std::int16_t Done = 0;
inline constexpr std::int16_t Add = 1;
inline constexpr std::int16_t Change = 2;
inline constexpr std::int16_t Delete = 3;
inline constexpr std::int16_t View = 4;  // view only, or select from a table
}  // namespace action
inline std::int16_t ACTION = action::Done;

// The text of a form's message line (30 characters at most).
inline std::string MESSAGE;

// 1 lets the next input of a menu, table or form move on to the next input stop; 0 keeps
// it on the stop where the last input ended.
inline std::uint8_t ADVANCE = 0;

// 1 until the main program has finished its start-up file procedure.
inline std::uint8_t STARTUP = 1;

// The share mode of the tag file: the main program copies SHARE_MODE into it before any
// file is opened.
inline std::string TAG_SHARE_MODE = " ";

// The keys EXTRAKEYS_ has redirected, one per argument position (0: none).
inline std::array<rt::KeyCode, 3> ALIASED_KEYS{0, 0, 0};

// The input stop the next input should go to (0: none). Nothing in the program sets it;
// HOTSTOP_ honours it.
inline std::int32_t HOT_STOP_FIELD = 0;

// Which items of the status line the idle procedure keeps up to date. PAUSEMSG_ switches
// them all off while it waits.
inline std::uint8_t SHOW_DATE = 0;
inline std::uint8_t SHOW_TIME = 0;
inline std::uint8_t SHOW_EXTRA = 0;
inline std::uint8_t SHOW_MEMORY = 1;

// The user logged on: 0 while logon is off, -1 for the supervisor.
inline std::int32_t USER_NO = 0;
// The name the user logged on with (what the message line names a holder by); empty while
// logon is off or after a logon by pass key.
inline std::string USER_NAME;

// The report globals: the output device or file name of the report being produced
// (Mem:Device; a leading "+" appends), the line and page numbers kept by the report output,
// the answer to "Print Tagged Items Only?", and the printer chosen last with its port.
inline std::string MEM_DEVICE;
inline std::int16_t REPORT_LINE = 0;
inline std::int16_t REPORT_PAGE = 0;
inline std::string TAGGED_ONLY = " ";
inline std::string PRINTER_NAME;
inline std::string PRINTER_PORT;

}  // namespace vend
