#include "logon/pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "data/chkerr.h"
#include "data/files.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "open/openfile.h"
#include "runtime/base/dates.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

namespace vend {
namespace {

using namespace palette;
constexpr int kEchoRow = 4, kEchoCol = 13, kEchoWidth = 8;
constexpr std::size_t kMaxTyped = 32;
// These numbers follow the order of the fields in logonWindow and must change with it.
constexpr int kStartField = 1, kNameField = 2, kEndField = 3;

// 0 stands for no key: it is the value at the start, after a failed creation and after a deletion.
std::int32_t& passKey() {
  static std::int32_t key = 0;
  return key;
}

using rt::text::trimRight;
using rt::text::upper;

std::mt19937& generator() {
  static std::mt19937 g{std::random_device{}()};
  return g;
}

// One of the logon files, opened with its own create mode for as long as it lives.
class LogonFile {
 public:
  LogonFile(const rt::FileDecl& decl, std::string_view displayName) : file_(files::makeFile(decl)) {
    CreateModeScope mode(LOGON_CREATE_MODE);
    files::PrivateFiles closed;  // the file and its key files, when they are made
    OPEN_(*file_, &open_, &here_, displayName, 1);
  }
  ~LogonFile() { close(); }
  LogonFile(const LogonFile&) = delete;
  LogonFile& operator=(const LogonFile&) = delete;
  rt::RecordFile* operator->() { return file_.get(); }
  rt::RecordFile& operator*() { return *file_; }
  void close() { CLOSE_(*file_, &open_, &here_); }

 private:
  std::unique_ptr<rt::RecordFile> file_;
  std::uint8_t open_ = 0;
  std::int32_t here_ = 0;
};

[[noreturn]] void accessDenied() {
  PAUSEMSG_(ACCESS_DENIED);
  GODOS(0);
}

// ---- failed logons: the log, the wait, the lockout ---------------------------------------

// A failed logon in ERROR.LOG. A name that is not in the user file is not written: it may
// be a password typed into the name.
void logFailure(std::string_view what, std::string_view name) {
  std::string text(what);
  if (!name.empty()) text += ": " + std::string(trimRight(name));
  const int saved = rt::errorCode();
  CHKERRSAVE_("PASS_/LOGON", rt::err::AccessDenied, text.substr(0, 40));
  CLRERR();
  if (saved) rt::setError(saved);
}

constexpr long kHundredthsPerDay = 24L * 60 * 60 * 100;

long hundredthsNow() { return rt::today() * kHundredthsPerDay + rt::clockTime(); }

// A user's wrong passwords in a row, as LOCKOUT_.DAT keeps them for every station.
struct Failures {
  int count = 0;
  long last = 0;  // when the last one was typed, in hundredths since day 0
};

Failures failuresOf(std::int32_t user) {
  LogonFile lock(files::lockout(), "Lockout_");
  lock->clear();
  lock->setNumber(lok::USERNO, user);
  lock->key("LK_:USERKEY").get();
  Failures f;
  if (rt::errorCode() == 0) {
    f.count = static_cast<int>(lock->number(lok::FAILS));
    f.last = static_cast<long>(lock->number(lok::DATE)) * kHundredthsPerDay +
             static_cast<long>(lock->number(lok::TIME));
  }
  CLRERR();
  lock.close();
  return f;
}

// One wrong password more for the user: the count in a row it makes.
int countFailure(std::int32_t user) {
  LogonFile lock(files::lockout(), "Lockout_");
  files::PrivateFiles closed;  // the journal, when a change makes it
  int count = 0;
  // Two stations may count at once: an add that finds the record made meanwhile reads
  // it again.
  for (int tries = 0; tries < 3; ++tries) {
    lock->clear();
    lock->setNumber(lok::USERNO, user);
    lock->key("LK_:USERKEY").get();
    const bool found = rt::errorCode() == 0;
    CLRERR();
    count = found ? static_cast<int>(lock->number(lok::FAILS)) + 1 : 1;
    lock->setNumber(lok::USERNO, user);
    lock->setNumber(lok::FAILS, std::min(count, 32767));
    lock->setNumber(lok::DATE, static_cast<double>(rt::today()));
    lock->setNumber(lok::TIME, static_cast<double>(rt::clockTime()));
    if (found) lock->put();
    else lock->add();
    if (rt::errorCode() != rt::err::DuplicateKey) break;
    CLRERR();
  }
  CHKERR("PASS_/LOCKOUT");
  lock.close();
  return count;
}

// A good logon ends the user's run of wrong passwords.
void forgetFailures(std::int32_t user) {
  LogonFile lock(files::lockout(), "Lockout_");
  files::PrivateFiles closed;  // the journal, when a change makes it
  lock->clear();
  lock->setNumber(lok::USERNO, user);
  lock->key("LK_:USERKEY").get();
  if (rt::errorCode() == 0) {
    lock->remove();
    CHKERR("PASS_/FORGET");
  }
  CLRERR();
  lock.close();
}

// When a user locked out may try again; 0 while he is not locked out.
long lockedUntil(const Failures& f) {
  const int limit = LOGON_LOCKOUT();
  if (limit <= 0 || f.count < limit) return 0;
  const long until = f.last + LOCKOUT_MINUTES * 60L * 100;
  return until > hundredthsNow() ? until : 0;
}

std::string clockText(long hundredths) {
  const long minutes = (hundredths % kHundredthsPerDay) / 6000;
  char t[8];
  std::snprintf(t, sizeof t, "%ld:%02ld", minutes / 60, minutes % 60);
  return t;
}

// The wait after the n-th failure in a row: 1, 2, 4 ... seconds, at most 30.
int waitAfter(int failures) {
  return failures <= 1 ? 1 : std::min(30, 1 << std::min(failures - 1, 5));
}

void waitOnScreen(int seconds) {
  rt::Ui& ui = rt::ui();
  {
    MessageLine line;
    SETMESSAGE_("Wrong logon: please wait " + std::to_string(seconds) +
                (seconds == 1 ? " second" : " seconds"));
    ui.present();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  // Keys typed meanwhile wait too: a guess typed ahead is thrown away.
  while (ui.keyboard() != rt::key::None) ui.ask();
  ui.clearKeyCode();
}

// A pass key handed over outside the command line (receivePassKey), 0 when none.
std::int32_t& handedPassKey() {
  static std::int32_t key = 0;
  return key;
}

// The key of one to eight digits, 0 when the text is no such key.
std::int32_t passKeyOf(std::string_view text) {
  text = rt::text::trim(text, " \t\r\n");
  if (text.empty() || text.size() > 8) return 0;
  std::int32_t n = 0;
  for (char c : text) {
    if (!rt::text::isDigit(c)) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The pass key the command line brings ("#P" and eight digits), 0 when none.
std::int32_t commandLinePassKey() {
  const std::string tail = COMMAND_LINE();
  const auto at = tail.find("#P");
  if (at == std::string::npos) return 0;
  // Eight digits at most, so the number cannot exceed 99,999,999 and fits 32 bits. Reading stops
  // at the first other character: "#P1234x" gives 1234, and "#P" with no digit after it gives 0.
  const std::string digits = tail.substr(at + 2, 8);
  std::int32_t n = 0;
  for (char c : digits) {
    if (!rt::text::isDigit(c)) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Step 3 of the logon: true when a pass key on the command line logged the user on.
// A pass key serves one logon: it is deleted as it is used, so that one seen on a command
// line logs nobody else on.
bool logonByPassKey() {
  if (!PASS_KEYS_ALLOWED) return false;
  std::int32_t key = handedPassKey();
  handedPassKey() = 0;
  if (key == 0) {
    if (COMMAND_LINE().find("#P") == std::string::npos) return false;
    key = commandLinePassKey();
  }
  if (key == 0) return false;
  LogonFile pass(files::pass(), "Pass_");
  pass->clear();
  pass->setNumber(pas::KEYNO, key);
  pass->key("P_:KEY").get();
  const bool found = rt::errorCode() == 0;
  CLRERR();
  if (found) {
    USER_NO = static_cast<std::int32_t>(pass->number(pas::USERNO));
    files::PrivateFiles closed;  // the journal, when the change makes it
    pass->remove();
    CHKERR("PASS_/USED");
  }
  return found;
}

// The logon dialog itself (steps 5 and 6).
class Dialog {
 public:
  explicit Dialog(LogonFile& users) : users_(users) {}

  // Loops over the three fields of the window. The name field does the real work: nameCompleted()
  // reads the password as well, and when it fails the name is selected again for another attempt.
  // EXIT_KEY anywhere, or Esc on the first stop, ends the program instead of returning to the
  // caller.
  void run() {
    rt::Ui& ui = rt::ui();
    rt::OpenWindow window(logonWindow(name_));
    ui.alert();
    ui.alert(EXIT_KEY);
    for (;;) {
      ui.accept();
      if (ui.keyCode() == EXIT_KEY) GODOS(0);
      const int field = ui.field();
      if (field == kStartField) {
        if (ui.keyCode() == rt::key::Esc) GODOS(0);
        forgetPassword();
      } else if (field == kNameField) {
        ui.update(kNameField);
        if (nameCompleted()) break;
        ui.select(kNameField);
      } else if (field == kEndField) {
        break;
      }
    }
    ui.alert();
  }

 private:
  enum class Password { Matched, Back };

  // True when the logon is complete.
  bool nameCompleted() {
    const std::string supervisor = SUPERVISOR_PASSWORD();
    std::int32_t user = -1;
    std::string wanted;
    if (!supervisor.empty() && upper(trimRight(name_)) == upper(trimRight(MASTER_NAME()))) {
      wanted = upper(trimRight(supervisor));
    } else if (findUser()) {
      user = static_cast<std::int32_t>(users_->number(usr::SEQNO));
      wanted = std::string(trimRight(users_->text(usr::PASSWORD)));
    } else {
      rt::ui().beep();
      logFailure("UNKNOWN LOGON NAME", "");
      failedTry(tries_ + 1);
      return false;
    }
    if (const long until = LOGON_LOCKOUT() > 0 ? lockedUntil(failuresOf(user)) : 0) {
      rt::ui().beep();
      logFailure("LOGON LOCKED", name_);
      PAUSEMSG_("Too many wrong passwords: this name is locked until " + clockText(until));
      failedTry(tries_ + 1);
      return false;
    }
    tries_ = 0;
    user_ = user;
    if (readPassword(wanted) == Password::Back) return false;
    forgetFailures(user);
    USER_NO = user;
    USER_NAME = std::string(trimRight(name_));
    return true;
  }

  bool findUser() {
    const SplitName split = splitName(name_);
    // A name longer than its field would be cut and could match someone else's.
    if (split.last.size() > 25 || trimRight(split.first).size() > 15) return false;
    users_->clear();
    users_->setText(usr::LNAME, split.last);
    users_->setText(usr::FNAME, split.first);
    users_->key("U_:NAMEKEY").get();
    const bool found = rt::errorCode() == 0;
    CLRERR();
    return found;
  }

  // A failed try: the wait, longer after each failure in a row, then the end of the
  // program after MAX_TRIES.
  void failedTry(int inARow) {
    logonWait()(waitAfter(inARow));
    if (++tries_ >= MAX_TRIES) accessDenied();
  }

  // A wrong password for the user: counted for every station, logged, and, at the
  // lockout's count, the end.
  void wrongPassword() {
    const int inARow = countFailure(user_);
    logFailure("WRONG PASSWORD", name_);
    const int limit = LOGON_LOCKOUT();
    if (limit > 0 && inARow >= limit) {
      logFailure("LOGON LOCKED", name_);
      logonWait()(waitAfter(inARow));
      PAUSEMSG_("Too many wrong passwords: this name is locked until " +
                clockText(hundredthsNow() + LOCKOUT_MINUTES * 60L * 100));
      GODOS(0);
    }
    failedTry(std::max(inARow, tries_ + 1));
  }

  // At most 8 echo characters appear, though up to 32 are kept. After 10 keys the echo is full and
  // the cursor stands at column 13 + 8 = 21, just behind it.
  void showEcho(rt::Attr attr) {
    const std::size_t shown = std::min(typed_.size(), static_cast<std::size_t>(kEchoWidth));
    std::string echo;
    for (std::size_t i = 0; i < shown; ++i) echo += PASSWORD_ECHO;
    echo.resize(kEchoWidth, ' ');
    rt::ui().show(kEchoRow, kEchoCol, echo, attr);
    rt::ui().setCursor(kEchoRow, kEchoCol + static_cast<int>(shown));
  }

  void forgetPassword() {
    typed_.clear();
    rt::ui().show(kEchoRow, kEchoCol, std::string(kEchoWidth, ' '), palette::Dialog);
  }

  // Reads the password key by key until it matches `wanted` or the user goes back to the
  // name. Wrong passwords count as tries.
  Password readPassword(const std::string& wanted) {
    rt::Ui& ui = rt::ui();
    typed_.clear();
    for (;;) {
      showEcho(Face);
      const rt::KeyCode k = ui.ask();
      if (k == EXIT_KEY) GODOS(0);
      if (k == rt::key::Enter) {
        if (typed_ == wanted) {
          typed_.clear();
          return Password::Matched;
        }
        ui.beep();
        typed_.clear();
        showEcho(Face);
        wrongPassword();
      } else if (k == rt::key::Esc || k == rt::key::Up) {
        forgetPassword();
        return Password::Back;
      } else if (k >= 33 && k <= 127) {
        char c = static_cast<char>(k);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (typed_.size() < kMaxTyped) typed_.push_back(c);
      } else if (k == rt::key::Backspace) {
        if (!typed_.empty()) typed_.pop_back();
      }
    }
  }

  LogonFile& users_;
  std::int32_t user_ = 0;  // whose password is asked (-1 the supervisor)
  std::string name_;
  std::string typed_;
  int tries_ = 0;
};

// The order matters: a pass key that is accepted skips the dialog, and with ASK_LOGON off the call
// returns with USER_NO as it was.
std::int32_t logon() {
  if (LOGON_ENABLED() == 0) return 1;
  if (logonByPassKey()) return 1;
  if (!ASK_LOGON) return 1;
  LogonFile users(files::user(), "User_");
  Dialog(users).run();
  users.close();
  return 1;
}

std::int32_t createPassKey() {
  if (LOGON_ENABLED() == 0 || !PASS_KEYS_ALLOWED) return passKey();
  LogonFile pass(files::pass(), "Pass_");
  files::PrivateFiles closed;  // the journal, when a change makes it
  std::uniform_int_distribution<std::int32_t> draw(10'000'000, 99'999'999);
  // A key another station made a moment ago is drawn again rather than refused.
  for (int tries = 0; tries < 20; ++tries) {
    passKey() = draw(generator());
    pass->clear();
    pass->setNumber(pas::KEYNO, passKey());
    pass->setNumber(pas::USERNO, USER_NO);
    pass->add();
    if (rt::errorCode() != rt::err::DuplicateKey) break;
  }
  if (rt::errorCode() != 0) passKey() = 0;
  CHKERR("PASS_/180");
  pass.close();
  return passKey();
}

std::int32_t deletePassKey() {
  if (LOGON_ENABLED() == 0 || !PASS_KEYS_ALLOWED) return 1;
  LogonFile pass(files::pass(), "Pass_");
  files::PrivateFiles closed;  // the journal, when a change makes it
  pass->clear();
  pass->setNumber(pas::KEYNO, passKey());
  pass->key("P_:KEY").get();
  if (rt::errorCode() == 0) {
    pass->remove();
    CHKERR("PASS_/196");
  }
  CLRERR();
  passKey() = 0;
  pass.close();
  return 1;
}

}  // namespace

std::int32_t currentPassKey() { return passKey(); }

void receivePassKey() {
  if (const char* env = std::getenv(kPassKeyVariable)) {
    handedPassKey() = passKeyOf(env);
    ::unsetenv(kPassKeyVariable);
  }
  if (COMMAND_LINE().find("#P-") == std::string::npos) return;
  std::string line;
  char c = 0;
  while (line.size() < 64 && ::read(0, &c, 1) == 1 && c != '\n') line.push_back(c);
  handedPassKey() = passKeyOf(line);
  // The keys come from the terminal again.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty >= 0) {
    ::dup2(tty, 0);
    ::close(tty);
  }
}

std::function<void(int seconds)>& logonWait() {
  static std::function<void(int)> wait = waitOnScreen;
  return wait;
}

SplitName splitName(std::string_view name) {
  std::size_t blank = std::string_view::npos;
  for (std::size_t i = 0; i + 1 < name.size(); ++i)
    if (name[i] == ' ' && name[i + 1] != ' ') blank = i;
  SplitName out;
  if (blank == std::string_view::npos) {
    out.last = std::string(name);
  } else {
    out.last = std::string(name.substr(blank + 1));
    out.first = std::string(name.substr(0, blank));
  }
  const auto lead = out.last.find_first_not_of(' ');
  out.last =
      lead == std::string::npos ? std::string() : std::string(trimRight(out.last.substr(lead)));
  out.first = std::string(trimRight(out.first));
  return out;
}

rt::WindowDef logonWindow(std::string& name) {
  rt::WindowDef w = rt::shadowedDialog(7, 55, palette::Dialog);
  w.row = 8;
  w.col = 15;
  const std::string bar(1, static_cast<char>(0xB3));
  w.texts = {
      {1, 24, " Logon ", DialogTitle}, {3, 4, "Name", DialogLabel}, {4, 4, "Password", DialogLabel},
      {3, 12, bar, DialogLine},        {4, 12, bar, DialogLine},
  };
  w.fields = {
      rt::stop(3, 13),
      rt::entry(3, 13, "@s40", rt::Var(name),
                rt::EntryOpts{.attr = DialogValue, .editAttr = DialogEditing}),
      rt::stop(4, 13),
  };
  return w;
}

// Works in two ways: with byLevel 0 the user needs a record for exactly this code, otherwise a
// record whose code is at least as high.
bool userHasAccess(std::int32_t user, std::int32_t code, int byLevel) {
  LogonFile access(files::access(), "Access_");
  bool granted = false;
  if (byLevel == 0) {
    access->clear();
    access->setNumber(acc::U_SEQNO, user);
    access->setNumber(acc::D_SEQNO, code);
    // A code beyond the field would be cut to another code.
    if (static_cast<std::int32_t>(access->number(acc::D_SEQNO)) == code &&
        static_cast<std::int32_t>(access->number(acc::U_SEQNO)) == user) {
      access->key("A_:U_D_KEY").get();
      granted = rt::errorCode() == 0;
    }
  } else {
    access->clear(-1);
    access->setNumber(acc::U_SEQNO, user);
    access->key("A_:U_D_KEY").setFrom();
    access->next();
    // Only the one record that next() delivers is judged. If it holds 5, codes up to 5 are granted
    // and 6 is refused; a record of another user means this one has none from the starting point
    // on.
    granted = rt::errorCode() == 0 &&
              static_cast<std::int32_t>(access->number(acc::U_SEQNO)) == user &&
              static_cast<std::int32_t>(access->number(acc::D_SEQNO)) >= code;
  }
  // The result is already in granted, so the error can be cleared before the file is closed.
  CLRERR();
  access.close();
  return granted;
}

std::int32_t PASS_(int job) {
  switch (job) {
    case 1: return logon();
    case 2: return createPassKey();
    case 3: return deletePassKey();
    default: PAUSEMSG_("Invalid \"Job\" parameter in call to Pass_()"); GODOS(1);
  }
}

}  // namespace vend
