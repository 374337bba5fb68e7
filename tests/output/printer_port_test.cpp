// The printer ports: what the port settings say, a file appended to, a command getting one
// job per report run, a port that cannot be reached keeping the job, "None" as the file
// NONE, and a terminal device in raw mode while a report is open on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "frame/messages.h"
#include "output/diskname.h"
#include "output/port.h"
#include "runtime/screen/ui.h"
#include "support/program_dir.h"

namespace {

using vend::PortTarget;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the screen as it is whenever input waits for a key.
class Capture : public rt::HeadlessBackend {
 public:
  std::optional<rt::KeyCode> waitKey(std::chrono::milliseconds timeout) override {
    seen = rt::ui().screen();
    return HeadlessBackend::waitKey(timeout);
  }
  void present(const rt::Screen& screen) override {
    presentedLines.push_back(screen.text(25, 1, 80));
    HeadlessBackend::present(screen);
  }
  rt::Screen seen;
  std::vector<std::string> presentedLines;  // the message line at each present
};

class Ports : public testing_files::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    rt::ui().setBackend(&capture);
  }
  void TearDown() override {
    rt::ui().setBackend(&backend);
    ProgramDirTest::TearDown();
  }
  // One report run: the title, the body and a banner, each opened on its own.
  static void run(const std::string& device, const std::string& title, const std::string& body) {
    auto a = vend::openReportOutput(device, false);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->write(title));
    ASSERT_TRUE(a->close());
    auto b = vend::openReportOutput(device, true);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->write(body));
    ASSERT_TRUE(b->close());
  }
  std::vector<std::string> kept() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".JOB") out.push_back(e.path().filename().string());
    return out;
  }
  std::string messageLine() const { return capture.seen.text(25, 1, 80); }
  Capture capture;
};

TEST_F(Ports, TheSettingsSayWhatStandsBehindAPort) {
  struct Case {
    const char* setting;
    PortTarget::Kind kind;
    const char* value;
  };
  const Case cases[] = {
      {"lp:office", PortTarget::Kind::Queue, "office"},
      {"LP:", PortTarget::Kind::Queue, ""},
      {"  lp: back room ", PortTarget::Kind::Queue, "back room"},
      {"|lpr -P x", PortTarget::Kind::Command, "lpr -P x"},
      {"/dev/usb/lp0", PortTarget::Kind::Path, "/dev/usb/lp0"},
      {"LPT1.PRN", PortTarget::Kind::Path, "LPT1.PRN"},
  };
  for (const Case& c : cases) {
    const PortTarget t = vend::parsePortTarget(c.setting);
    EXPECT_EQ(t.kind, c.kind) << c.setting;
    EXPECT_EQ(t.value, c.value) << c.setting;
  }
  EXPECT_EQ(vend::portOf("lpt2:"), "LPT2");
  EXPECT_EQ(vend::portOf("prn"), "PRN");
  EXPECT_EQ(vend::portOf("LPT4"), "");
  EXPECT_EQ(vend::portTarget("LPT3").value, "LPT3.PRN");  // shipped: a file
  setting("LPT3", "lp:q");
  EXPECT_EQ(vend::portTarget("lpt3").kind, PortTarget::Kind::Queue);
}

TEST_F(Ports, AFilePortIsAppendedTo) {
  run("LPT1", "T1", "B1");
  vend::endReportRun();
  run("lpt1:", "T2", "B2");
  vend::endReportRun();
  EXPECT_EQ(slurp(dir / "LPT1.PRN"), "T1B1T2B2");
  setting("LPT2", (dir / "sub.out").string());
  run("LPT2", "x", "y");
  vend::endReportRun();
  EXPECT_EQ(slurp(dir / "sub.out"), "xy");
}

// Two stations on one file port: the second waits for the first's run to end, saying so,
// and the two runs come out whole, one after the other.
TEST_F(Ports, TwoStationsOnOneFilePortPrintOneAfterTheOther) {
  setting("LPT1", (dir / "LPT1.PRN").string());
  const std::string bTitle(70000, 'b'), bBody(200000, 'B');
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other station: its run is open on the port while this one starts.
    auto a = vend::openReportOutput("LPT1", false);
    bool ok = a && a->write(bTitle) && a->close();
    ok = ok && ::write(ready[1], "x", 1) == 1;
    ::usleep(300 * 1000);
    auto b = vend::openReportOutput("LPT1", true);
    ok = ok && b && b->write(bBody.substr(0, 100000));
    ::usleep(100 * 1000);
    ok = ok && b->write(bBody.substr(100000)) && b->close();
    vend::endReportRun();
    ::_exit(ok ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  run("LPT1", std::string(70000, 'a'), std::string(200000, 'A'));
  vend::endReportRun();
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
  const std::string out = slurp(dir / "LPT1.PRN");
  EXPECT_EQ(out.size(), 540000u);
  EXPECT_TRUE(out == bTitle + bBody + std::string(70000, 'a') + std::string(200000, 'A'))
      << "the runs are mixed";
  const std::string waiting =
      vend::alignText("Waiting for LPT1: another station is printing on it", 80, "C");
  EXPECT_TRUE(std::ranges::find(capture.presentedLines, waiting) != capture.presentedLines.end())
      << "no word of the wait on the message line";
}

TEST_F(Ports, ACommandGetsOneJobPerRun) {
  setting("LPT1", "|{ cat; echo; echo END; } >> jobs.out");
  run("LPT1", "TITLE\r\n", std::string("BODY\x1B\x00\xFF", 7));
  EXPECT_FALSE(std::filesystem::exists(dir / "jobs.out"));  // nothing before the run ends
  vend::endReportRun();
  EXPECT_EQ(slurp(dir / "jobs.out"), "TITLE\r\n" + std::string("BODY\x1B\x00\xFF", 7) + "\nEND\n");
  EXPECT_TRUE(kept().empty());
  // A run that wrote nothing hands nothing over.
  auto out = vend::openReportOutput("LPT1", false);
  ASSERT_TRUE(out);
  out->close();
  vend::endReportRun();
  EXPECT_EQ(slurp(dir / "jobs.out"), "TITLE\r\n" + std::string("BODY\x1B\x00\xFF", 7) + "\nEND\n");
}

TEST_F(Ports, APortThatCannotBeReachedKeepsTheJob) {
  struct Case {
    const char* port;
    std::string setting;
    const char* why;
  };
  // A file in a folder that is missing, under a name that is a file, and a link put where
  // the port's file goes (its target is left alone).
  std::ofstream(dir / "plain") << "x";
  std::ofstream(dir / "target") << "keep";
  std::filesystem::create_symlink(dir / "target", dir / "LINKED.PRN");
  const Case cases[] = {
      {"LPT1", "|exit 3", "failed (exit 3)"},
      {"LPT2", "/dev/no-such-printer", "/dev/no-such-printer"},
      {"PRN", "|no-such-command-here 2>/dev/null", "command not found"},
      {"LPT3", (dir / "missing" / "LPT3.PRN").string(), "LPT3.PRN: No such file or directory"},
      {"LPT1", (dir / "plain" / "LPT1.PRN").string(), "LPT1.PRN: Not a directory"},
      {"LPT2", (dir / "LINKED.PRN").string(), "LINKED.PRN: a symbolic link, not followed"},
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".JOB") std::filesystem::remove(e.path());
    setting(c.port, c.setting);
    run(c.port, "TITLE", "BODY");
    capture.add("Enter");
    vend::endReportRun();
    const auto jobs = kept();
    ASSERT_EQ(jobs.size(), 1U) << c.port;
    EXPECT_EQ(slurp(dir / jobs[0]), "TITLEBODY");
    EXPECT_TRUE(jobs[0].starts_with(std::string(c.port) + "-"));
    const std::string line = messageLine();
    EXPECT_NE(line.find(jobs[0]), std::string::npos) << line;
    EXPECT_NE(line.find(c.port), std::string::npos) << line;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "PRN.PRN"));  // nothing went to PRN instead
  EXPECT_EQ(slurp(dir / "target"), "keep");
}

// Runs f in a child process and gives its exit code (a test that changes the user or the
// limits of its process does it there).
int inChild(const std::function<int()>& f) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(f());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::string errorLog() {
  std::ifstream in("ERROR.LOG", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A port that cannot be opened, in a folder where no job file can be made either (one the
// user may not write, as root too: the run is made as another user): the message says the
// report was not printed, and the error log has the line.
TEST_F(Ports, AReportWrittenNowhereSaysSoAndIsLogged) {
  const std::filesystem::path ro = dir / "ro";
  std::filesystem::create_directory(ro);
  std::ofstream(ro / "ERROR.LOG").close();
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  const uid_t nobody = 65534;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(ro.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown((ro / "ERROR.LOG").c_str(), nobody, nobody), 0);
  }
  ::chmod(ro.c_str(), 0555);
  setting("LPT1", (dir / "missing" / "LPT1.PRN").string());
  const int code = inChild([&] {
    if (::geteuid() == 0 && ::setuid(nobody) != 0) return 10;
    if (::chdir(ro.c_str()) != 0) return 11;
    rt::setDriveRoot(ro.string());
    auto a = vend::openReportOutput("LPT1", false);
    if (!a || !a->write("TITLE") || !a->close()) return 12;
    capture.add("Enter");
    vend::endReportRun();
    const std::string line = messageLine();
    if (line.find("LPT1 NOT printed: ") == std::string::npos ||
        line.find("LPT1.PRN: No such file or directory") == std::string::npos)
      return 13;
    if (errorLog().find("LPT1 not printed: ") == std::string::npos) return 14;
    for (const auto& e : std::filesystem::directory_iterator(ro))
      if (e.path().filename() != "ERROR.LOG") return 15;
    return 0;
  });
  ::chmod(ro.c_str(), 0755);
  EXPECT_EQ(code, 0) << "10 user, 11 folder, 12 output, 13 message, 14 log, 15 a file left";
}

// A folder that exists but may not be written is said so, not "No such folder" (the check
// made as another user, for root may write anywhere).
TEST_F(Ports, AFolderThatCannotBeWrittenIsNamedForWhatItIs) {
  std::filesystem::create_directory(dir / "RO");
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir / "RO").c_str(), 0555);
  const int code = inChild([&] {
    if (::geteuid() == 0 && ::setuid(65534) != 0) return 10;
    if (vend::reportFileUnwritable("RO\\X.TXT") != "No right to write in folder") return 11;
    if (vend::reportFileUnwritable("NODIR\\X.TXT") != "No such folder for this file") return 12;
    if (vend::reportFileUnwritable("X.TXT") != "No right to write in folder") return 13;
    return 0;
  });
  ::chmod((dir / "RO").c_str(), 0755);
  EXPECT_EQ(code, 0);
}

// A job file that cannot be written whole (a full disk; here the file size limit) is no
// job: it is not handed to the command, not left behind, and the report is said not
// printed.
TEST_F(Ports, AJobCutShortIsNotPrinted) {
  setting("LPT1", "|cat > printed.out");
  const int code = inChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, 200};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    auto a = vend::openReportOutput("LPT1", false);
    if (!a) return 11;
    a->write(std::string(1000, 'x'));
    a->close();
    capture.add("Enter");
    vend::endReportRun();
    const std::string line = messageLine();
    if (line.find("LPT1 NOT printed: LPT1-") == std::string::npos ||
        line.find(".JOB could not be written") == std::string::npos)
      return 12;
    if (std::filesystem::exists("printed.out")) return 13;
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().extension() == ".JOB") return 14;
    if (errorLog().find("LPT1 not printed") == std::string::npos) return 15;
    return 0;
  });
  EXPECT_EQ(code, 0) << "12 message, 13 printed, 14 job left, 15 log";
}

// A port's command that does not end: the message line says that the program waits for
// it, Esc and Yes stop waiting; the command is ended and the job kept.
TEST_F(Ports, EscStopsWaitingForAHungCommand) {
  setting("LPT1", "|cat > got.out; echo $$ > pid.out; sleep 1000");
  run("LPT1", "TITLE", "BODY");
  capture.add("Esc Enter Enter");  // Esc, Yes to stopping, then the message
  const auto started = std::chrono::steady_clock::now();
  vend::endReportRun();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  const std::string waiting =
      vend::alignText("Waiting for LPT1 (command)...  <Esc> to stop waiting", 80, "C");
  EXPECT_TRUE(std::ranges::find(capture.presentedLines, waiting) != capture.presentedLines.end());
  const auto jobs = kept();
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(slurp(dir / jobs[0]), "TITLEBODY");
  const std::string line = messageLine();
  EXPECT_NE(line.find("LPT1: you stopped waiting for the command. Kept in " + jobs[0]),
            std::string::npos)
      << line;
  // The shell and its sleep are gone.
  const pid_t shell = std::stoi(slurp(dir / "pid.out"));
  EXPECT_NE(::kill(shell, 0), 0);
  EXPECT_EQ(slurp(dir / "got.out"), "TITLEBODY");
}

// No to stopping goes on waiting; a command that ends meanwhile prints the job.
TEST_F(Ports, NoToStoppingGoesOnWaiting) {
  setting("LPT1", "|sleep 1; cat > got.out");
  run("LPT1", "TITLE", "BODY");
  capture.add("Esc 'N' Enter");
  vend::endReportRun();
  EXPECT_EQ(slurp(dir / "got.out"), "TITLEBODY");
  EXPECT_TRUE(kept().empty());
}

TEST_F(Ports, APrinterWithoutAPortWritesTheFileNone) {
  run("None", "A", "B");
  vend::endReportRun();
  EXPECT_EQ(slurp(dir / "NONE"), "AB");
}

TEST_F(Ports, ATerminalDeviceIsRawWhileTheReportIsOpen) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  // Held open here too, so that its settings stay between the opens.
  const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(held, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0U);
  setting("LPT1", slave);
  {
    auto out = vend::openReportOutput("LPT1", false);
    ASSERT_TRUE(out);
    termios during{};
    ASSERT_EQ(::tcgetattr(held, &during), 0);
    EXPECT_EQ(during.c_oflag & OPOST, 0U);  // LF goes out as it is, no CR added
    EXPECT_EQ(during.c_lflag & ICANON, 0U);
    ASSERT_TRUE(out->write("A\nB"));
    ASSERT_TRUE(out->close());
  }
  vend::endReportRun();
  termios after{};
  ASSERT_EQ(::tcgetattr(held, &after), 0);
  EXPECT_NE(after.c_oflag & OPOST, 0U);
  char buf[16] = {};
  const ssize_t n = ::read(master, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "A\nB");
  ::close(held);
  ::close(master);
}

}  // namespace
