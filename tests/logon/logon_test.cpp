#include "doubles/globals_reset.h"
#include "logon/pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data/files.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "logon/access.h"
#include "runtime/base/dates.h"
#include "runtime/files/errors.h"
#include "support/golden_screen.h"
#include "support/program_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_files::ProgramDirTest;

struct User {
  int seqno;
  const char* last;
  const char* first;
  const char* password;
};

class LogonTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    vend::resetGlobals();
    commandLine({});
    savedWait = vend::logonWait();
    vend::logonWait() = [this](int seconds) { waits.push_back(seconds); };
  }
  void TearDown() override {
    vend::logonWait() = savedWait;
    if (HasFailure() && fs::exists(dir / "ERROR.LOG"))
      ADD_FAILURE() << "ERROR.LOG: " << bytesOf(dir / "ERROR.LOG");
    commandLine({});
    vend::resetGlobals();
    ProgramDirTest::TearDown();
  }

  void logonOn() {
    setting("LOGON_ENABLED", "1");
    setting("SUPERVISOR_PASSWORD", "Boss");
  }

  static void commandLine(const std::vector<const char*>& args) {
    std::vector<const char*> argv{"vend"};
    argv.insert(argv.end(), args.begin(), args.end());
    vend::setCommandLine(static_cast<int>(argv.size()), argv.data());
  }

  // Logon files as a site sets them up: enciphered with the owner password.
  void users(const std::vector<User>& list) {
    auto f = vend::files::makeFile(vend::files::user());
    f->create();
    ASSERT_EQ(rt::errorCode(), 0);
    for (const User& u : list) {
      f->clear();
      f->setNumber(vend::usr::SEQNO, u.seqno);
      f->setText(vend::usr::LNAME, u.last);
      f->setText(vend::usr::FNAME, u.first);
      f->setText(vend::usr::PASSWORD, u.password);
      f->add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    f->close();
  }
  void access(const std::vector<std::pair<int, int>>& grants) {
    auto f = vend::files::makeFile(vend::files::access());
    f->create();
    ASSERT_EQ(rt::errorCode(), 0);
    for (auto [user, code] : grants) {
      f->clear();
      f->setNumber(vend::acc::U_SEQNO, user);
      f->setNumber(vend::acc::D_SEQNO, code);
      f->add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    f->close();
  }
  void passKeys(const std::vector<std::pair<std::int32_t, int>>& keysToUsers) {
    auto f = vend::files::makeFile(vend::files::pass());
    f->create();
    ASSERT_EQ(rt::errorCode(), 0);
    for (auto [key, user] : keysToUsers) {
      f->clear();
      f->setNumber(vend::pas::KEYNO, key);
      f->setNumber(vend::pas::USERNO, user);
      f->add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    f->close();
  }
  bool passKeyStored(std::int32_t key) {
    auto f = vend::files::makeFile(vend::files::pass());
    f->open();
    f->clear();
    f->setNumber(vend::pas::KEYNO, key);
    f->key("P_:KEY").get();
    const bool found = rt::errorCode() == 0;
    rt::clearError();
    f->close();
    return found;
  }

  void defaultUsers() {
    users({{4, "Smith", "John Paul", "SECRET"},
           {5, "Jones", "", "ABCDEFGH"},
           {6, "Quarlen", "", "OWNPASS"},
           {7, "Miller", "Ann", "lower"}});
  }

  // Runs the logon; the exit code when it ended the program, else nothing (and then its
  // result must be 1).
  std::optional<int> logon() {
    return endsWith([] { EXPECT_EQ(vend::PASS_(1), 1); });
  }

  // A name typed afresh into the name entry (which keeps what was typed before).
  static std::string again(const std::string& name) {
    return " Home Ctrl-End '" + name + "' Enter";
  }

  std::string line25() const { return backend.shown().text(25, 1, 80); }
  // The lines of ERROR.LOG, each from its text on (the date, time and code left off).
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    std::istringstream in(fs::exists(dir / "ERROR.LOG") ? bytesOf(dir / "ERROR.LOG") : "");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 15) out.push_back(line.substr(15));
    }
    return out;
  }
  std::vector<int> waits;  // the waits after failed tries, in seconds
  std::function<void(int)> savedWait;
  // A cell of the logon window (row 8, column 15 on the screen) as last shown.
  const rt::Cell& win(int row, int col) const { return backend.shown().at(row + 7, col + 14); }
  std::string winText(int row, int col, int n) const {
    return backend.shown().text(row + 7, col + 14, n);
  }
};

// ---- logon off -----------------------------------------------------------------------

TEST_F(LogonTest, ShippedSettingsShowNothingAndGrantEverything) {
  ASSERT_EQ(vend::LOGON_ENABLED(), 0);
  commandLine({"#P12345678"});
  const rt::Screen before = screen();
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 0);
  for (std::int32_t code : {0, 1, 9, -2}) EXPECT_EQ(vend::CHKPASS_(code), 1);
  EXPECT_EQ(vend::PASS_(2), 0);
  EXPECT_EQ(vend::PASS_(3), 1);
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(backend.keysTaken(), 0);
  EXPECT_TRUE(fs::is_empty(dir));  // no logon file was opened or created
}

// ---- the window ----------------------------------------------------------------------

TEST_F(LogonTest, TheLogonWindowCellForCell) {
  logonOn();
  defaultUsers();
  for (int r = 1; r <= rt::kRows; ++r)
    for (int c = 1; c <= rt::kCols; ++c)
      screen().at(r, c) = rt::Cell{static_cast<std::uint8_t>('a' + (r * 3 + c) % 26), 0x5A};
  keys("wait:1 Esc");
  EXPECT_EQ(logon(), 0);
  // Over the scribbled screen: the frame and its title, the shadow over the characters
  // underneath, the labels with their bars, the name entry being edited (40 columns in
  // 0x70), the rest of the inside in the window colour.
  testing_golden::expectScreen(backend.shown());
  // The cursor in the name entry.
  EXPECT_EQ(backend.shown().cursorRow(), 10);
  EXPECT_EQ(backend.shown().cursorCol(), 27);
  // The rest inside the frame is the window colour.
  EXPECT_EQ(win(2, 2), (rt::Cell{' ', 0x17}));
  EXPECT_EQ(win(4, 13), (rt::Cell{' ', 0x17}));
  EXPECT_EQ(win(5, 40), (rt::Cell{' ', 0x17}));
}

TEST_F(LogonTest, ThePasswordIsEchoedAndNeverShown) {
  logonOn();
  defaultUsers();
  keys("'Jones' Enter 'abc' wait:1 'defghij' wait:1 Esc");
  EXPECT_EQ(logon(), 0);
  // While the password is read: the name in 0x1E, the echo of 8 of the 10 characters in 0x70.
  EXPECT_EQ(winText(3, 13, 5), "Jones");
  EXPECT_EQ(win(3, 13).attr, 0x1E);
  EXPECT_EQ(winText(4, 13, 9), "........ ");
  for (int c = 13; c <= 20; ++c) EXPECT_EQ(win(4, c).attr, 0x70) << c;
  EXPECT_EQ(win(4, 21).attr, 0x17);
  EXPECT_EQ(backend.shown().cursorCol(), 14 + 21);
  EXPECT_EQ(backend.shown().text(11, 1, 80).find("ABC"), std::string::npos);
}

// ---- names and passwords -------------------------------------------------------------

TEST_F(LogonTest, NamesAndPasswordsThatLogOn) {
  struct Case {
    const char* keys;
    std::int32_t user;
  };
  const Case cases[] = {
      {"'John Paul Smith' Enter 'SECRET' Enter", 4},  // three words
      {"'john paul smith' Enter 'secret' Enter", 4},  // small letters match capitals
      {"'Jones' Enter 'abcdefgh' Enter", 5},          // eight characters
      {"'Jones' Enter 'abcdefghi' Backspace Enter", 5},
      {"'  Jones' Enter 'ABCDEFGH' Enter", 5},             // leading blanks before a last name
      {"'Jones' Enter 'abcd efgh' Enter", 5},              // a blank is no password character
      {"'Jones' Enter 'x' Up Enter 'ABCDEFGH' Enter", 5},  // Up, the name completes again
  };
  logonOn();
  defaultUsers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    rt::ui().reset();
    vend::USER_NO = 0;
    keys(c.keys);
    EXPECT_EQ(logon(), std::nullopt);
    EXPECT_EQ(vend::USER_NO, c.user);
    EXPECT_EQ(backend.stepsLeft(), 0u);
    EXPECT_EQ(rt::ui().depth(), 0);  // the window is closed
  }
}

TEST_F(LogonTest, PasswordsThatNeverMatch) {
  struct Case {
    const char* name;
    const char* password;
  };
  const Case cases[] = {
      {"Jones", "abcdefghi"},   // nine characters against the eight stored
      {"Ann Miller", "lower"},  // stored in small letters: typed ones turn capital
  };
  logonOn();
  defaultUsers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    rt::ui().reset();
    std::string script = "'" + std::string(c.name) + "' Enter";
    for (int i = 0; i < vend::MAX_TRIES; ++i) script += " '" + std::string(c.password) + "' Enter";
    keys(script + " wait:1 Enter");
    EXPECT_EQ(logon(), 0);
    EXPECT_EQ(line25(), vend::alignText("Access denied!", 80, "C"));
    EXPECT_EQ(vend::USER_NO, 0);
    EXPECT_EQ(backend.stepsLeft(), 0u);
  }
}

TEST_F(LogonTest, TriesCountAgainPerKnownName) {
  logonOn();
  defaultUsers();
  // Two unknown names, then a known one: its two wrong passwords do not end the program...
  keys(again("Nobody") + again("Noone") + again("Jones") + " 'X' Enter 'Y' Enter 'ABCDEFGH' Enter");
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 5);
  EXPECT_EQ(backend.beeps(), 4);  // two names, two passwords

  // ...three do, with exit code 0.
  rt::ui().reset();
  vend::USER_NO = 0;
  keys(again("Nobody") + again("Noone") + again("Jones") +
       " 'X' Enter 'Y' Enter 'Z' Enter wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(line25(), vend::alignText("Access denied!", 80, "C"));
  EXPECT_EQ(vend::USER_NO, 0);
  EXPECT_EQ(backend.stepsLeft(), 0u);
}

TEST_F(LogonTest, ThreeUnknownNamesEndTheProgram) {
  logonOn();
  defaultUsers();
  keys(again("Nobody") + again("Noone") + again("Nemo") + " wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(line25(), vend::alignText("Access denied!", 80, "C"));
  EXPECT_EQ(backend.stepsLeft(), 0u);
}

TEST_F(LogonTest, TheMasterNameNeedsTheSupervisorPassword) {
  logonOn();
  defaultUsers();
  keys("'qUaRlEn' Enter 'boss' Enter");
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, -1);
  // The supervisor passes every check without the access file being read.
  EXPECT_EQ(vend::CHKPASS_(42), 1);
  EXPECT_FALSE(fs::exists(dir / "ACCESS_.DAT"));

  // A wrong supervisor password counts as a try like any other.
  rt::ui().reset();
  vend::USER_NO = 0;
  keys("'Quarlen' Enter 'OWNPASS' Enter 'x' Enter 'QUARLEN' Enter wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(vend::USER_NO, 0);
  EXPECT_EQ(line25(), vend::alignText("Access denied!", 80, "C"));
}

TEST_F(LogonTest, WithoutASupervisorPasswordTheMasterNameIsAnyName) {
  setting("LOGON_ENABLED", "1");
  users({{5, "Jones", "", "ABCDEFGH"}});
  // Not in the user file: refused like any unknown name, without a password asked.
  keys(again("Quarlen") + again("Quarlen") + again("Quarlen") + " wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(line25(), vend::alignText("Access denied!", 80, "C"));
  EXPECT_EQ(vend::USER_NO, 0);

  // In the user file: that user, with his own password.
  fs::remove(dir / "USER_.DAT");
  for (const char* k : {"USER_.K01", "USER_.K02"}) fs::remove(dir / k);
  users({{6, "Quarlen", "", "OWNPASS"}});
  rt::ui().reset();
  keys("'quarlen' Enter 'ownpass' Enter");
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 6);
}

TEST_F(LogonTest, EscapeLeavesTheLogonWithExitCodeZero) {
  logonOn();
  defaultUsers();
  // Esc is the exit key: in the password too it leaves rather than going back to the name.
  for (const char* script : {"Esc", "'Jones' Enter 'AB' Esc", "'Jones' Enter 'x' Up Esc", "F2"}) {
    SCOPED_TRACE(script);
    rt::ui().reset();
    rt::ui().alias(rt::key::F2, rt::key::Esc);  // as the extra keys have it
    keys(script);
    EXPECT_EQ(logon(), 0);
    EXPECT_EQ(vend::USER_NO, 0);
    EXPECT_EQ(backend.stepsLeft(), 0u);
  }
}

TEST_F(LogonTest, AMissingUserFileIsCreatedEmpty) {
  logonOn();
  keys(again("Jones") + again("Jones") + again("Jones") + " wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_TRUE(fs::exists(dir / "USER_.DAT"));
}

TEST_F(LogonTest, TheLogonFilesNeedTheOwnerPassword) {
  logonOn();
  defaultUsers();
  setting("OWNER_PASSWORD", "SOMETHING ELSE");
  keys("wait:1 'x'");
  EXPECT_EQ(logon(), 1);  // the error check ends the program: the file cannot be read
  EXPECT_TRUE(fs::exists(dir / "ERROR.LOG"));
  // And the file itself holds no name in plain text.
  EXPECT_EQ(bytesOf(dir / "USER_.DAT").find("Smith"), std::string::npos);
}

// ---- the logon files' rights ---------------------------------------------------------

// The files the logon makes, key files and journal included, are closed to others whatever
// the umask; files left open to them are named at start.
TEST_F(LogonTest, TheLogonFilesAreMadeClosedToOthers) {
  const mode_t before = ::umask(0);  // the loosest umask there is
  logonOn();
  vend::USER_NO = 4;
  ASSERT_NE(vend::PASS_(2), 0);  // makes PASS_.DAT, its key file and, for the add, its journal
  keys(again("Jones") + again("Jones") + again("Jones") + " wait:1 Enter");
  EXPECT_EQ(logon(), 0);                // makes USER_.DAT
  EXPECT_EQ(vend::CHKPASS_(3, ""), 0);  // makes ACCESS_.DAT
  EXPECT_EQ(::umask(before), 0u) << "the umask is given back";
  int seen = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("USER_.") && !name.starts_with("ACCESS_.") && !name.starts_with("PASS_."))
      continue;
    ++seen;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
  }
  EXPECT_GE(seen, 9);  // three data files, their key files, PASS_'s journal
  EXPECT_TRUE(fs::exists(dir / "PASS_.JNL"));
  EXPECT_TRUE(vend::files::logonFileWarnings(dir.string(), false).empty());

  fs::permissions(dir / "USER_.DAT", fs::perms(0644));
  fs::permissions(dir / "PASS_.K01", fs::perms(0666));
  const auto warnings = vend::files::logonFileWarnings(dir.string(), false);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "PASS_.K01 (0666), USER_.DAT (0644) hold the logon's secrets and every "
            "user of this machine may read them: chmod o-rwx USER_.* ACCESS_.* PASS_.* LOCKOUT_.*");
}

TEST_F(LogonTest, TheShippedOwnerPasswordIsWarnedOf) {
  auto shipped = [&] {
    for (const auto& w : vend::files::logonFileWarnings(dir.string(), true))
      if (w.starts_with("OWNER_PASSWORD is the shipped value")) return true;
    return false;
  };
  EXPECT_TRUE(shipped());
  setting("OWNER_PASSWORD", "OURS");
  EXPECT_FALSE(shipped());
}

// ---- failed logons -------------------------------------------------------------------

TEST_F(LogonTest, WrongPasswordsWaitLongerEachTimeAndAreLoggedByName) {
  logonOn();
  defaultUsers();
  keys(again("Jones") + " 'GUESS1' Enter 'GUESS2' Enter 'ABCDEFGH' Enter");
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 5);
  EXPECT_EQ(waits, (std::vector<int>{1, 2}));
  const auto lines = logged();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_EQ(l.substr(0, 40), "WRONG PASSWORD: Jones                   ");
    EXPECT_EQ(l.substr(40), "PASS_/LOGON");
  }
  const std::string log = bytesOf(dir / "ERROR.LOG");
  EXPECT_EQ(log.find("GUESS"), std::string::npos) << "a password in the log";

  // The good logon ended the run of failures: the next one waits one second again.
  rt::ui().reset();
  waits.clear();
  vend::USER_NO = 0;
  keys(again("Jones") + " 'GUESS3' Enter 'ABCDEFGH' Enter");
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(waits, (std::vector<int>{1}));
}

// Starting the program again does not start the count again.
TEST_F(LogonTest, TheWaitGrowsOverRunsOfTheProgram) {
  logonOn();
  defaultUsers();
  keys(again("Jones") + " 'A' Enter 'B' Enter 'C' Enter wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 4}));
  for (int expected : {8, 16, 30, 30}) {
    rt::ui().reset();
    waits.clear();
    keys(again("Jones") + " 'D' Enter Esc");
    EXPECT_EQ(logon(), 0);
    EXPECT_EQ(waits, (std::vector<int>{expected}));
    EXPECT_EQ(backend.stepsLeft(), 0u);
  }
  // Another user's count is his own.
  rt::ui().reset();
  waits.clear();
  keys(again("John Paul Smith") + " 'X' Enter 'SECRET' Enter");
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(waits, (std::vector<int>{1}));
}

TEST_F(LogonTest, UnknownNamesWaitAndAreLoggedWithoutTheName) {
  logonOn();
  defaultUsers();
  keys(again("Secret99") + again("Noone") + again("Nemo") + " wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(waits, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(logged(),
            std::vector<std::string>(3, "UNKNOWN LOGON NAME                      PASS_/LOGON"));
}

TEST_F(LogonTest, TheLockoutHoldsForEveryRunUntilItsTimeIsOut) {
  logonOn();
  setting("LOGON_LOCKOUT", "4");
  defaultUsers();
  const long day = 80'000, noon = 12L * 360'000 + 1;
  rt::fixClock(day, noon);
  keys(again("Jones") + " 'A' Enter 'B' Enter 'C' Enter wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  // The fourth wrong password in a row locks the name out.
  rt::ui().reset();
  keys(again("Jones") + " 'D' Enter wait:1 Enter");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(line25(),
            vend::alignText("Too many wrong passwords: this name is locked until 12:15", 80, "C"));
  EXPECT_EQ(logged().back().substr(0, 40), "LOGON LOCKED: Jones                     ");
  // Locked, the right password is not even asked for.
  rt::ui().reset();
  rt::fixClock(day, noon + 14 * 6000);
  keys(again("Jones") + " wait:1 Enter Esc");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(vend::USER_NO, 0);
  EXPECT_EQ(backend.stepsLeft(), 0u);
  // Its time out, the name logs on.
  rt::ui().reset();
  rt::fixClock(day, noon + 16 * 6000);
  keys(again("Jones") + " 'ABCDEFGH' Enter");
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 5);
  rt::fixClock(0, 0);
}

// The wait the program does itself: the message line says how long, and keys typed
// meanwhile are thrown away.
TEST_F(LogonTest, TheWaitSaysSoAndSwallowsKeysTypedAhead) {
  vend::logonWait() = savedWait;
  keys("'x' 'y'");
  const auto start = std::chrono::steady_clock::now();
  vend::logonWait()(1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  EXPECT_EQ(backend.shown().text(25, 1, 80),
            vend::alignText("Wrong logon: please wait 1 second", 80, "C"));
  EXPECT_EQ(backend.stepsLeft(), 0u);
}

// ---- pass keys -----------------------------------------------------------------------

TEST_F(LogonTest, APassKeyOnTheCommandLineLogsOnWithoutTheWindow) {
  logonOn();
  defaultUsers();
  passKeys({{12345678, 7}, {87654321, 4}});
  commandLine({"/X", "#P87654321"});
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 4);
  EXPECT_EQ(backend.presents(), 0);
  EXPECT_EQ(backend.keysTaken(), 0);
  EXPECT_EQ(rt::ui().depth(), 0);
}

TEST_F(LogonTest, AnUnknownPassKeyLeadsToTheLogonWindow) {
  logonOn();
  defaultUsers();
  passKeys({{12345678, 7}});
  for (const char* tail : {"#P11111111", "#P1234567", "#Pabcdefgh"}) {
    SCOPED_TRACE(tail);
    commandLine({tail});
    rt::ui().reset();
    keys("wait:1 'John Paul Smith' Enter 'secret' Enter");
    EXPECT_EQ(logon(), std::nullopt);
    EXPECT_EQ(vend::USER_NO, 4);
    EXPECT_EQ(winText(1, 24, 7), " Logon ");
  }
}

TEST_F(LogonTest, PassKeysAreMadeForTheUserAndDeleted) {
  logonOn();
  vend::USER_NO = 4;
  const std::int32_t key = vend::PASS_(2);
  EXPECT_GE(key, 10'000'000);
  EXPECT_LE(key, 99'999'999);
  EXPECT_EQ(vend::currentPassKey(), key);
  EXPECT_TRUE(passKeyStored(key));

  // Another program started with the key logs on as the same user.
  vend::USER_NO = 0;
  commandLine({("#P" + std::to_string(key)).c_str()});
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 4);

  EXPECT_EQ(vend::PASS_(3), 1);
  EXPECT_EQ(vend::currentPassKey(), 0);
  EXPECT_FALSE(passKeyStored(key));
  EXPECT_EQ(vend::PASS_(3), 1);  // nothing left to delete
}

// A pass key logs on once: the logon deletes it.
TEST_F(LogonTest, APassKeyServesOneLogon) {
  logonOn();
  defaultUsers();
  passKeys({{87654321, 4}, {12345678, 7}});
  commandLine({"#P87654321"});
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 4);
  EXPECT_FALSE(passKeyStored(87654321));
  EXPECT_TRUE(passKeyStored(12345678));
  // Seen in ps and tried again, it logs nobody on.
  vend::USER_NO = 0;
  rt::ui().reset();
  keys("wait:1 Esc");
  EXPECT_EQ(logon(), 0);
  EXPECT_EQ(vend::USER_NO, 0);
}

// From the environment: taken out of it, so that no program started from this one sees it.
TEST_F(LogonTest, APassKeyFromTheEnvironment) {
  logonOn();
  defaultUsers();
  passKeys({{87654321, 4}});
  ::setenv(vend::kPassKeyVariable, "87654321", 1);
  vend::receivePassKey();
  EXPECT_EQ(std::getenv(vend::kPassKeyVariable), nullptr);
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 4);
  EXPECT_EQ(backend.presents(), 0);
  EXPECT_FALSE(passKeyStored(87654321));
  // A variable that is no key leads to the logon window.
  for (const char* bad : {"", "8765432x", "123456789"}) {
    ::setenv(vend::kPassKeyVariable, bad, 1);
    vend::receivePassKey();
    vend::USER_NO = 0;
    rt::ui().reset();
    keys("wait:1 Esc");
    EXPECT_EQ(logon(), 0) << bad;
  }
}

// From standard input, with "#P-" on the command line.
TEST_F(LogonTest, APassKeyFromStandardInput) {
  logonOn();
  defaultUsers();
  passKeys({{12345678, 7}});
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(::write(pipeFds[1], "12345678\n", 9), 9);
  ::close(pipeFds[1]);
  const int savedIn = ::dup(0);
  ::dup2(pipeFds[0], 0);
  ::close(pipeFds[0]);
  commandLine({"#P-"});
  vend::receivePassKey();
  ::dup2(savedIn, 0);
  ::close(savedIn);
  EXPECT_EQ(logon(), std::nullopt);
  EXPECT_EQ(vend::USER_NO, 7);
  EXPECT_FALSE(passKeyStored(12345678));
}

TEST_F(LogonTest, AnInvalidJobEndsTheProgram) {
  keys("wait:1 Enter");
  EXPECT_EQ(endsWith([] { vend::PASS_(0); }), 1);
  EXPECT_EQ(line25(), vend::alignText("Invalid \"Job\" parameter in call to Pass_()", 80, "C"));
}

// ---- access ----------------------------------------------------------------------------

TEST_F(LogonTest, AccessByCode) {
  logonOn();
  access({{4, 3}, {4, 9}, {5, 1}});
  vend::USER_NO = 4;
  EXPECT_EQ(vend::CHKPASS_(3), 1);
  EXPECT_EQ(vend::CHKPASS_(9), 1);
  EXPECT_EQ(vend::CHKPASS_(0), 1);
  EXPECT_EQ(vend::CHKPASS_(3 + 65536, ""), 0);  // never cut to code 3
  vend::USER_NO = 8;                            // no access record at all
  EXPECT_EQ(vend::CHKPASS_(0), 1);
  EXPECT_EQ(vend::CHKPASS_(3, ""), 0);
  EXPECT_EQ(backend.keysTaken(), 0);  // a blank message shows nothing

  keys("wait:1 Enter");
  EXPECT_EQ(vend::CHKPASS_(1), 0);
  EXPECT_EQ(line25(), vend::alignText("Access denied!", 80, "C"));
  keys("wait:1 Enter");
  EXPECT_EQ(vend::CHKPASS_(1, "No reports for you"), 0);
  EXPECT_EQ(line25(), vend::alignText("No reports for you", 80, "C"));
}

TEST_F(LogonTest, AccessByLevel) {
  logonOn();
  access({{4, 3}, {4, 9}, {5, 1}});
  EXPECT_TRUE(vend::userHasAccess(4, 1, 1));
  EXPECT_TRUE(vend::userHasAccess(4, 3, 1));
  EXPECT_FALSE(vend::userHasAccess(4, 4, 1));  // his lowest code is 3
  EXPECT_FALSE(vend::userHasAccess(6, 1, 1));  // the next user's record is not his
  EXPECT_TRUE(vend::userHasAccess(5, 1, 1));
  EXPECT_FALSE(vend::userHasAccess(4, 4, 0));
  EXPECT_TRUE(vend::userHasAccess(4, 9, 0));
}

// ---- the name split -----------------------------------------------------------------

TEST(SplitName, LastWordAndFirstNames) {
  struct Case {
    const char* name;
    const char* last;
    const char* first;
  };
  const Case cases[] = {
      {"Smith", "Smith", ""},
      {"John Smith", "Smith", "John"},
      {"John Paul Smith", "Smith", "John Paul"},
      {"John Paul Smith                         ", "Smith", "John Paul"},
      {"   Smith", "Smith", ""},
      {"  John Smith", "Smith", "  John"},
      {"John   Smith", "Smith", "John"},
      {"", "", ""},
      {"      ", "", ""},
  };
  for (const Case& c : cases) {
    const vend::SplitName s = vend::splitName(c.name);
    EXPECT_EQ(s.last, c.last) << '"' << c.name << '"';
    EXPECT_EQ(s.first, c.first) << '"' << c.name << '"';
  }
}

}  // namespace
