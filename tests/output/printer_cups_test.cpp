// A report sent through an lp: port reaches a print queue byte for byte as one job: a
// private print scheduler (cupsd with a configuration of its own, listening on a socket in
// a temporary directory) with one raw queue whose backend copies each job into a folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "doubles/headless.h"
#include "output/port.h"
#include "support/command.h"
#include "support/program_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::string& text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, perms);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

int runToEnd(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = spawn(argv, log);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool onPath(const std::string& program) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The scheduler of one test: its folders, its configuration, the capture backend and one
// raw queue "capture".
class Scheduler {
 public:
  Scheduler() {
    std::string templ = "/tmp/vendcups.XXXXXX";
    if (!::mkdtemp(templ.data())) return;
    root_ = templ;
    fs::permissions(root_, fs::perms(0755));
    for (const char* d : {"bin/backend", "bin/daemon", "bin/filter", "conf", "state", "cache",
                          "spool", "tmp", "log", "jobs"})
      fs::create_directories(root_ / d);
    fs::create_symlink("/usr/lib/cups/daemon/cups-exec", root_ / "bin/daemon/cups-exec");
    // The backend: without arguments it lists its device; with them it copies the job
    // (the file named last, or standard input) into the folder its device names, and its
    // copy count beside it.
    writeFile(
        root_ / "bin/backend/capture",
        "#!/bin/sh\n"
        "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Job capture\"'; exit 0; fi\n"
        "out=${DEVICE_URI#capture:}\n"
        "echo \"$4\" > \"$out/job-$1.copies\"\n"
        "if [ $# -ge 6 ]; then cat \"$6\"; else cat; fi > \"$out/job-$1.part\" &&\n"
        "  mv \"$out/job-$1.part\" \"$out/job-$1\"\n",
        fs::perms(0755));
    const passwd* lp = ::getpwnam("lp");
    if (lp) {
      for (const char* d : {"jobs", "spool", "tmp", "cache", "state"})
        if (::chown((root_ / d).c_str(), lp->pw_uid, lp->pw_gid) != 0) return;
    }
    const std::string r = root_.string();
    writeFile(root_ / "cups-files.conf",
              "User lp\nGroup lp\nSystemGroup root\n"
              "ServerRoot " +
                  r + "/conf\nServerBin " + r + "/bin\nStateDir " + r + "/state\nCacheDir " + r +
                  "/cache\nRequestRoot " + r + "/spool\nTempDir " + r + "/tmp\nErrorLog " + r +
                  "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r +
                  "/log/page_log\n");
    writeFile(root_ / "cupsd.conf",
              "Listen " + socket() +
                  "\nLogLevel info\nWebInterface No\nBrowsing No\n"
                  "DefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                  "  </Limit>\n</Policy>\n");
    ok_ = true;
  }
  ~Scheduler() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  std::string socket() const { return (root_ / "cups.sock").string(); }
  fs::path jobs() const { return root_ / "jobs"; }
  std::string log() const { return (root_ / "log/test.log").string(); }
  std::string errors() const { return slurp(root_ / "log/error_log") + slurp(log()); }

  // Starts the scheduler and sets up the queue; false when either fails.
  bool start() {
    if (!ok_) return false;
    ::setenv("CUPS_SERVER", socket().c_str(), 1);
    pid_ = spawn({"cupsd", "-f", "-c", (root_ / "cupsd.conf").string(), "-s",
                  (root_ / "cups-files.conf").string()},
                 log());
    if (pid_ < 0) return false;
    // Ready when it answers.
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      up = fs::exists(socket()) && runToEnd({"lpstat", "-r"}, log()) == 0;
    }
    if (!up) return false;
    return runToEnd({"lpadmin", "-p", "capture", "-E", "-v", "capture:" + jobs().string()},
                    log()) == 0;
  }

  // The jobs captured so far, in the order the scheduler numbered them.
  std::vector<fs::path> captured() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(jobs()))
      if (!e.path().has_extension()) out.push_back(e.path());
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
      return std::stoi(a.filename().string().substr(4)) <
             std::stoi(b.filename().string().substr(4));
    });
    return out;
  }
  // Waits until `count` jobs have been captured (up to 30 seconds).
  bool waitFor(std::size_t count) const {
    for (int i = 0; i < 300; ++i) {
      if (captured().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  fs::path root_;
  bool ok_ = false;
  pid_t pid_ = -1;
};

class CupsPort : public testing_files::ProgramDirTest {
 protected:
  void TearDown() override {
    ::unsetenv("CUPS_SERVER");
    ProgramDirTest::TearDown();
  }
  // A report run: title, body and banner, each opened on its own.
  static void report(const std::string& title, const std::string& body, const std::string& banner) {
    for (const auto& [part, append] : {std::pair{&title, false}, {&body, true}, {&banner, true}}) {
      auto out = vend::openReportOutput("LPT1", append);
      ASSERT_TRUE(out);
      ASSERT_TRUE(out->write(*part));
      ASSERT_TRUE(out->close());
    }
    vend::endReportRun();
  }
};

TEST_F(CupsPort, AReportRunArrivesAsOneJobByteForByte) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the private print scheduler needs root (it runs its jobs as lp)";
  ASSERT_TRUE(onPath("cupsd") && onPath("lp") && onPath("lpadmin"))
      << "cupsd, lp and lpadmin are needed: run scripts/install-deps.sh (cups-daemon, cups-client)";
  Scheduler cups;
  ASSERT_TRUE(cups.start()) << cups.errors();
  setting("LPT1", "lp:capture");

  std::string body;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) body.push_back(static_cast<char>(b));
  const std::string title = "VENDOR LIST\n\r";
  const std::string banner = "\r\n*** REPORT CANCELLED ***\r\n\x0C";
  report(title, body, banner);
  ASSERT_TRUE(cups.waitFor(1)) << cups.errors();
  // A second run is a second job.
  report("SECOND\r\n",
         "\x1B"
         "E",
         "");
  ASSERT_TRUE(cups.waitFor(2)) << cups.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto jobs = cups.captured();
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_TRUE(slurp(jobs[0]) == title + body + banner) << "the first job differs";
  EXPECT_EQ(slurp(jobs[1]),
            "SECOND\r\n\x1B"
            "E");
  // Nothing kept: both were handed over.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".JOB");
}

using testing_support::commandOutput;

TEST_F(CupsPort, APdfPortSendsTheRunAsOnePdfJobWithItsCopies) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the private print scheduler needs root (it runs its jobs as lp)";
  ASSERT_TRUE(onPath("cupsd") && onPath("lp") && onPath("lpadmin") && onPath("pdftotext"))
      << "cupsd, lp, lpadmin and pdftotext are needed: run scripts/install-deps.sh";
  Scheduler cups;
  ASSERT_TRUE(cups.start()) << cups.errors();
  setting("LPT1", "pdf:capture");

  // Two pages (a form feed between), three copies: one job.
  vend::setJobCopies(3);
  report("   VENDOR LIST\n\r", "\r ACME SUPPLY   (555) 123-4567\r\n\r\f\r PAGE TWO\r\n", "");
  ASSERT_TRUE(cups.waitFor(1)) << cups.errors();
  report("SECOND RUN\r\n", "", "");
  ASSERT_TRUE(cups.waitFor(2)) << cups.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto jobs = cups.captured();
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_EQ(slurp(jobs[0]).substr(0, 5), "%PDF-");
  const std::string text = commandOutput("pdftotext -layout '" + jobs[0].string() + "' -");
  EXPECT_NE(text.find("VENDOR LIST"), std::string::npos) << text;
  EXPECT_NE(text.find("ACME SUPPLY   (555) 123-4567"), std::string::npos) << text;
  EXPECT_NE(text.find("\f"), std::string::npos) << "two pages";
  EXPECT_NE(text.find("PAGE TWO"), std::string::npos) << text;
  EXPECT_EQ(slurp(jobs[0].string() + ".copies"), "3\n");
  // The copies were the run's: the next run is one copy.
  EXPECT_EQ(slurp(jobs[1].string() + ".copies"), "1\n");
  EXPECT_NE(commandOutput("pdftotext '" + jobs[1].string() + "' -").find("SECOND RUN"),
            std::string::npos);
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_NE(e.path().extension(), ".JOB");
    EXPECT_NE(e.path().extension(), ".PDF");
  }

  // A queue the scheduler does not have: the PDF is kept, and the box says where.
  setting("LPT1", "pdf:nosuchqueue");
  {
    auto out = vend::openReportOutput("LPT1", false);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("LOST RUN\r\n"));
    ASSERT_TRUE(out->close());
  }
  EXPECT_THROW(vend::endReportRun(), rt::ScriptEnded);  // the keys end at the box
  std::string shown;
  for (int r = 1; r <= 25; ++r) shown += backend.shown().text(r, 1, 80);
  EXPECT_NE(shown.find(". Kept in LPT1-"), std::string::npos) << shown;
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".PDF") {
      ++kept;
      EXPECT_NE(commandOutput("pdftotext '" + e.path().string() + "' -").find("LOST RUN"),
                std::string::npos);
    }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(cups.captured().size(), 2U);
}

TEST_F(CupsPort, APdfQueueThatCannotBeReachedKeepsThePdfAndSaysSo) {
  // No scheduler where the spooler looks: lp fails.
  ::setenv("CUPS_SERVER", (dir / "no-scheduler.sock").c_str(), 1);
  setting("LPT1", "pdf:office");
  for (const auto& [part, append] : {std::pair{"TITLE\r\n", false}, {"BODY\r\n", true}}) {
    auto out = vend::openReportOutput("LPT1", append);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write(part));
    ASSERT_TRUE(out->close());
  }
  // The keys end while the box says where the job is.
  EXPECT_THROW(vend::endReportRun(), rt::ScriptEnded);
  std::string shown;
  for (int r = 1; r <= 25; ++r) shown += backend.shown().text(r, 1, 80);
  EXPECT_NE(shown.find(". Kept in LPT1-"), std::string::npos) << shown;
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_NE(e.path().extension(), ".JOB");
    if (e.path().extension() == ".PDF") {
      ++kept;
      EXPECT_EQ(slurp(e.path()).substr(0, 5), "%PDF-");
    }
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
