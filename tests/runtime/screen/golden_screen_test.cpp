// The golden screen files: every byte and attribute comes back as written, a differing cell
// is named with its row, column, character and attribute, and an update rewrites the file
// keeping the letters it gave.
#include "support/golden_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using testing_golden::kWholeScreen;
using testing_golden::matchesFile;
using testing_golden::render;

namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own. The golden directory inside it is not made here, so an
// update has to create it along with the file.
class GoldenScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so the template has to be a string that can
    // be changed.
    std::string templ = (fs::temp_directory_path() / "vendgolden.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    path = (dir / "golden" / "one.screen").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Reads in binary, so the text is compared just as it was written; a file that cannot be opened
  // gives an empty string.
  std::string file() const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
  std::string path;
};

// Every byte, among 40 attributes.
rt::Screen everyByte() {
  // The character runs on through the 2000 cells and wraps at 256, so row 4, column 17 is 0 again.
  // The attribute is a multiple of 6 up to 39 * 6 = 234, which fits the byte: row 1, column 1 gets
  // 4 * 6 = 0x18.
  rt::Screen s;
  for (int r = 1; r <= rt::kRows; ++r)
    for (int c = 1; c <= rt::kCols; ++c)
      s.at(r, c) = rt::Cell{static_cast<std::uint8_t>((r - 1) * rt::kCols + c - 1),
                            static_cast<std::uint8_t>(((r * 3 + c) % 40) * 6)};
  return s;
}

TEST_F(GoldenScreen, EveryByteAndAttributeComesBack) {
  const rt::Screen s = everyByte();
  // The last argument asks for an update: this call writes the file and the next one compares with
  // it.
  EXPECT_TRUE(matchesFile(s, kWholeScreen, path, true));
  EXPECT_TRUE(matchesFile(s, kWholeScreen, path, false));
  rt::Screen other = s;
  // One bit in the last cell and then one in the first are enough to fail, so neither end of the
  // screen nor the top attribute bit is left out of the comparison.
  other.at(25, 80).ch ^= 1;
  EXPECT_FALSE(matchesFile(other, kWholeScreen, path, false));
  other = s;
  other.at(1, 1).attr ^= 0x80;
  EXPECT_FALSE(matchesFile(other, kWholeScreen, path, false));
}

TEST_F(GoldenScreen, TheFileShowsCharactersThenLettersWithALegend) {
  rt::Screen s;
  s.put(1, 1, "Vendor \xC9\xCD\xBB", 0x1F);
  // A zero byte looks like a space on the screen, so the file gives it a sign of its own.
  s.at(2, 80) = rt::Cell{0, 0x70};
  const std::string text = render(s, rt::Rect{1, 1, 2, 80});
  EXPECT_NE(text.find("region 1 1 2 80\n"), std::string::npos) << text;
  // Letters go by first appearance, row by row: 1F at column 1, 07 at column 11 where the text
  // ends, 70 in the last cell of row 2.
  EXPECT_NE(text.find("attr a 1F white on blue\n"), std::string::npos) << text;
  EXPECT_NE(text.find("attr b 07 light grey on black\n"), std::string::npos) << text;
  EXPECT_NE(text.find("attr c 70 black on light grey\n"), std::string::npos) << text;
  // A row is its number, 80 characters, a bar and 80 letters. The text fills 10 columns, which
  // leaves 70 blanks, and the letters split the same way.
  EXPECT_NE(text.find(" 1 Vendor ╔═╗" + std::string(70, ' ') + "|" + std::string(10, 'a') +
                      std::string(70, 'b') + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" 2 " + std::string(79, ' ') + "␀|" + std::string(79, 'b') + "c\n"),
            std::string::npos)
      << text;
}

TEST_F(GoldenScreen, ADifferenceNamesEachCell) {
  rt::Screen s;
  s.put(3, 10, "Save?", 0x4F);
  ASSERT_TRUE(matchesFile(s, kWholeScreen, path, true));
  s.put(3, 11, "x", 0x4F);
  // Only the attribute changes, so the message has to name a cell whose character is the same on
  // both sides.
  s.at(20, 5).attr = 0x1E;
  const auto result = matchesFile(s, kWholeScreen, path, false);
  ASSERT_FALSE(result);
  const std::string m = result.message();
  EXPECT_NE(m.find("one.screen in 2 cells"), std::string::npos) << m;
  // Save? starts at column 10, so column 11 holds its a. Both sides give the character, its byte
  // in hex and the attribute.
  EXPECT_NE(m.find("row 3, column 11: expected 'a' 61 in 4F (white on red), shown 'x' 78 in 4F"),
            std::string::npos)
      << m;
  EXPECT_NE(
      m.find("row 20, column 5: expected ' ' 20 in 07 (light grey on black), shown ' ' 20 in 1E "
             "(yellow on blue)"),
      std::string::npos)
      << m;
  // The rows that differ, as the file has them and as shown, with the new attribute's letter.
  EXPECT_NE(m.find("   3          Save?"), std::string::npos) << m;
  EXPECT_NE(m.find("   3          Sxve?"), std::string::npos) << m;
  // The file already uses a for 07 and b for 4F, so the new colour gets c.
  EXPECT_NE(m.find("  attr c 1E yellow on blue"), std::string::npos) << m;
  // Rows that agree are left out of the message.
  EXPECT_EQ(m.find(" 4 "), std::string::npos) << m;
}

TEST_F(GoldenScreen, AnUpdateRewritesAndKeepsTheLetters) {
  rt::Screen s;
  s.put(1, 1, "A", 0x1F);
  s.put(1, 2, "B", 0x70);
  // The letters are now a for 1F, b for 70 and c for 07.
  ASSERT_TRUE(matchesFile(s, kWholeScreen, path, true));
  ASSERT_NE(file().find("attr a 1F"), std::string::npos);
  // The first cell now shows the colour that had the letter b: the letters stay, and the
  // new colour takes a letter no colour of the earlier file had.
  s.at(1, 1).attr = 0x70;
  s.at(1, 3) = rt::Cell{'C', 0x4E};
  EXPECT_FALSE(matchesFile(s, kWholeScreen, path, false));
  EXPECT_TRUE(matchesFile(s, kWholeScreen, path, true));
  EXPECT_TRUE(matchesFile(s, kWholeScreen, path, false));
  const std::string text = file();
  EXPECT_NE(text.find("attr b 70"), std::string::npos) << text;
  EXPECT_NE(text.find("attr c 07"), std::string::npos) << text;
  EXPECT_NE(text.find("attr d 4E"), std::string::npos) << text;
  // No cell has 1F any more, so its legend line goes, but its letter a is not handed to the new
  // colour.
  EXPECT_EQ(text.find("1F"), std::string::npos) << text;
  EXPECT_NE(text.find(" 1 ABC"), std::string::npos) << text;
  // Cells 1 and 2 are both 70, cell 3 is the new 4E, and the other 77 keep 07: bbd and then c to
  // the end.
  EXPECT_NE(text.find("|bbd" + std::string(77, 'c')), std::string::npos) << text;
}

TEST_F(GoldenScreen, AMissingOrForeignFileFailsUnlessUpdating) {
  rt::Screen s;
  const auto missing = matchesFile(s, kWholeScreen, path, false);
  EXPECT_FALSE(missing);
  EXPECT_NE(std::string(missing.message()).find("no golden screen"), std::string::npos);
  // A comparison that fails must not leave a file behind, or the next run would pass against it.
  EXPECT_FALSE(fs::exists(path));

  // Row, column, height and width: rows 5 to 7, columns 10 to 29.
  const rt::Rect window{5, 10, 3, 20};
  ASSERT_TRUE(matchesFile(s, window, path, true));
  EXPECT_NE(file().find("region 5 10 3 20"), std::string::npos);
  EXPECT_TRUE(matchesFile(s, window, path, false));
  // The region is part of the file, so a test that asks for another one is told so instead of
  // getting a list of differing cells.
  const auto other = matchesFile(s, kWholeScreen, path, false);
  EXPECT_FALSE(other);
  EXPECT_NE(
      std::string(other.message()).find("holds rows 5-7, columns 10-29, the test checks rows 1-25"),
      std::string::npos)
      << other.message();

  std::ofstream(path) << "region 1 1 1 80\n 1 short|\n";
  const auto broken = matchesFile(s, rt::Rect{1, 1, 1, 80}, path, false);
  EXPECT_FALSE(broken);
  EXPECT_NE(std::string(broken.message()).find("cannot be read, line 2"), std::string::npos)
      << broken.message();
}

// The check a screen test makes: the file beside this test, named after it.
TEST(GoldenScreenBeside, TheTestsFileIsFoundBesideIt) {
  rt::Screen s;
  s.put(12, 30, "golden screens", 0x1E);
  testing_golden::expectScreen(s);
  // The name keeps this second file of the same test apart from the first. The window is rows 11
  // to 13, columns 28 to 47, around the text at columns 30 to 43.
  testing_golden::expectScreen(s, "window", rt::Rect{11, 28, 3, 20});
}

}  // namespace
