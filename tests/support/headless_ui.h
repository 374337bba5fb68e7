// Test fixture for screens: installs a headless backend in the screen services and resets
// them before and after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doubles/headless.h"
#include "runtime/screen/ui.h"

namespace testing_ui {

// The screen as text, one line per row with the row number, for failure messages.
std::string dump(const rt::Screen& s);

class HeadlessUi : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  rt::Ui& ui() { return rt::ui(); }
  rt::Screen& screen() { return rt::ui().screen(); }
  // Adds keys to the script.
  void keys(std::string_view script) { backend.add(script); }
  // Screen text from (row, col), count cells (screen coordinates).
  std::string at(int row, int col, int count) const {
    return rt::ui().screen().text(row, col, count);
  }
  std::string dumpScreen() const { return dump(rt::ui().screen()); }

  rt::HeadlessBackend backend;
};

}  // namespace testing_ui
