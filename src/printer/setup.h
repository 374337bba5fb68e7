// The printer setup form UPDPRNCTL__ (declared with the printer file, printer/prnctl.h):
// the whole screen, with the printer's name, its port chosen from "LPT1", "LPT2", "LPT3"
// and "None", and its nineteen control codes, each edited in its first 20 characters.
#pragma once
#include "browse/form.h"
#include "runtime/screen/window.h"

namespace vend {

rt::WindowDef printerFormScreen();
FormDef printerForm();

// The stops of the printer setup form, by number: the codes are CodeFirst to CodeLast in
// record order (code number k at stop CodeFirst + k - 1).
namespace printerstop {
inline constexpr int Start = 1, Name = 2, Port = 3, CodeFirst = 4, CodeLast = 22, Save = 23,
                     Final = 24;
}

}  // namespace vend
