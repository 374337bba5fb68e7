// Test fixture for the application frame: the headless screen services, the frame's
// globals back at their start values, and a program end that throws rt::ProgramEnded
// instead of ending the test. MainMenuTest (main_menu_fixture.h) adds the main menu.
#pragma once
#include <cstdint>
#include <string>

#include "doubles/globals_reset.h"
#include "frame/globals.h"
#include "runtime/base/program.h"
#include "support/headless_ui.h"

namespace testing_frame {

class FrameTest : public testing_ui::HeadlessUi {
 protected:
  void SetUp() override {
    HeadlessUi::SetUp();
    vend::resetGlobals();
    rt::setEndHook([](int code) { throw rt::ProgramEnded{code}; });
  }
  void TearDown() override {
    rt::setEndHook(nullptr);
    vend::resetGlobals();
    HeadlessUi::TearDown();
  }

  // Fills the screen with a pattern, so that a test sees which cells a window left alone.
  void scribble(std::uint8_t attr = 0x4E) {
    for (int r = 1; r <= rt::kRows; ++r)
      for (int c = 1; c <= rt::kCols; ++c)
        screen().at(r, c) = rt::Cell{static_cast<std::uint8_t>('a' + (r + c) % 26), attr};
  }
  // The grid as the backend was last shown it (before the last wait for a key).
  const rt::Screen& shown() const { return backend.shown(); }
  static std::string text(const rt::Screen& s, int row, int col, int count) {
    return s.text(row, col, count);
  }
  static std::uint8_t attr(const rt::Screen& s, int row, int col) { return s.at(row, col).attr; }
  static std::uint8_t ch(const rt::Screen& s, int row, int col) { return s.at(row, col).ch; }
};

}  // namespace testing_frame
