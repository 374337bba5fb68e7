// Every setting of the system with its shipped value. Settings are fixed for the whole run;
// no procedure assigns them. The few that a site must change (the drive, the owner
// password, the logon, the printers, terminal details) are read once from the environment
// (VEND_NAME) or the configuration file (see runtime/base/config.h) and documented in the README.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "data/labelsheet.h"
#include "runtime/base/config.h"
#include "runtime/screen/charset.h"
#include "runtime/screen/keys.h"

namespace vend {

// The settings a site may give, each with what it takes and its shipped value.
std::span<const rt::config::Setting> siteSettings();
// Checks the site settings before anything else happens: writes a line to standard error
// for each warning and each error ("PROGRAM: ..."), and tells whether the program may go on.
bool settingsValid(const char* program);

// How data files are opened: "S" for this station alone, "M" shared.
std::string SHARE_MODE();

// Start-up.
inline constexpr int OPEN_ALL_AT_START = 0;
inline constexpr int PAUSE_AFTER_OPEN = 0;
inline constexpr int USE_IDLE = 1;
inline constexpr int IDLE_SECONDS = 1;
inline constexpr rt::KeyCode EXTRA_SAVE_KEY = rt::key::CtrlEnter;
inline constexpr rt::KeyCode EXTRA_EXIT_KEY = rt::key::F2;
inline constexpr rt::KeyCode EXTRA_ESC_KEY = rt::key::CtrlEsc;

// The main menu.
inline constexpr int MENU_STOP_UP = 1;
inline constexpr int MENU_STOP_TAB = 1;
inline constexpr int MENU_EXIT_LEAVES = 1;
inline constexpr int MENU_CLEAR_ACTION = 1;
inline constexpr int MENU_RUN_AND_LEAVE = 0;
inline constexpr int MENU_SAVE_LEAVES = 0;
inline constexpr int MENU_ACCESS = 0;

// The status line.
inline constexpr const char* STATUS_LEAD = " ";
inline constexpr const char* STATUS_TAIL = " ";
inline constexpr int MEMORY_UNIT = 1024;
inline constexpr const char* MEMORY_SUFFIX = "K Free";

// Messages and boxes.
inline constexpr const char* MESSAGE_ALIGN = "C";
inline constexpr int MESSAGE_BEEP = 0;
inline constexpr int PAUSE_BEEP = 1;
inline constexpr int ASK_BEEP = 0;
inline constexpr int MESSAGE_FG = 0, MESSAGE_BG = 7;
inline constexpr int PAUSE_FG = 31, PAUSE_BG = 4;

// Shared message texts: the action line of forms, and the questions and notices of the
// tables and forms.
inline constexpr const char* ADD_MESSAGE = "Record will be Added";
inline constexpr const char* CHANGE_MESSAGE = "Record will be Changed";
inline constexpr const char* DELETE_MESSAGE = "Press Enter to Delete";
inline constexpr const char* VIEW_MESSAGE = "Press <Enter> to Continue";
inline constexpr const char* EMPTY_TABLE_QUESTION =
    "This Table is empty.  Do you wish to add a record?";
inline constexpr const char* DELETE_QUESTION = "Are you sure you want to delete this record?";
inline constexpr const char* DELETED_MESSAGE = "Record was Deleted!";
inline constexpr const char* ACCESS_DENIED = "Access denied!";

// Keys shared by every table and form.
inline constexpr rt::KeyCode EXIT_KEY = rt::key::Esc;
inline constexpr rt::KeyCode SAVE_KEY = rt::key::F10;
inline constexpr rt::KeyCode ADD_KEY = rt::key::Ins;
inline constexpr rt::KeyCode MULTI_ADD_KEY = rt::key::ctrl('M');
inline constexpr rt::KeyCode COPY_KEY = rt::key::ctrl('C');

// Tables.
inline constexpr int LOCATE_LEAD = 3;
inline constexpr int SCROLL_ARROWS = 1;
inline constexpr std::uint8_t UP_ARROW = 0x18;
inline constexpr std::uint8_t DOWN_ARROW = 0x19;
inline constexpr const char* EMPTY_TABLE_ADD = "S";
inline constexpr int ASK_ADD_WHEN_EMPTY = 0;  // ask before adding into an empty table
// Find in any field (a site setting, shipped on): FIND_KEY asks for a text and finds the
// next record after the highlighted one that holds it in a searchable field, FIND_NEXT_KEY
// finds the next one again. Off: the two keys are any other key of the list.
int FIND_ANY_FIELD();
inline constexpr rt::KeyCode FIND_KEY = rt::key::alt('S');
inline constexpr rt::KeyCode FIND_NEXT_KEY = rt::key::alt('A');
inline constexpr int FIND_WIDTH = 30;  // characters the find prompt takes

// Forms.
inline constexpr int ASK_SAVE_ON_EXIT = 1;  // ask "Save Changes?" when a changed form is left
// A save refused because another station changed the record keeps the user's edits to the
// fields the other station left alone (a site setting, shipped on); off: the stored record
// alone is shown, and the edits must be made again.
int KEEP_EDITS_ON_CONFLICT();
// Before the vendor form saves an add, a copy, or a change of the name, the address or a
// phone, it warns of another vendor that looks like the same company (a site setting,
// shipped on).
int DUPLICATE_CHECK();
// While a save waits for a record another station holds, or for a file another station has
// locked, the message line names the holder (a site setting, shipped on); a station of this
// program holding a record or locking a file writes its name beside the data file for as
// long (data/holders.h).
int SHOW_HOLDER();

// File opening.
inline constexpr int CREATE_MODE = 0;
inline constexpr int CLOSE_AFTER_CHECK = 1;

// Logon and access. LOGON_ENABLED is a site setting (shipped off).
int LOGON_ENABLED();
inline constexpr int ASK_LOGON = 1;
inline constexpr int ACCESS_BY_LEVEL = 0;
inline constexpr int PASS_KEYS_ALLOWED = 1;
inline constexpr const char* PASSWORD_ECHO = ".";
inline constexpr int MAX_TRIES = 3;
// Wrong passwords in a row (over any number of runs) after which a name is locked out for
// LOCKOUT_MINUTES; 0: never.
int LOGON_LOCKOUT();
inline constexpr int LOCKOUT_MINUTES = 15;
inline constexpr int SHOW_DENIED = 1;
// The logon name that logs on as the supervisor (with the supervisor password; an empty
// supervisor password switches the master logon off).
std::string MASTER_NAME();
std::string SUPERVISOR_PASSWORD();
// The owner password the logon files are enciphered with; whether it is the shipped one,
// which is public.
std::string OWNER_PASSWORD();
bool ownerPasswordShipped();

// The printer ports: what stands behind PRN, LPT1, LPT2 and LPT3 ("lp:QUEUE", "|COMMAND",
// a device or a file; shipped: the files PRN.PRN, LPT1.PRN ... in the current directory).
std::string PRN();
std::string LPT1();
std::string LPT2();
std::string LPT3();

// Reports made as a PDF: the page size ("letter" or "a4"); the sheet the mailing labels are
// laid out on, and how far (millimetres, right and down) the labels are moved to meet a
// printer's drift.
std::string PAPER();
LabelSheet LABEL_SHEET();
double LABEL_OFFSET_X();
double LABEL_OFFSET_Y();

// The terminal.
int ESC_DELAY_MS();     // how long a lone Esc waits for the rest of a key sequence
int SYNC();             // 1: a change is on disk (synced) before it is reported complete
int KEY_CACHE_KB();     // the memory all open key files keep together, in KiB
int ADD_LOG();          // 1: a durable add into a new slot syncs once, through the journal
int BLINK_AS_BRIGHT();  // 1: the attribute's top bit is a bright background, 0: blink
// The terminal's character set: the one SCREEN_CHARSET names, for "auto" the locale's.
rt::ScreenCharset SCREEN_CHARSET();

}  // namespace vend
