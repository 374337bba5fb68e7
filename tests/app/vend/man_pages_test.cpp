// The manual pages keep up with the programs: vend(1) names every setting the program
// takes and every option its --help lists, vendfile(1) every command and option of
// vendfile's --help; both have the sections a manual page needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "data/settings.h"
#include "support/command.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing_support::commandOutput;

// The page's text less the escapes troff puts before a hyphen.
std::string page(const std::string& name) {
  std::string t = slurp(std::string(VEND_SOURCE_DIR) + "/docs/man/" + name + ".1");
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '-') continue;
    out.push_back(t[i]);
  }
  return out;
}

// The options a --help text lists ("--view", "#P").
std::set<std::string> options(const std::string& help) {
  std::set<std::string> found;
  const std::regex option("(--[a-z][a-z-]*|#P)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it)
    found.insert((*it)[1]);
  return found;
}

void sections(const std::string& text) {
  for (const char* s : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH FILES",
                        ".SH EXIT STATUS", ".SH EXAMPLES", ".SH SEE ALSO"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

TEST(ManPages, VendNamesEverySettingAndOption) {
  const std::string text = page("vend");
  sections(text);
  for (const auto& s : vend::siteSettings())
    EXPECT_NE(text.find(std::string(s.name)), std::string::npos)
        << "vend(1) says nothing of " << s.name;
  const auto listed = options(commandOutput(std::string(VEND_BINARY_DIR) + "/vend --help"));
  EXPECT_TRUE(listed.contains("--help"));
  for (const std::string& o : listed)
    EXPECT_NE(text.find(o), std::string::npos) << "vend(1) lacks " << o;
}

TEST(ManPages, VendfileNamesEveryCommandAndOption) {
  const std::string text = page("vendfile");
  sections(text);
  const std::string vf = std::string(VEND_BINARY_DIR) + "/vendfile";
  const std::string help = commandOutput(vf + " --help");
  std::set<std::string> listed = options(help);
  for (const char* command : {"check", "dump", "rebuild", "import", "export"}) {
    ASSERT_NE(help.find(std::string("  ") + command), std::string::npos) << command;
    EXPECT_NE(text.find(std::string(".BI ") + command), std::string::npos)
        << "vendfile(1) lacks " << command;
    for (const std::string& o : options(commandOutput(vf + " " + command + " --help")))
      listed.insert(o);
  }
  EXPECT_TRUE(listed.contains("--json"));
  for (const std::string& o : listed)
    EXPECT_NE(text.find(o), std::string::npos) << "vendfile(1) lacks " << o;
}

}  // namespace
