/*
 * Sets the alert keys that let tables and forms end an input early, and supplies their small
 * checks, texts and questions. CHKADDEMPTY_ asks through PAUSEYN_, while ABORTEDITYN_ runs its own
 * box with a third choice, Cancel. ACTIONMSG_ reads the shared ACTION, so ACTION must be set
 * before the call.
 */
#include "idle/helpers.h"

#include "data/settings.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "runtime/screen/ui.h"

namespace vend {

void TABLEALERT_(int upDown) {
  rt::Ui& ui = rt::ui();
  // Without a key this empties the set, so the keys below replace those of the previous input
  // instead of adding to them.
  ui.alert();
  ui.alert(rt::key::Backspace, rt::key::PadStar);  // Backspace, Tab, keypad *
  ui.alert(rt::key::PgUp, rt::key::PadPlus);       // PgUp, keypad minus, Left, Right, keypad plus
  // PgDn onwards: every shifted, Ctrl, Alt and function key.
  ui.alert(rt::key::PgDn, rt::key::shiftF(12));
  if (upDown) {
    ui.alert(rt::key::Down);
    ui.alert(rt::key::Up);
  }
}

void FORMALERT_(int up, int tab) {
  rt::Ui& ui = rt::ui();
  ui.alert();
  ui.alert(rt::key::ShiftEsc, rt::key::CtrlPrtSc);
  ui.alert(rt::key::CtrlPgUp);
  ui.alert(rt::key::CtrlPgDn);
  ui.alert(rt::key::CtrlSpace, rt::key::ctrl('['));   // Ctrl with signs, digits and letters
  ui.alert(rt::key::ctrl(']'), rt::key::shiftF(12));  // the Alt keys and the function keys
  if (up) ui.alert(rt::key::Up);
  if (tab) {
    ui.alert(rt::key::Tab);
    ui.alert(rt::key::ShiftTab);
  }
}

bool LOCATEBREAK_(bool armed) {
  if (!armed) return false;
  const rt::KeyCode k = rt::ui().keyboard();
  return rt::key::isCharacter(k) || k == rt::key::Backspace;
}

bool CHKADDEMPTY_(int ask, std::uint8_t& recordsExist) {
  if (!ask) return true;
  // Leaving the box gives an empty string, which counts as a refusal just as "N" does.
  if (PAUSEYN_(EMPTY_TABLE_QUESTION) == "Y") return true;
  recordsExist = 0;
  return false;
}

std::string ACTIONMSG_() {
  const char* text = "";
  switch (ACTION) {
    case action::Add: text = ADD_MESSAGE; break;
    case action::Change: text = CHANGE_MESSAGE; break;
    case action::Delete: text = DELETE_MESSAGE; break;
    case action::View: text = VIEW_MESSAGE; break;
    default: break;
  }
  // An ACTION without a text still gives 30 blanks, not an empty string.
  return alignText(text, 30, MESSAGE_ALIGN);
}

namespace {

rt::WindowDef saveChangesDef(std::string& result) {
  using namespace palette;
  rt::WindowDef d = rt::shadowedDialog(7, 38, DialogTitle);
  d.row = 19;
  d.col = 23;
  // The buttons: a blue face on row 4 between a top edge of upper-half blocks and a bottom
  // edge of lower-half blocks.
  for (int col : {3, 14, 25}) {
    d.areas.push_back(rt::Area::fill(3, col, 1, 10, DialogLine, 0xDF));
    d.areas.push_back(rt::Area::fill(4, col, 1, 10, DialogLine, ' '));
    d.areas.push_back(rt::Area::fill(5, col, 1, 10, DialogLine, 0xDC));
  }
  d.texts = {rt::Text{2, 13, "Save Changes?", on(White, LightCyan)}};  // blinking
  // Each choice is eight characters, one column inside its ten-column button: the first button
  // covers columns 3 to 12, its text 4 to 11.
  d.fields = {rt::menuField(rt::Var(result),
                            {{4, 4, "  Yes   "}, {4, 15, "   No   "}, {4, 26, " Cancel "}},
                            rt::MenuOpts{"", DialogValue, DialogEditing})};
  return d;
}

}  // namespace

std::string ABORTEDITYN_(bool startOnNo) {
  rt::Ui& ui = rt::ui();
  std::string result = startOnNo ? "No" : "";
  rt::OpenWindow box(saveChangesDef(result));
  ui.hideCursor();
  ui.alert();
  ui.alert(SAVE_KEY);
  ui.alert(EXIT_KEY);
  for (;;) {
    ui.accept();
    const rt::KeyCode k = ui.keyCode();
    if (k == EXIT_KEY) return "";
    // Only the save key and Enter take the choice; another key that ends the input starts it
    // again.
    if (k != SAVE_KEY && k != rt::key::Enter) continue;
    ui.update(1);
    // "  Yes   " gives "Y"; " Cancel " gives "C", which is turned into the same empty string that
    // EXIT_KEY returns.
    const auto b = result.find_first_not_of(' ');
    const std::string first = b == std::string::npos ? std::string() : result.substr(b, 1);
    return first == "C" ? std::string() : first;
  }
}

}  // namespace vend
