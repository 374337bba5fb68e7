// The terms codes: the terms table TERMS (module VEND12) and its form NETUP (module VEND13).
//
// The vendor form calls TERMS in select mode (ACTION 4) to make a vendor's terms code
// valid: Enter returns the highlighted terms record in the NET buffer with ACTION 0. While
// the list is open, terms codes can be added (Ins, Ctrl-M, Ctrl-C), changed (F10) and
// deleted (Del) through NETUP, and F5 prints the terms code list.
#pragma once
#include <functional>

#include "browse/form.h"
#include "browse/table.h"
#include "runtime/screen/window.h"

namespace vend {

// The terms table.
void TERMS();
rt::WindowDef termsTableScreen();
TableDef termsTable();

// The terms form: called by TERMS with ACTION 1, 2 or 3 and the NET record in the buffer;
// ACTION 0 when it wrote the record.
void NETUP();
rt::WindowDef netupScreen();
FormDef netupDef();

// The stops of the terms form, by number.
namespace netstop {
inline constexpr int Start = 1, Code = 2, Terms = 3, Days = 4, Prompt = 5, Save = 6, Final = 7;
}

}  // namespace vend
