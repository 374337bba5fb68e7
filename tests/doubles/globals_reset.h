// The program-wide variables of frame/globals.h put back to their values at start, so that
// each test begins as the program does.
#pragma once

#include "frame/globals.h"

namespace vend {

void resetGlobals();

}  // namespace vend
