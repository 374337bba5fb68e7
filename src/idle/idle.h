// The small procedures every menu, table and form relies on: extra keys, the idle
// procedure with its status line, the alert keys of menus and the hot stop.
#pragma once
#include <optional>
#include <string>

#include "runtime/screen/keys.h"

namespace vend {

// Makes extra keys act as others, for the rest of the run: the first argument becomes
// another SAVE_KEY, the second another EXIT_KEY, the third another Esc. For each position
// passed, the key that position redirected before gets its own code back; a key of 0
// redirects nothing. Positions left out are not touched.
void EXTRAKEYS_(std::optional<rt::KeyCode> saveKey = std::nullopt,
                std::optional<rt::KeyCode> exitKey = std::nullopt,
                std::optional<rt::KeyCode> escKey = std::nullopt);

// The idle procedure: installed by the main program, run once per second while the
// program waits for a key.
void IDLE_();

// The status line: date (row 1, column 3), time (row 1, column 70), the extra item
// (row 25, column 3) and the free memory (row 25, column 68), each in bright white on
// magenta between STATUS_LEAD and STATUS_TAIL, as far as SHOW_DATE, SHOW_TIME, SHOW_EXTRA
// and SHOW_MEMORY ask for them.
void CLOCK_();

// The texts of the status items as CLOCK_ shows them (without lead and tail).
std::string statusDate();    // mm/dd/yy
std::string statusTime();    // h:mmAM, the hours' tens digit blank when 0
std::string statusMemory();  // free memory in MEMORY_UNITs, three places, then "K Free"
// The extra item is a text the run-time supplies; empty until someone sets it.
void setStatusExtra(std::string text);
const std::string& statusExtra();

// The alert keys of a menu: every key a menu does not use itself ends its input. With
// leftRight 1, Left and Right end it too.
void MENUALERT_(int leftRight = 0);

// Sends the next input to HOT_STOP_FIELD when it names a stop, and clears it.
void HOTSTOP_();

}  // namespace vend
