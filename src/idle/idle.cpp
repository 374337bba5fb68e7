#include "idle/idle.h"

#include <algorithm>
#include <array>

#include "data/settings.h"
#include "frame/globals.h"
#include "runtime/base/memory.h"
#include "runtime/base/text.h"
#include "runtime/screen/palette.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"

namespace vend {
namespace {

std::string& extraText() {
  static std::string t;
  return t;
}

std::string shownBy(const char* token, double value) {
  return rt::Picture::parse(token)->show(value);
}

// The status items' colour: bright white on magenta.
constexpr int kStatusFore = static_cast<int>(rt::Colour::White);
constexpr int kStatusBack = static_cast<int>(rt::Colour::Magenta);

// One status item: lead, text and tail at a screen place in the status colour.
void showItem(int row, int col, const std::string& text) {
  rt::Ui& ui = rt::ui();
  ui.color(kStatusFore, kStatusBack);
  ui.showScreen(row, col, std::string(STATUS_LEAD) + text + STATUS_TAIL);
  ui.color();
}

}  // namespace

void EXTRAKEYS_(std::optional<rt::KeyCode> saveKey, std::optional<rt::KeyCode> exitKey,
                std::optional<rt::KeyCode> escKey) {
  rt::Ui& ui = rt::ui();
  const std::array<std::optional<rt::KeyCode>, 3> args{saveKey, exitKey, escKey};
  const std::array<rt::KeyCode, 3> targets{SAVE_KEY, EXIT_KEY, rt::key::Esc};
  for (std::size_t n = 0; n < args.size(); ++n) {
    if (!args[n]) continue;
    if (ALIASED_KEYS[n] > 0) {
      ui.alias(ALIASED_KEYS[n], ALIASED_KEYS[n]);
      ALIASED_KEYS[n] = 0;
    }
    if (*args[n] != 0) {
      ui.alias(*args[n], targets[n]);
      ALIASED_KEYS[n] = *args[n];
    }
  }
}

void IDLE_() { CLOCK_(); }

std::string statusDate() { return shownBy("@d2", static_cast<double>(rt::today())); }

std::string statusTime() { return shownBy("@t2", static_cast<double>(rt::clockTime())); }

std::string statusMemory() {
  // The budget is 640 units, so the figure always fits its three places; a larger one
  // would show as ### rather than as a wrong number.
  const std::int64_t units = rt::memory::freeBytes() / MEMORY_UNIT;
  return shownBy("@n3", static_cast<double>(units)) +
         std::string(rt::text::trimRight(MEMORY_SUFFIX));
}

void setStatusExtra(std::string text) { extraText() = std::move(text); }
const std::string& statusExtra() { return extraText(); }

void CLOCK_() {
  if (SHOW_DATE) showItem(1, 3, statusDate());
  if (SHOW_TIME) showItem(1, 70, statusTime());
  if (SHOW_EXTRA) showItem(25, 3, statusExtra());
  if (SHOW_MEMORY) showItem(25, 68, statusMemory());
}

void MENUALERT_(int leftRight) {
  rt::Ui& ui = rt::ui();
  ui.alert();
  ui.alert(rt::key::Backspace);
  ui.alert(rt::key::PadStar);
  ui.alert(rt::key::PgUp, rt::key::PadMinus);
  ui.alert(rt::key::PadPlus);
  ui.alert(rt::key::PgDn, rt::key::ShiftBackspace);
  // Every further shifted, Ctrl, Alt and function key, up to the last key code.
  ui.alert(rt::key::ShiftPadMinus, rt::key::shiftF(12));
  if (leftRight == 1) ui.alert(rt::key::Left, rt::key::Right);
}

void HOTSTOP_() {
  if (HOT_STOP_FIELD <= 0) return;
  rt::Ui& ui = rt::ui();
  if (ui.depth() > 0 && HOT_STOP_FIELD <= ui.fieldCount()) ui.select(HOT_STOP_FIELD);
  HOT_STOP_FIELD = 0;
}

}  // namespace vend
