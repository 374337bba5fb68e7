/*
 * Prints a screen as numbered ASCII rows, and lends each test's own backend to the shared screen
 * services while it runs.
 */
#include "support/headless_ui.h"

#include <cstdio>

namespace testing_ui {

std::string dump(const rt::Screen& s) {
  std::string out;
  for (int r = 1; r <= rt::kRows; ++r) {
    char num[8];
    std::snprintf(num, sizeof num, "%2d|", r);
    out += num;
    for (int c = 1; c <= rt::kCols; ++c) {
      const auto ch = s.at(r, c).ch;
      out.push_back(ch >= 32 && ch < 127 ? static_cast<char>(ch) : '.');
    }
    out += "|\n";
  }
  return out;
}

void HeadlessUi::SetUp() {
  rt::ui().setBackend(&backend);
  rt::ui().reset();
}

void HeadlessUi::TearDown() {
  rt::ui().reset();
  // The backend is a member of the fixture, so the shared services must drop it before the fixture
  // is destroyed.
  rt::ui().setBackend(nullptr);
}

}  // namespace testing_ui
