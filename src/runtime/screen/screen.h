// The screen: a 25 x 80 grid of cells, each a code page 437 byte and a PC text attribute
// (background nibble, then foreground nibble; the top bit is blink or a bright background).
// Rows and columns count from 1 at the top left, as every screen of the program does.
//
// A Backend shows the grid and delivers keys. The terminal backend draws into a real
// terminal; the headless backend plays a key script and lets tests read the grid.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/screen/keys.h"

namespace rt {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Cell& at(int row, int col) { return cells_[idx(row, col)]; }
  const Cell& at(int row, int col) const { return cells_[idx(row, col)]; }
  static bool inside(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
  }

  // Writes text (code page 437 bytes) from (row, col) in the attribute; clipped at column 80.
  void put(int row, int col, std::string_view text, std::uint8_t attr);
  void fill(int row, int col, int rows, int cols, std::uint8_t ch, std::uint8_t attr);
  void paint(int row, int col, int rows, int cols, std::uint8_t attr);  // attribute only
  // The text shown from (row, col), count cells (for tests and READ).
  std::string text(int row, int col, int count) const;

  // Cursor: row and column, or hidden.
  void setCursor(int row, int col) {
    cursorRow_ = row;
    cursorCol_ = col;
  }
  void hideCursor() { cursorRow_ = cursorCol_ = -1; }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  bool cursorVisible() const { return cursorRow_ > 0 && cursorCol_ > 0; }

  bool operator==(const Screen&) const = default;

 private:
  static std::size_t idx(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kCols + (col - 1));
  }
  std::array<Cell, kRows * kCols> cells_{};
  int cursorRow_ = -1;
  int cursorCol_ = -1;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the grid and the cursor as they are now.
  virtual void present(const Screen& screen) = 0;
  // Waits up to `timeout` for a key; nothing when the time ran out. A negative timeout waits
  // without end.
  virtual std::optional<KeyCode> waitKey(std::chrono::milliseconds timeout) = 0;
  // True when a key is already waiting (type-ahead), without taking it.
  virtual bool keyWaiting() = 0;
  // Sounds the speaker: a tone of `hz` for `ms` milliseconds.
  virtual void beep(int hz, int ms) = 0;
  // Milliseconds on the backend's clock (the headless backend keeps its own).
  virtual std::int64_t nowMs() = 0;
  // Lets `ms` milliseconds pass while the program is busy (a pause between tones): the
  // terminal sleeps; a backend with a clock of its own moves it on.
  virtual void pause(std::chrono::milliseconds ms);
};

}  // namespace rt
