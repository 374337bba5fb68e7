/*
 * Clipped bulk access to the grid: at() checks no bounds, so each loop here keeps row and column
 * inside before calling it.
 */
#include "runtime/screen/screen.h"

#include <algorithm>
#include <thread>

namespace rt {

void Screen::put(int row, int col, std::string_view text, std::uint8_t attr) {
  if (row < 1 || row > kRows) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > kCols) break;
    // Skips rather than stops, so text put at column -1 shows from its third character, in column
    // 1.
    if (c < 1) continue;
    at(row, c) = Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
}

void Screen::fill(int row, int col, int rows, int cols, std::uint8_t ch, std::uint8_t attr) {
  // The end counts from the unclipped start: row -1 with 4 rows fills rows 1 and 2.
  for (int r = std::max(row, 1); r < row + rows && r <= kRows; ++r)
    for (int c = std::max(col, 1); c < col + cols && c <= kCols; ++c) at(r, c) = Cell{ch, attr};
}

void Screen::paint(int row, int col, int rows, int cols, std::uint8_t attr) {
  for (int r = std::max(row, 1); r < row + rows && r <= kRows; ++r)
    for (int c = std::max(col, 1); c < col + cols && c <= kCols; ++c) at(r, c).attr = attr;
}

std::string Screen::text(int row, int col, int count) const {
  std::string out;
  // Cells outside are left out, not padded: column 78 with count 5 returns at most 3 characters.
  for (int c = col; c < col + count && c <= kCols; ++c)
    if (inside(row, c)) out.push_back(static_cast<char>(at(row, c).ch));
  return out;
}

void Backend::pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

}  // namespace rt
