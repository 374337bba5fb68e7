// The names of the key codes, in one table: what the key log and messages show
// ("Ctrl-A", "Shift-F3", "Keypad-minus", "'a'") and what key scripts may type, where the
// same names are read without regard to case, with a few short spellings besides
// ("BS", "PadMinus", "PrtSc", "Space").
#pragma once
#include <string>
#include <string_view>

#include "runtime/screen/keys.h"

namespace rt {

// A short readable name: "Ctrl-A", "Shift-F3", "PgDn", "'a'" (characters in quotes, code
// page 437 glyphs as UTF-8), "0x0123" for a code without a name.
std::string keyName(KeyCode k);

// The key a name stands for (any name keyName gives, an alternative spelling, or a code as
// a number: "0x0101", "257"); 0 for none.
KeyCode keyByName(std::string_view name);

}  // namespace rt
