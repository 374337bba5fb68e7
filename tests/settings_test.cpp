// Site settings: a value a setting cannot take, a misspelt name in the configuration file or
// a configuration file that cannot be read stops the program at once, with exit code 1 and
// one line on standard error, before it looks at the terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/settings.h"
#include "runtime/base/config.h"

namespace {

// A code of -1 means that the program could not be started or did not exit normally. The text
// holds standard output as well as standard error, as the command joins the two.
struct Outcome {
  int code = -1;
  std::string err;
};

// Runs the program in `dir` with the given variables, standard input not a terminal.
Outcome runVend(const std::filesystem::path& dir, const std::string& vars) {
  // env -i drops the caller's environment, so VEND_ variables set outside cannot change a result.
  // The variables are put in unquoted for the shell to split, which allows several at once but no
  // blanks in a value. The cd lets the program find the test's own vend.conf.
  const std::string cmd = "cd '" + dir.string() + "' && env -i PATH=/usr/bin:/bin " + vars + " '" +
                          VEND_BINARY_DIR + "/vend' </dev/null 2>&1";
  Outcome r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.err += buf;
  // The exit status is known only from pclose, after all output has been read.
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time out of each
    // other's directory.
    dir = std::filesystem::temp_directory_path() /
          ("vendsettings." + std::to_string(::getpid()) + "." +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The stream is a temporary, so the file is written out and closed before the program is
  // started.
  void conf(const std::string& text) { std::ofstream(dir / "vend.conf") << text; }
  std::filesystem::path dir;
};

// The program says this once it has got past its settings. Its absence shows that a bad setting
// stopped the run first.
constexpr const char* kNoTerminal = "the input is not a terminal";

TEST_F(SettingsTest, ABadValueStopsBeforeTheTerminal) {
  struct Case {
    const char* vars;
    const char* line;  // the one line the program writes
  };
  // Each text is searched for within the output, so some cases give only its start or middle. An
  // empty value counts as a bad one, not as unset, and "25ms" is refused whole and not read as 25.
  const Case cases[] = {
      {"VEND_LOGON_ENABLED=maybe",
       "vend: VEND_LOGON_ENABLED=\"maybe\": LOGON_ENABLED takes 1 or 0 (also yes/no, on/off, "
       "true/false)\n"},
      {"VEND_BLINK_AS_BRIGHT=", "vend: VEND_BLINK_AS_BRIGHT=\"\": BLINK_AS_BRIGHT takes 1 or 0"},
      {"VEND_ESC_DELAY=25ms",
       "vend: VEND_ESC_DELAY=\"25ms\": ESC_DELAY takes a whole number from 0 to 5000\n"},
      {"VEND_ESC_DELAY=-1", "ESC_DELAY takes a whole number from 0 to 5000"},
      {"VEND_SHARE_MODE=X", "vend: VEND_SHARE_MODE=\"X\": SHARE_MODE takes one of M/S\n"},
      {"VEND_DRIVE=/no/such/drive",
       "vend: VEND_DRIVE=\"/no/such/drive\": DRIVE takes an existing directory\n"},
      {"VEND_CONFIG=missing.conf",
       "vend: VEND_CONFIG=\"missing.conf\": the configuration file cannot be read"},
  };
  for (const Case& c : cases) {
    const Outcome r = runVend(dir, c.vars);
    EXPECT_EQ(r.code, 1) << c.vars;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.vars << ": " << r.err;
    EXPECT_EQ(r.err.find(kNoTerminal), std::string::npos) << c.vars << ": " << r.err;
  }
}

TEST_F(SettingsTest, TheConfigurationFileIsCheckedLineByLine) {
  conf("# site settings\nLOGON_ENABLED = true\nLOGN_ENABLED = 1\nSHARE_MODE = Q\nfoo\n");
  const Outcome r = runVend(dir, "");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("vend: vend.conf line 3: LOGN_ENABLED is no setting; the settings are "
                       "DRIVE, SHARE_MODE"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vend: vend.conf line 4: SHARE_MODE = \"Q\": SHARE_MODE takes one of M/S"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vend: vend.conf line 5: \"foo\" is not a setting"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("LOGON_ENABLED ="), std::string::npos) << "true is a switch value";
  EXPECT_EQ(r.err.find(kNoTerminal), std::string::npos);
}

// A misspelt name is treated differently by source: in the file it stops the program, as an
// environment variable it only brings a warning.
TEST_F(SettingsTest, GoodValuesAndUnknownVariablesGoOnToTheTerminal) {
  conf("LOGON_ENABLED = off\nSHARE_MODE = s\nESC_DELAY = 40\n");
  Outcome r = runVend(dir, "VEND_BLINK_AS_BRIGHT=yes VEND_DRIVE=. VEND_LOGN_ENABLED=1");
  EXPECT_EQ(r.code, 1);  // only for want of a terminal
  // The exit code is 1 here as well, so only the whole text, compared exactly, shows that no
  // setting was refused.
  EXPECT_EQ(r.err, "vend: warning: VEND_LOGN_ENABLED is no setting and is left alone\n"
                   "vend: the input is not a terminal\n");
}

// The words of a switch mean what they say.
TEST(SettingsValues, SwitchWords) {
  // These tests read the settings inside the test process, so each change of a variable is
  // followed by a reload before the value is looked at.
  for (const char* on : {"1", "yes", "YES", "on", "True"}) {
    ::setenv("VEND_LOGON_ENABLED", on, 1);
    rt::config::reload();
    EXPECT_EQ(vend::LOGON_ENABLED(), 1) << on;
  }
  for (const char* off : {"0", "no", "Off", "false"}) {
    ::setenv("VEND_LOGON_ENABLED", off, 1);
    rt::config::reload();
    EXPECT_EQ(vend::LOGON_ENABLED(), 0) << off;
  }
  ::setenv("VEND_SHARE_MODE", "s", 1);
  rt::config::reload();
  // A lower-case letter is accepted and comes back as a capital.
  EXPECT_EQ(vend::SHARE_MODE(), "S");
  ::unsetenv("VEND_LOGON_ENABLED");
  ::unsetenv("VEND_SHARE_MODE");
  // Reloaded once more after the variables are removed, so that later tests in this process do not
  // see the values set here.
  rt::config::reload();
}

}  // namespace
