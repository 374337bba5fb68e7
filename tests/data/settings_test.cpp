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

// `code` stays -1 when the command could not be started or its shell did not exit normally, so it
// matches no expected exit code. `err` holds both output streams, because the command joins them.
struct Outcome {
  int code = -1;
  std::string err;
};

// Runs the program in `dir` with the given variables, standard input not a terminal.
Outcome runVend(const std::filesystem::path& dir, const std::string& vars) {
  // `env -i` drops the tester's own environment, so a VEND_ variable set there cannot change a
  // result. `vars` goes in unquoted and the shell splits it at blanks: "A=1 B=2" becomes two
  // assignments, so a value here must hold no blank or shell sign. The `cd` makes relative names,
  // such as missing.conf, count from `dir`.
  const std::string cmd = "cd '" + dir.string() + "' && env -i PATH=/usr/bin:/bin " + vars + " '" +
                          VEND_BINARY_DIR + "/vend' </dev/null 2>&1";
  Outcome r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.err += buf;
  // pclose() gives a wait status, which has to be decoded before it can be compared with an exit
  // code. It comes after the output was read to its end, so the program cannot be stuck on a full
  // pipe.
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Gives each test a folder of its own, named after the process and the test, so that tests run
// side by side do not read each other's vend.conf.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("vendsettings." + std::to_string(::getpid()) + "." +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is in the file before
  // runVend() starts the program.
  void conf(const std::string& text) { std::ofstream(dir / "vend.conf") << text; }
  std::filesystem::path dir;
};

// Part of what the program writes once its settings have passed. The tests need it because a
// missing terminal also ends with exit code 1: the code alone does not tell which of the two
// stopped the program.
constexpr const char* kNoTerminal = "the input is not a terminal";

// Each expected text is searched for in the output, so an entry without a closing newline checks
// just the start of its message.
TEST_F(SettingsTest, ABadValueStopsBeforeTheTerminal) {
  struct Case {
    const char* vars;
    const char* line;  // the one line the program writes
  };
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

// The file holds a remark, a good line, a misspelt name, a bad value and a line without an equals
// sign. One run must name all three bad lines, so the check may not stop at the first.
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
  // The equals sign belongs to the search: the bare name may stand in the list of settings that
  // the misspelt name brings up.
  EXPECT_EQ(r.err.find("LOGON_ENABLED ="), std::string::npos) << "true is a switch value";
  EXPECT_EQ(r.err.find(kNoTerminal), std::string::npos);
}

TEST_F(SettingsTest, GoodValuesAndUnknownVariablesGoOnToTheTerminal) {
  conf("LOGON_ENABLED = off\nSHARE_MODE = s\nESC_DELAY = 40\n");
  // VEND_DRIVE=. passes because the program is started inside `dir`, which exists. The misspelt
  // variable gets a warning and the run goes on, whereas a misspelt name in the file is an error.
  Outcome r = runVend(dir, "VEND_BLINK_AS_BRIGHT=yes VEND_DRIVE=. VEND_LOGN_ENABLED=1");
  EXPECT_EQ(r.code, 1);  // only for want of a terminal
  EXPECT_EQ(r.err,
            "vend: warning: VEND_LOGN_ENABLED is no setting and is left alone\n"
            "vend: the input is not a terminal\n");
}

// A bad value reaches the terminal with its control characters escaped, cut to 80 characters.
TEST_F(SettingsTest, ABadValueIsShownEscapedAndCut) {
  // The value starts with terminal sequences that set a title and clear the screen, and five
  // million digits follow, so that both the escaping and the cut are put to work.
  conf("ESC_DELAY = \x1B]0;owned\x07\x1B[2J" + std::string(5'000'000, '9') + "\n");
  const Outcome r = runVend(dir, "");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << "an escape sequence reached the terminal";
  // The doubled backslashes make the test look for the four visible characters \x1B, not for the
  // escape byte itself.
  EXPECT_NE(r.err.find("vend.conf line 1: ESC_DELAY = \"\\x1B]0;owned\\x07\\x1B[2J999"),
            std::string::npos)
      << r.err.substr(0, 300);
  EXPECT_LT(r.err.size(), 300u);
  EXPECT_NE(r.err.find("9...\": ESC_DELAY takes a whole number"), std::string::npos) << r.err;
}

// The same setting twice in the file: named, and the later line holds (as it always did).
TEST_F(SettingsTest, ASettingGivenTwiceIsNamed) {
  // The whole output is compared, which shows that the repeated setting is a warning: the program
  // still goes on to look for its terminal.
  conf("LPT1 = lp:office\nESC_DELAY = 30\nLPT1 = LPT1.PRN\n");
  const Outcome r = runVend(dir, "");
  EXPECT_EQ(r.err,
            "vend: warning: vend.conf: LPT1 is given on line 1 and again on line 3; line 3 "
            "holds\nvend: the input is not a terminal\n");
}

// The site settings file, read in this process.
class SiteSettings : public SettingsTest {
 protected:
  // The base class must go first, since both paths are built on `dir`. The site file gets a folder
  // of its own because the folder's permissions are checked too, and a test changes them.
  void SetUp() override {
    SettingsTest::SetUp();
    std::filesystem::create_directories(dir / "etc");
    site = dir / "etc" / "vend.conf";
    local = dir / "local.conf";
  }
  // The environment and the site file's path belong to the whole process, so what load() and the
  // tests set is undone here; otherwise a later test would read these values or look for files
  // that are gone.
  void TearDown() override {
    for (const char* v : {"VEND_CONFIG", "VEND_LOGON_ENABLED", "VEND_SUPERVISOR_PASSWORD",
                          "VEND_ESC_DELAY", "VEND_DRIVE"})
      ::unsetenv(v);
    rt::config::useSiteFile(rt::config::kSiteFile);
    SettingsTest::TearDown();
  }
  // Writes both files, points the program's settings at them and returns what the check finds. The
  // permissions are set outright, so the tester's umask does not decide whether others may write
  // to the site file or its folder. Variables a test wants checked must be set before this call.
  rt::config::Findings load(const std::string& siteText, const std::string& localText) {
    std::ofstream(site) << siteText;
    std::filesystem::permissions(site, std::filesystem::perms(0644));
    std::filesystem::permissions(dir / "etc", std::filesystem::perms(0755));
    std::ofstream(local) << localText;
    ::setenv("VEND_CONFIG", local.c_str(), 1);
    rt::config::useSiteFile(site.string());
    return rt::config::check(vend::siteSettings());
  }
  static bool has(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::filesystem::path site, local;
};

// LOGON_ENABLED is 1 in the site file and 0 in both the environment and the local file, and the 1
// holds. ESC_DELAY is not pinned, so the environment's 50 wins over the site's 40.
TEST_F(SiteSettings, ThePinsHoldAgainstTheEnvironmentAndTheLocalFile) {
  ::setenv("VEND_LOGON_ENABLED", "0", 1);
  ::setenv("VEND_SUPERVISOR_PASSWORD", "MINE", 1);
  ::setenv("VEND_ESC_DELAY", "50", 1);
  const auto found =
      load("LOGON_ENABLED = 1\nESC_DELAY = 40\nSHARE_MODE = S\npin BLINK_AS_BRIGHT = 0\n",
           "LOGON_ENABLED = 0\nMASTER_NAME = Boss\nBLINK_AS_BRIGHT = 1\nLOGON_LOCKOUT = 0\n");
  // The message after << is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(found.errors.empty()) << found.errors.front();
  // The logon's settings, pinned as the site gives them or as shipped.
  EXPECT_EQ(vend::LOGON_ENABLED(), 1);
  // The site file does not mention this setting, yet its LOGON_ENABLED line pins it, so the
  // environment's MINE does not hold.
  EXPECT_EQ(vend::SUPERVISOR_PASSWORD(), "");
  EXPECT_EQ(vend::MASTER_NAME(), "Quarlen");
  EXPECT_EQ(vend::LOGON_LOCKOUT(), 0);
  EXPECT_TRUE(rt::config::pinned("SUPERVISOR_PASSWORD"));
  // A pin of any setting; the site's values that are not pinned are defaults.
  EXPECT_EQ(vend::BLINK_AS_BRIGHT(), 0);
  EXPECT_EQ(vend::ESC_DELAY_MS(), 50);
  // No other source gives this setting, so the site's unpinned value shows as the default.
  EXPECT_EQ(vend::SHARE_MODE(), "S");
  EXPECT_FALSE(rt::config::pinned("ESC_DELAY"));
  EXPECT_TRUE(
      has(found.warnings, "VEND_LOGON_ENABLED=\"0\": LOGON_ENABLED is pinned by line 1 of " +
                              site.string() + ", whose value holds"));
  EXPECT_TRUE(
      has(found.warnings, "VEND_SUPERVISOR_PASSWORD=(hidden): SUPERVISOR_PASSWORD is pinned by " +
                              site.string() + " with LOGON_ENABLED; its shipped value holds"));
  EXPECT_FALSE(has(found.warnings, "MINE")) << "a password is never shown";
  EXPECT_TRUE(has(found.warnings, "line 2: MASTER_NAME = \"Boss\": MASTER_NAME is pinned"));
  EXPECT_TRUE(has(found.warnings, "BLINK_AS_BRIGHT = \"1\": BLINK_AS_BRIGHT is pinned"));
  EXPECT_FALSE(has(found.warnings, "LOGON_LOCKOUT")) << "the same value as the pin is no news";
}

// The counterpart of the pinned case: without a LOGON_ENABLED line in the site file, the password
// from the environment holds, and ESC_DELAY takes the site's 40 because nothing else sets it.
TEST_F(SiteSettings, WithoutTheLogonPinnedTheSiteGivesDefaults) {
  ::setenv("VEND_SUPERVISOR_PASSWORD", "MINE", 1);
  const auto found = load("DRIVE = " + dir.string() + "\nESC_DELAY = 40\n", "");
  EXPECT_TRUE(found.errors.empty());
  EXPECT_EQ(vend::SUPERVISOR_PASSWORD(), "MINE");
  EXPECT_EQ(vend::ESC_DELAY_MS(), 40);
}

// The first check proves that the file is accepted as written, so the later errors come from the
// permissions alone. Each change of permissions is followed by reload(), so that the next check
// looks at the file again.
TEST_F(SiteSettings, ASiteFileOthersMayWriteStopsTheProgram) {
  auto found = load("LOGON_ENABLED = 1\n", "");
  ASSERT_TRUE(found.errors.empty());
  std::filesystem::permissions(site, std::filesystem::perms(0666));
  rt::config::reload();
  found = rt::config::check(vend::siteSettings());
  EXPECT_TRUE(has(found.errors, "the site settings file " + site.string() +
                                    " is not used: it may be changed by others than root"))
      << (found.errors.empty() ? "" : found.errors.front());
  // The file gets its first permissions back before the folder is opened to others, so the second
  // error can only be about the folder.
  std::filesystem::permissions(site, std::filesystem::perms(0644));
  std::filesystem::permissions(dir / "etc", std::filesystem::perms(0777));
  rt::config::reload();
  found = rt::config::check(vend::siteSettings());
  EXPECT_TRUE(has(found.errors, "is not used: its folder may be changed by others than root"));
}

// A pin in front of a misspelt name does not hide the mistake, and the three bad lines are again
// reported together.
TEST_F(SiteSettings, TheSiteFileIsCheckedLikeTheOthers) {
  const auto found = load("pin LOGN_ENABLED = 1\nLOGON_ENABLED = perhaps\nnonsense\n", "");
  EXPECT_TRUE(has(found.errors, site.string() + " line 1: LOGN_ENABLED is no setting"));
  EXPECT_TRUE(
      has(found.errors,
          site.string() + " line 2: LOGON_ENABLED = \"perhaps\": LOGON_ENABLED takes 1 or 0"));
  EXPECT_TRUE(has(found.errors, site.string() + " line 3: \"nonsense\" is not a setting"));
}

// The words of a switch mean what they say.
TEST(SettingsValues, SwitchWords) {
  // These values are read in this process, so each change of the variable needs a reload() before
  // the setting is asked for. The mixed spellings show that upper and lower case count alike.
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
  EXPECT_EQ(vend::SHARE_MODE(), "S");
  ::unsetenv("VEND_LOGON_ENABLED");
  ::unsetenv("VEND_SHARE_MODE");
  // Without this last reload the values set above could still be seen by later tests in the same
  // process.
  rt::config::reload();
}

}  // namespace
