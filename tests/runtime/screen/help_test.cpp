/*
 * Checks how help topics are read from a text file in which a line [NAME] opens a topic and the
 * lines below it are its text. The fixture makes a temporary directory the DOS drive's root; a
 * test writes a help file there, names it with setFile and compares what topic returns. Root and
 * file name outlast a test, so they are set back to empty at the end. The last test goes through
 * the program's own HELP.HLP twice, with a small parser here and through the runtime.
 */
#include "runtime/screen/help.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/base/dospath.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class HelpFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "vend_help_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    rt::setDriveRoot(dir_.string());
  }
  void TearDown() override {
    rt::setDriveRoot("");
    rt::help::setFile("");
    fs::remove_all(dir_);
  }
  // Binary mode keeps the line ends as given, so tests can choose between CR LF and a bare LF.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  fs::path dir_;
};

TEST_F(HelpFile, TopicsAreFoundWithoutRegardToCase) {
  // The name on disk is in lower case while setFile gets it in capitals: like DOS, the drive
  // ignores case.
  write("help.hlp",
        "; notes before the first topic\r\n"
        "[VENMENU]\r\n"
        "MAIN MENU\r\n"
        "\r\n"
        "; a note inside a topic is not shown\r\n"
        "  Enter  start the choice\r\n"
        "\r\n"
        "\r\n"
        "[VenDtbl]\r\n"
        "TABLE\r\n");
  rt::help::setFile("\\HELP.HLP");
  EXPECT_EQ(rt::help::file(), "\\HELP.HLP");
  // The note is gone, the blank lines at the end are trimmed, and the blank line and the indent
  // inside the topic stay.
  const Lines menu = {"MAIN MENU", "", "  Enter  start the choice"};
  EXPECT_EQ(rt::help::topic("VENMENU"), menu);
  EXPECT_EQ(rt::help::topic("venmenu"), menu);
  EXPECT_EQ(rt::help::topic("VENMENU "), menu);  // a window's topic is 8 characters, padded
  EXPECT_EQ(rt::help::topic("VENDTBL"), Lines{"TABLE"});
  EXPECT_TRUE(rt::help::topic("VEN1").empty());
  EXPECT_TRUE(rt::help::topic("").empty());
  // The name has to match as a whole; the bracket that closes the heading is not part of it.
  EXPECT_TRUE(rt::help::topic("VENMENU]").empty());
}

TEST_F(HelpFile, LinesAreShownWithinTheWindow) {
  const std::string wide(90, 'x');
  write("HELP.HLP", "[T]\n\tTabbed\n" + wide + "\ntrailing   \n");
  rt::help::setFile("\\HELP.HLP");
  const Lines lines = rt::help::topic("t");
  ASSERT_EQ(lines.size(), 3u);
  // A tab at the start of a line fills up to column 8; the long line below is cut to 76
  // characters.
  EXPECT_EQ(lines[0], "        Tabbed");
  EXPECT_EQ(lines[1], std::string(76, 'x'));
  EXPECT_EQ(lines[2], "trailing");
}

TEST_F(HelpFile, TheInstalledFileIsReadByItsHostPath) {
  // As the program names the help file installed with it, when the current directory has
  // none: a path from the root of the host, not a DOS name on the drive.
  fs::create_directories(dir_ / "share" / "vend");
  std::ofstream(dir_ / "share" / "vend" / "HELP.HLP", std::ios::binary)
      << "[VENMENU]\r\nINSTALLED\r\n";
  rt::help::setFile((dir_ / "share" / "vend" / "HELP.HLP").string());
  EXPECT_EQ(rt::help::topic("VENMENU"), Lines{"INSTALLED"});
  // No lines here means the file was found. Otherwise the first line starts with the file's name
  // and the directory searched.
  EXPECT_TRUE(rt::help::missingFile().empty());
  rt::help::setFile((dir_ / "share" / "NOHELP.HLP").string());
  ASSERT_FALSE(rt::help::missingFile().empty());
  EXPECT_EQ(rt::help::missingFile()[0].find("NOHELP.HLP not found in " + (dir_ / "share").string()),
            0U);
}

TEST_F(HelpFile, MissingFileOrNoFileGivesNothing) {
  rt::help::setFile("\\NOHELP.HLP");
  // A file that is not there and no file at all both give an empty topic, not an error.
  EXPECT_TRUE(rt::help::topic("VENMENU").empty());
  rt::help::setFile("");
  EXPECT_TRUE(rt::help::topic("VENMENU").empty());
}

// The help file that ships with the program.
TEST(ShippedHelp, HasEveryTopicAndFitsTheWindow) {
  const fs::path path = fs::path(VEND_SOURCE_DIR) / "HELP.HLP";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::map<std::string, int> linesOf;
  std::string current, line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // getline takes off only the LF; a CR left on would count towards the width and fail the check
    // for printable characters.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // 76 is where topic cuts a line, so longer text would lose its end on the screen.
    EXPECT_LE(line.size(), 76u) << "line " << lineNo;
    // Read as unsigned so that bytes from 128 up are not negative. Tabs fail here too.
    for (unsigned char c : line) EXPECT_TRUE(c >= 32 && c < 127) << "line " << lineNo;
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      EXPECT_EQ(linesOf.count(current), 0u) << "topic twice: " << current;
      linesOf[current] = 0;
    } else if (!current.empty() && !(line.size() > 0 && line[0] == ';')) {
      ++linesOf[current];
    }
  }
  std::vector<std::string> topics = {"VENMENU", "VENREPOR", "VENDTBL", "VENDUP", "CUSTBL", "NETUP",
                                     "PROCAR",  "NET1",     "NET2",    "NET3",   "PRNUP"};
  for (int i = 1; i <= 15; ++i) topics.push_back("VEN" + std::to_string(i));
  // This test has no fixture, so it sets the drive root itself and clears it at the end.
  rt::setDriveRoot(VEND_SOURCE_DIR);
  rt::help::setFile("\\HELP.HLP");
  for (const auto& topic : topics) {
    ASSERT_EQ(linesOf.count(topic), 1u) << "missing topic " << topic;
    const Lines shown = rt::help::topic(topic);
    EXPECT_GE(shown.size(), 2u) << topic;
    EXPECT_LE(shown.size(), 18u) << topic;
  }
  // Every listed topic was found above, so equal counts mean the file has no topic beyond the list
  // of 11 + 15 = 26.
  EXPECT_EQ(linesOf.size(), topics.size());
  rt::setDriveRoot("");
  rt::help::setFile("");
}

}  // namespace
