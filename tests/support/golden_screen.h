// Golden screens: a test compares the grid the headless backend was shown (or one window of
// it) with a file kept beside the test, golden/<Suite>.<Test>[.<part>].screen, and a failure
// names every cell that differs: its row and column, the character and attribute expected
// and the ones shown.
//
// When a screen is meant to change, run the tests with VEND_GOLDEN_UPDATE=1: each check
// that differs (or has no file yet) writes its file instead of failing. Review the new
// files with git diff before committing them.
//
// The file (UTF-8 text):
//
//   # comment lines
//   region ROW COL ROWS COLS      the part of the screen the file holds (1 1 25 80: all)
//   attr a 07 light grey on black one line per attribute: its letter, its byte in hex
//   attr b 1F white on blue       (background nibble, then foreground), then its colours
//   1   ...characters...|...letters...
//
// and then one line per row: the screen row's number in a field of three, the row's
// characters (code page 437 as the terminal shows them, the byte 0 as U+2400), a '|', and
// one letter per cell naming its attribute in the legend above. The letters are given in
// the order the attributes first appear; a rewrite keeps the letters an earlier file gave,
// so that a diff shows only the cells that changed.
#pragma once
#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"
#include "runtime/screen/ui.h"

namespace testing_golden {

inline constexpr rt::Rect kWholeScreen{1, 1, rt::kRows, rt::kCols};

// Checks the screen (the region of it) against the golden file of the running test beside
// the calling source file; `part` names one of several screens of a test ("" for the only
// one). A failure is reported at the caller's line.
void expectScreen(const rt::Screen& screen, std::string_view part = {},
                  std::source_location where = std::source_location::current());
void expectScreen(const rt::Screen& screen, std::string_view part, rt::Rect region,
                  std::source_location where = std::source_location::current());

// The same check against the file at `path`: writes the file instead when `update` is set
// and it differs or is missing.
::testing::AssertionResult matchesFile(const rt::Screen& screen, rt::Rect region,
                                       const std::string& path, bool update);

// The region of the screen in the file's format; `previous` is an earlier file whose
// letters are kept for the attributes it names.
std::string render(const rt::Screen& screen, rt::Rect region, std::string_view previous = {});

// True when VEND_GOLDEN_UPDATE asks for the files to be rewritten (set, and not "0").
bool updating();

}  // namespace testing_golden
