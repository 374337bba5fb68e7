// The menu: one procedure behind the main menu and the report menu.
//
// A menu is a window with two invisible stops and a menu field of its items (third). The
// access check comes first (refused: the menu returns at once). Enter on an item runs the
// item's procedure with the menu still on screen, and the menu is used again when it
// returns; EXIT_KEY leaves. The keys are those of the main menu (Up and Shift-Tab back a
// stop, F10 completing the stops, the menu alert keys on the items).
#pragma once
#include <cstdint>
#include <functional>

#include "runtime/screen/window.h"

namespace vend {

// Runs the menu of `def`; `run(item)` runs item 1, 2, ... of its menu field.
void runMenu(const rt::WindowDef& def, const std::function<void(int item)>& run,
             std::int32_t access);

}  // namespace vend
