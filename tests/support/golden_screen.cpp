/*
 * Compares a region of a screen cell by cell with a text file kept in a golden folder beside the
 * calling test, and either reports the differences as a test failure or, in update mode, rewrites
 * the file. expectScreen derives the path from the caller's source location and the running test's
 * name, then hands over to matchesFile, which reads the file, renders the screen, parses the file
 * and compares the two grids. render and parse are the two directions of one format, so a change
 * to one needs the same change in the other. render also parses the earlier file, to keep its
 * letters.
 */
#include "support/golden_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "runtime/screen/cp437.h"

namespace testing_golden {
namespace {

namespace fs = std::filesystem;
namespace text = rt::text;

// The letters that name attributes, in the order they are given out.
constexpr std::string_view kLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The byte 0 shows as a blank on the terminal, like 0x20; the file tells them apart.
constexpr char32_t kNulGlyph = 0x2400;
// Both limits shorten the failure text only: cells past the fortieth are still counted in the
// total.
constexpr int kMostCellsListed = 40;
constexpr int kMostRowsShown = 8;

std::string glyph(std::uint8_t byte) {
  std::string out;
  rt::cp437::appendUtf8(out, byte == 0 ? kNulGlyph : rt::cp437::toUnicode(byte));
  return out;
}

// Reverses glyph, so U+2400 comes back as byte 0 and a plain blank as 0x20. An empty result makes
// parse reject the row.
std::optional<std::uint8_t> byteOf(char32_t ch) {
  if (ch == kNulGlyph) return std::uint8_t{0};
  if (ch == U' ') return std::uint8_t{' '};
  return rt::cp437::fromUnicode(ch);
}

std::string hex(std::uint8_t b) {
  char s[4];
  std::snprintf(s, sizeof s, "%02X", b);
  return s;
}

// Bit 7 is blinking, bits 4 to 6 the background and the low four bits the foreground: 0x1F gives
// "white on blue", 0x9F "blinking white on blue".
std::string colours(std::uint8_t attr) {
  static constexpr const char* kNames[16] = {
      "black",     "blue",          "green",     "cyan",       "red",         "magenta",
      "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
      "light red", "light magenta", "yellow",    "white"};
  std::string s = (attr & 0x80) ? "blinking " : "";
  return s + kNames[attr & 0x0F] + " on " + kNames[(attr >> 4) & 0x07];
}

// Three characters for each screen row, as in " 7 " and "12 ". parse relies on that width when it
// starts reading a row's characters at offset 3.
std::string rowPrefix(int row) {
  char s[8];
  std::snprintf(s, sizeof s, "%2d ", row);
  return s;
}

// A golden file read back: its region and each cell of it, row by row.
struct Golden {
  rt::Rect region{};
  std::map<char, std::uint8_t> attrOf;  // letter -> attribute
  std::vector<rt::Cell> cells;
  // Takes screen coordinates, which must lie inside the region. With a region at row 5, column 10
  // that is 20 columns wide, row 6, column 12 is cell 1 * 20 + 2 = 22.
  const rt::Cell& at(int row, int col) const {
    return cells[static_cast<std::size_t>((row - region.row) * region.cols + (col - region.col))];
  }
};

// Reads a golden file's text; the error says at which line it is not one.
std::optional<Golden> parse(std::string_view text, std::string& error) {
  Golden g;
  bool haveRegion = false;
  int nextRow = 0;
  int lineNo = 0;
  // Returns nullopt so that a caller can set the error and leave parse in one statement. After the
  // loop, lineNo still holds the last line read, and that is the line named for a file that ends
  // too early.
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    ++lineNo;
    // A screen row starts with a blank or a digit, so one whose characters include '#' is not
    // taken for a comment.
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("region ")) {
      // Both corners must be on the screen: "region 1 1 25 80" ends at row 25, column 80. Sizes
      // below 1 are refused first, because the far corner would then lie before the near one.
      rt::Rect& r = g.region;
      if (std::sscanf(line.c_str(), "region %d %d %d %d", &r.row, &r.col, &r.rows, &r.cols) != 4 ||
          r.rows < 1 || r.cols < 1 || !rt::Screen::inside(r.row, r.col) ||
          !rt::Screen::inside(r.row + r.rows - 1, r.col + r.cols - 1))
        return fail("not a region of the screen: " + line);
      haveRegion = true;
      nextRow = r.row;
      continue;
    }
    if (line.starts_with("attr ")) {
      unsigned value = 0;
      char letter = 0;
      // The scan stops after the two-character byte, so the colour names behind it are for the
      // reader only and may be anything.
      if (std::sscanf(line.c_str(), "attr %c %2x", &letter, &value) != 2 ||
          kLetters.find(letter) == std::string_view::npos)
        return fail("not an attribute's letter and byte: " + line);
      g.attrOf[letter] = static_cast<std::uint8_t>(value);
      continue;
    }
    if (!haveRegion) return fail("a row before the region line");
    if (nextRow >= g.region.row + g.region.rows) return fail("more rows than the region holds");
    // Rows carry their number so that a missing, repeated or swapped line is caught here instead
    // of shifting every later cell.
    if (!line.starts_with(rowPrefix(nextRow)))
      return fail("expected row " + std::to_string(nextRow));
    // This is a byte offset, not a column: readUtf8 moves it past each character, and a code page
    // 437 character can take several bytes in UTF-8.
    std::size_t at = 3;
    std::vector<std::uint8_t> chars;
    for (int c = 0; c < g.region.cols; ++c) {
      const auto ch = rt::cp437::readUtf8(line, at);
      const auto byte = ch ? byteOf(*ch) : std::nullopt;
      if (!byte)
        return fail("column " + std::to_string(g.region.col + c) +
                    " holds no code page 437 character");
      chars.push_back(*byte);
    }
    // `at` now stands where the '|' belongs. The length is tested first, so that line[at] and the
    // letters read below are known to exist; 80 columns need exactly 81 bytes from here.
    if (line.size() != at + 1 + static_cast<std::size_t>(g.region.cols) || line[at] != '|')
      return fail("not " + std::to_string(g.region.cols) + " characters, '|' and as many letters");
    for (int c = 0; c < g.region.cols; ++c) {
      // Letters are looked up as each row is read, so the attr lines must come before the rows
      // that use them.
      const auto found = g.attrOf.find(line[at + 1 + static_cast<std::size_t>(c)]);
      if (found == g.attrOf.end())
        return fail("column " + std::to_string(g.region.col + c) +
                    ": a letter the legend does not name");
      // Cells are appended row by row, left to right, which is the order Golden::at calculates
      // with.
      g.cells.push_back(rt::Cell{chars[static_cast<std::size_t>(c)], found->second});
    }
    ++nextRow;
  }
  if (!haveRegion) return fail("no region line");
  // nextRow is one past the last row read, so a full region of 25 rows from row 1 leaves it at 26.
  if (nextRow != g.region.row + g.region.rows) return fail("fewer rows than the region holds");
  return g;
}

// Keeps a missing file (nullopt) apart from an empty one: matchesFile reports the first as having
// no golden screen and the second as unreadable.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Works on the path's text without touching the disk. A path outside the source tree would start
// with "..", so it is shown in full.
std::string shownPath(const std::string& path) {
  const fs::path source = VEND_SOURCE_DIR;
  const auto rel = fs::path(path).lexically_relative(source);
  return !rel.empty() && !rel.string().starts_with("..") ? rel.string() : path;
}

std::string describe(const rt::Cell& cell) {
  return "'" + glyph(cell.ch) + "' " + hex(cell.ch) + " in " + hex(cell.attr) + " (" +
         colours(cell.attr) + ")";
}

std::string regionText(const rt::Rect& r) {
  return "rows " + std::to_string(r.row) + "-" + std::to_string(r.row + r.rows - 1) + ", columns " +
         std::to_string(r.col) + "-" + std::to_string(r.col + r.cols - 1);
}

// The lines of a rendered file for these rows, and its attribute lines that `known` lacks.
std::string excerpt(const std::string& rendered, const std::vector<int>& rows,
                    std::string_view known) {
  std::string out;
  std::istringstream in(rendered);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("attr ")) {
      if (known.find(line.substr(0, 8)) == std::string_view::npos) out += "  " + line + "\n";
      continue;
    }
    for (int r : rows)
      if (line.starts_with(rowPrefix(r))) out += "  " + line + "\n";
  }
  return out;
}

::testing::AssertionResult written(const std::string& path, const std::string& text) {
  // The directory error is not examined: if the folder is missing the stream fails to open, and
  // the test after close() reports it. Closing first also flushes, so a late write error is seen
  // there too.
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return ::testing::AssertionFailure() << "cannot write the golden screen " << path;
  std::fprintf(stderr, "golden screen written: %s\n", shownPath(path).c_str());
  return ::testing::AssertionSuccess();
}

// Suite "Menu", test "Opens" and part "after F1" give "Menu.Opens.after-F1.screen". Two checks in
// one test need different parts, or they share one file.
std::string fileName(std::string_view part) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "screen";
  if (!part.empty()) name += "." + std::string(part);
  // A parameterised test's "Suite/Test/3" as "Suite.Test.3"; no blanks or other signs.
  for (char& c : name)
    if (c == '/') c = '.';
    else if (!text::isLetter(c) && !text::isDigit(c) && c != '.' && c != '-' && c != '_') c = '-';
  return name + ".screen";
}

// The compiler may record a relative source path. It is resolved against the source directory
// because the current directory can change during a test, as ProgramDirTest does.
fs::path besideTheTest(const std::source_location& where) {
  fs::path source = where.file_name();
  if (source.is_relative()) source = fs::path(VEND_SOURCE_DIR) / source;
  return source.parent_path() / "golden";
}

}  // namespace

// An empty value counts as unset, while any text other than exactly "0" turns rewriting on, even
// "no".
bool updating() {
  const char* v = std::getenv("VEND_GOLDEN_UPDATE");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

// Letters are settled before any text is written, because the legend comes ahead of the rows. If
// the earlier file had a for 07 and b for 1F and the screen now holds 1F and 4E, 1F keeps b and 4E
// gets c: a stays reserved, though the new legend no longer lists it.
std::string render(const rt::Screen& screen, rt::Rect region, std::string_view previous) {
  std::map<std::uint8_t, char> letterOf;
  std::string taken;
  // The letters of the earlier file, where it can be read.
  std::string ignored;
  if (const auto before = parse(previous, ignored))
    for (const auto& [letter, attr] : before->attrOf)
      if (!letterOf.contains(attr)) {
        // If the old legend names one attribute twice, the first letter in map order is kept and
        // the other is free for a new attribute.
        letterOf[attr] = letter;
        taken.push_back(letter);
      }
  std::vector<std::uint8_t> order;  // the attributes in the order they first appear
  for (int r = region.row; r < region.row + region.rows; ++r)
    for (int c = region.col; c < region.col + region.cols; ++c) {
      const std::uint8_t a = screen.at(r, c).attr;
      if (std::find(order.begin(), order.end(), a) != order.end()) continue;
      order.push_back(a);
      if (letterOf.contains(a)) continue;
      const auto free = std::find_if(kLetters.begin(), kLetters.end(),
                                     [&](char l) { return taken.find(l) == std::string::npos; });
      // There are 62 letters, and those kept from the earlier file use up places even when their
      // attribute has left the screen.
      if (free == kLetters.end())
        throw std::length_error("more attributes on the screen than letters");
      letterOf[a] = *free;
      taken.push_back(*free);
    }

  std::string out =
      "# Golden screen (tests/support/golden_screen.h): each row's number, its characters,\n"
      "# '|', and a letter per cell naming its attribute (background, then foreground).\n"
      "# VEND_GOLDEN_UPDATE=1 rewrites the file when the screen is meant to change.\n";
  out += "region " + std::to_string(region.row) + " " + std::to_string(region.col) + " " +
         std::to_string(region.rows) + " " + std::to_string(region.cols) + "\n";
  for (std::uint8_t a : order)
    out += std::string("attr ") + letterOf[a] + " " + hex(a) + " " + colours(a) + "\n";
  for (int r = region.row; r < region.row + region.rows; ++r) {
    out += rowPrefix(r);
    for (int c = region.col; c < region.col + region.cols; ++c) out += glyph(screen.at(r, c).ch);
    out += '|';
    for (int c = region.col; c < region.col + region.cols; ++c)
      out += letterOf[screen.at(r, c).attr];
    out += '\n';
  }
  return out;
}

::testing::AssertionResult matchesFile(const rt::Screen& screen, rt::Rect region,
                                       const std::string& path, bool update) {
  const std::string name = shownPath(path);
  const auto text = readFile(path);
  // Rendered up front because both the failure texts and a rewrite need it. Without a file the
  // empty text does not parse, so letters start from a.
  const std::string actual = render(screen, region, text.value_or(""));
  if (!text) {
    if (update) return written(path, actual);
    return ::testing::AssertionFailure() << "no golden screen " << name
                                         << " (VEND_GOLDEN_UPDATE=1 writes it); the screen shown:\n"
                                         << actual;
  }
  std::string error;
  const auto golden = parse(*text, error);
  // The regions must be equal before cells are compared, since Golden::at indexes by the file's
  // own region and would otherwise read the wrong cell or run past the vector.
  if (!golden || golden->region != region) {
    if (update) return written(path, actual);
    auto failure = ::testing::AssertionFailure() << "golden screen " << name << " ";
    if (!golden)
      return failure << "cannot be read, " << error << " (VEND_GOLDEN_UPDATE=1 rewrites it)";
    return failure << "holds " << regionText(golden->region) << ", the test checks "
                   << regionText(region) << " (VEND_GOLDEN_UPDATE=1 rewrites it)";
  }

  std::string cells;
  std::vector<int> rows;
  int differing = 0;
  for (int r = region.row; r < region.row + region.rows; ++r)
    for (int c = region.col; c < region.col + region.cols; ++c) {
      const rt::Cell& want = golden->at(r, c);
      const rt::Cell& got = screen.at(r, c);
      if (want == got) continue;
      if (++differing <= kMostCellsListed)
        cells += "  row " + std::to_string(r) + ", column " + std::to_string(c) + ": expected " +
                 describe(want) + ", shown " + describe(got) + "\n";
      // Rows are visited in ascending order, so comparing with the last entry is enough to list
      // each row once.
      if (rows.empty() || rows.back() != r) rows.push_back(r);
    }
  // A file whose cells all match is left alone even in update mode, whatever its comments or
  // letters look like.
  if (differing == 0) return ::testing::AssertionSuccess();
  if (update) return written(path, actual);

  if (differing > kMostCellsListed)
    cells += "  ... and " + std::to_string(differing - kMostCellsListed) + " cells more\n";
  if (rows.size() > static_cast<std::size_t>(kMostRowsShown)) rows.resize(kMostRowsShown);
  return ::testing::AssertionFailure()
         << "the screen differs from the golden screen " << name << " in " << differing
         << (differing == 1 ? " cell" : " cells")
         << " (VEND_GOLDEN_UPDATE=1 rewrites it when that is meant):\n"
         << cells << "expected (rows that differ):\n"
         << excerpt(*text, rows, "") << "shown:\n"
         << excerpt(actual, rows, *text);
}

// Passes `where` on explicitly; left to its default, it would name this line and this folder
// instead of the test's.
void expectScreen(const rt::Screen& screen, std::string_view part, std::source_location where) {
  expectScreen(screen, part, kWholeScreen, where);
}

void expectScreen(const rt::Screen& screen, std::string_view part, rt::Rect region,
                  std::source_location where) {
  const std::string path = (besideTheTest(where) / fileName(part)).string();
  const auto result = matchesFile(screen, region, path, updating());
  // The failure is recorded without stopping the test, so later screens of the same test are still
  // checked.
  if (!result)
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << result.message();
}

}  // namespace testing_golden
