#include "output/port.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "data/chkerr.h"
#include "data/settings.h"
#include "frame/messages.h"
#include "output/diskname.h"
#include "output/document.h"
#include "output/pdf.h"
#include "runtime/base/dospath.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

extern char** environ;

namespace vend {
namespace {

int errorOf(int e) { return outputError(e); }

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      rt::setError(errorOf(errno));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A file or a device written with plain writes; a terminal device is in raw mode while it
// is open (its own settings come back on close).
class FileOutput final : public ReportOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) {
    termios t{};
    if (::isatty(fd_) && ::tcgetattr(fd_, &t) == 0) {
      saved_ = t;
      raw_ = true;
      ::cfmakeraw(&t);
      ::tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~FileOutput() override { close(); }
  bool write(std::string_view bytes) override { return writeAll(fd_, bytes); }
  bool close() override {
    if (fd_ < 0) return true;
    if (raw_) ::tcsetattr(fd_, TCSADRAIN, &saved_);
    const int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) {
      rt::setError(errorOf(errno));
      return false;
    }
    return true;
  }

 private:
  int fd_;
  bool raw_ = false;
  termios saved_{};
};

// The job of a run on a port that takes whole jobs (or one that could not be reached),
// spooled in a file of the current directory until the run ends. When not even that file
// can be made, the job is lost: fd is -1 and `lost` says why, and the end of the run says
// that the report was not printed.
struct Spool {
  std::string port;
  PortTarget target;
  int fd = -1;
  std::string path;
  std::string unreachable;  // why the port could not be opened (the job is only kept)
  std::string lost;         // why the job file could not be made (or written)
  int lostError = 0;        // the error code for it
  // Set when a write into the job file failed (a full disk): the job is not whole.
  std::shared_ptr<int> writeError = std::make_shared<int>(0);
  std::string pdf;  // the output the run is drawn as a PDF for, or empty
};

int jobCopies_ = 1;

std::map<std::string, Spool>& spools() {
  static std::map<std::string, Spool> s;
  return s;
}

// Writes into the run's spool; closing an output leaves the spool open for the rest of
// the run.
class SpoolOutput final : public ReportOutput {
 public:
  explicit SpoolOutput(const Spool& s)
      : fd_(s.fd), writeError_(s.writeError), pages_(!s.pdf.empty()) {}
  bool write(std::string_view bytes) override {
    if (*writeError_ != 0) return false;
    if (writeAll(fd_, bytes)) return true;
    *writeError_ = errno != 0 ? errno : EIO;
    return false;
  }
  bool close() override { return true; }
  // The PDF's pages are the report's.
  std::string_view pageMark() const override { return pages_ ? "\f" : ""; }

 private:
  int fd_;
  std::shared_ptr<int> writeError_;
  bool pages_;
};

// The output of a job that is lost: the end of the run says so, once.
class LostOutput final : public ReportOutput {
 public:
  bool write(std::string_view) override { return true; }
  bool close() override { return true; }
};

// The run's spool for a port, or for a disk file drawn as a PDF (under a key of its own,
// `pdf` naming the output), made at its first open.
Spool& spoolFor(const std::string& port, const PortTarget& target, std::string unreachable,
                const std::string& key = "", const std::string& pdf = "") {
  const std::string k = key.empty() ? port : key;
  auto it = spools().find(k);
  if (it != spools().end()) return it->second;
  std::string name = port + "-XXXXXX.JOB";
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  Spool s{port,
          target,
          fd,
          fd >= 0 ? name : std::string(),
          std::move(unreachable),
          "",
          0,
          std::make_shared<int>(0),
          pdf};
  if (fd < 0) {
    s.lost = "no job file (" + std::string(std::strerror(errno)) + ")";
    s.lostError = errorOf(errno);
  }
  return spools().emplace(k, std::move(s)).first->second;
}

// The output of the run's job for a port: its spool, or nothing when the job is lost.
std::unique_ptr<ReportOutput> spoolOutput(const std::string& port, const PortTarget& target,
                                          std::string unreachable, const std::string& key = "",
                                          const std::string& pdf = "") {
  const Spool& s = spoolFor(port, target, std::move(unreachable), key, pdf);
  if (s.fd < 0) return std::make_unique<LostOutput>();
  return std::make_unique<SpoolOutput>(s);
}

// The spooled run drawn as a PDF into its document (a disk file or a pdf: queue), not yet
// committed; nullptr when the document could not be made (its message has been shown).
std::unique_ptr<DocumentJob> drawPdf(const Spool& s) {
  auto job = DocumentJob::open(s.pdf);
  if (!job) return job;
  TextPdf pdf(paperSize(PAPER()), [&](std::string_view bytes) { return job->write(bytes); });
  if (::lseek(s.fd, 0, SEEK_SET) != 0) job->fail();
  std::string block(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(s.fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rt::setError(errorOf(errno));
      job->fail();
    }
    if (n <= 0) break;
    pdf.write(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  if (!pdf.finish()) job->fail();
  return job;
}

// Why a path could not be opened: the path and the system's reason.
std::string cannotOpen(const std::string& path, int e) {
  if (e == ELOOP) return path + ": a symbolic link, not followed";
  return path + ": " + std::strerror(e);
}

// A message for the message line: a path in it is cut from the left to make it fit, or
// down to its file name when that is not enough.
std::string fitted(const std::string& text, std::size_t width = 80) {
  if (text.size() <= width) return text;
  // The longest run without blanks that holds a slash is the path.
  std::size_t best = 0, bestAt = std::string::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    const std::string_view word(text.data() + i, end - i);
    if (word.find('/') != std::string_view::npos && word.size() > best) {
      best = word.size();
      bestAt = i;
    }
    i = end + 1;
  }
  if (bestAt == std::string::npos) return text.substr(0, width);
  const std::size_t over = text.size() - width;
  if (best > over + 3) return text.substr(0, bestAt) + "..." + text.substr(bestAt + over + 3);
  const std::string path = text.substr(bestAt, best);
  const std::string file = path.substr(path.find_last_of('/', path.size() - 2) + 1);
  return (text.substr(0, bestAt) + file + text.substr(bestAt + best)).substr(0, width);
}

// How long a port's command or the spooler may take before the message line says that
// the program waits for it, and how long a stopped one has to end before it is killed.
constexpr auto kSayWaiting = std::chrono::milliseconds(300);
constexpr auto kEndGrace = std::chrono::milliseconds(1000);
constexpr auto kPoll = std::chrono::milliseconds(20);

bool stopKey(rt::KeyCode k) { return k == rt::key::Esc || k == EXIT_KEY; }

// Ends a command that is no longer waited for: its process group is asked to end, and
// killed when it does not within the grace time.
void endCommand(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + kEndGrace;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      ::kill(-pid, SIGKILL);  // what the command started and left behind
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Runs argv with the job on its standard input and nothing on the terminal, in a process
// group of its own. While it runs the keyboard is watched: after a moment the message line
// says what the program waits for, and Esc offers to stop waiting (the command is then
// ended). The reason it failed, or empty when it succeeded.
std::string runWithJob(const std::string& port, const std::string& label,
                       const std::vector<std::string>& argv, int job, const std::string& kept) {
  if (::lseek(job, 0, SEEK_SET) != 0) return std::strerror(errno);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, job, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return label + ": " + std::strerror(rc);
  rt::Ui& ui = rt::ui();
  const auto started = std::chrono::steady_clock::now();
  bool said = false;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return std::strerror(errno);
    if (!said && std::chrono::steady_clock::now() - started >= kSayWaiting) {
      SETMESSAGE_(fitted("Waiting for " + port + " (" + label + ")...  <Esc> to stop waiting"));
      ui.present();
      said = true;
    }
    // Once the wait is said, Esc is taken (only Esc: other keys typed meanwhile are for
    // what follows).
    if (said && stopKey(ui.keyboard())) {
      ui.ask();
      const std::string answer = PAUSEYN_(
          fitted("Stop waiting for " + port + "? The report is kept in " + kept + ".", 78));
      if (answer == "Y") {
        endCommand(pid);
        if (said) SETMESSAGE_("");
        return "you stopped waiting for the " + label;
      }
      said = false;  // the question covered the message line
      continue;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (said) {
    SETMESSAGE_("");
    ui.present();
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 127) return label + " not found";
    return label + " failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return label + " ended by signal " + std::to_string(WTERMSIG(status));
}

// Hands a spooled job to its queue or command. The reason it could not be, or empty.
std::string handOver(const Spool& s) {
  if (!s.unreachable.empty()) return s.unreachable;
  if (s.target.kind == PortTarget::Kind::Queue) {
    std::vector<std::string> argv = {"lp", "-s", "-o", "raw"};
    if (!s.target.value.empty()) argv.push_back("-d" + s.target.value);
    return runWithJob(s.port, "lp", argv, s.fd, s.path);
  }
  if (s.target.value.empty()) return "no command set";
  return runWithJob(s.port, "command", {"/bin/sh", "-c", s.target.value}, s.fd, s.path);
}

// The files standing for printers that this run holds, by path: an exclusive lock on each,
// taken when the run first opens it and let go when the run ends, so that the runs of two
// stations on one port come out whole, one after the other.
std::map<std::string, int>& heldPorts() {
  static std::map<std::string, int> held;
  return held;
}

void holdPort(const std::string& port, const std::string& path) {
  if (heldPorts().contains(path)) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;  // written to without the lock, as a file system without locks is
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    SETMESSAGE_("Waiting for " + port + ": another station is printing on it");
    rt::ui().present();
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    SETMESSAGE_("");
    rt::ui().present();
  }
  heldPorts().emplace(path, fd);
}

}  // namespace

std::string portOf(std::string_view name) {
  std::string n = rt::text::upper(rt::text::trim(name));
  if (!n.empty() && n.back() == ':') n.pop_back();
  if (n == "PRN" || n == "LPT1" || n == "LPT2" || n == "LPT3") return n;
  return "";
}

bool isPortName(std::string_view name) { return !portOf(name).empty(); }

PortTarget parsePortTarget(std::string_view setting) {
  const std::string_view s = rt::text::trim(setting, " \t");
  if (s.size() >= 3 && rt::text::sameNoCase(s.substr(0, 3), "lp:"))
    return {PortTarget::Kind::Queue, std::string(rt::text::trim(s.substr(3), " \t"))};
  if (s.size() >= 4 && rt::text::sameNoCase(s.substr(0, 4), "pdf:"))
    return {PortTarget::Kind::PdfQueue, std::string(rt::text::trim(s.substr(4), " \t"))};
  if (!s.empty() && s.front() == '|')
    return {PortTarget::Kind::Command, std::string(rt::text::trim(s.substr(1), " \t"))};
  return {PortTarget::Kind::Path, std::string(s)};
}

PortTarget portTarget(std::string_view port) {
  const std::string p = portOf(port);
  if (p == "LPT1") return parsePortTarget(LPT1());
  if (p == "LPT2") return parsePortTarget(LPT2());
  if (p == "LPT3") return parsePortTarget(LPT3());
  return parsePortTarget(PRN());
}

std::string reportOutputPath(std::string_view name) {
  const std::string port = portOf(name);
  if (port.empty()) {
    return reportFileHostPath(name);
  }
  const PortTarget target = portTarget(port);
  return target.kind == PortTarget::Kind::Path ? target.value : std::string();
}

std::unique_ptr<ReportOutput> openReportOutput(std::string_view name, bool append) {
  const std::string port = portOf(name);
  if (port.empty() && outputForm(name) == OutputForm::Pdf) {
    // Drawn as a PDF when the run ends; appending to a PDF is making it anew.
    const std::string trimmed(rt::text::trim(name));
    return spoolOutput("PDF", {}, "", "PDF " + reportFileHostPath(name), trimmed);
  }
  if (port.empty()) {
    // The name is the one the destination dialog allowed (or the run's own screen file);
    // a link put in its place meanwhile is not followed.
    const std::string path = reportFileHostPath(name);
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      rt::setError(errorOf(errno));
      return nullptr;
    }
    return std::make_unique<FileOutput>(fd);
  }

  const PortTarget target = portTarget(port);
  // A job already kept for a port that could not be opened goes on being kept.
  if (auto it = spools().find(port); it != spools().end()) {
    if (it->second.fd < 0) return std::make_unique<LostOutput>();
    return std::make_unique<SpoolOutput>(it->second);
  }
  if (target.kind == PortTarget::Kind::PdfQueue) return spoolOutput(port, target, "", "", port);
  if (target.kind != PortTarget::Kind::Path) return spoolOutput(port, target, "");
  if (target.value.empty()) return spoolOutput(port, target, "nothing is set for the port");
  struct stat st {};
  const bool exists = ::stat(target.value.c_str(), &st) == 0;
  const bool device = exists ? S_ISCHR(st.st_mode) : target.value.starts_with("/dev/");
  if (device) {
    const int fd = ::open(target.value.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return std::make_unique<FileOutput>(fd);
    return spoolOutput(port, target, cannotOpen(target.value, errno));
  }
  // A file stands for a printer, which does not forget the pages before; a link in its
  // place is not followed.
  const int fd = ::open(target.value.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return spoolOutput(port, target, cannotOpen(target.value, errno));
  holdPort(port, target.value);
  return std::make_unique<FileOutput>(fd);
}

void endReportRun() {
  for (const auto& [path, fd] : heldPorts()) ::close(fd);
  heldPorts().clear();
  std::map<std::string, Spool> done;
  done.swap(spools());
  const int copies = jobCopies_;
  jobCopies_ = 1;
  for (auto& [key, s] : done) {
    const std::string& port = s.port;
    if (!s.pdf.empty() && s.fd >= 0 && *s.writeError == 0) {
      auto job = drawPdf(s);
      ::close(s.fd);
      ::unlink(s.path.c_str());
      if (job) job->commit(copies);
      continue;
    }
    if (s.fd >= 0 && *s.writeError != 0) {
      // A job cut short is no job: it is neither handed over nor kept.
      s.lost = s.path + " could not be written (" + std::strerror(*s.writeError) + ")";
      s.lostError = errorOf(*s.writeError);
      ::close(s.fd);
      ::unlink(s.path.c_str());
      s.fd = -1;
    }
    if (s.fd < 0 && !s.pdf.empty() && !isPortName(s.pdf)) {
      // A PDF disk file: nothing is put in its place.
      PAUSEMSG_(
          fitted(s.pdf + " not written: " + (s.lostError ? rt::errorText(s.lostError) : s.lost)));
      continue;
    }
    if (s.fd < 0) {
      // Written nowhere: said on the message line and in the error log.
      const std::string why = s.unreachable.empty() ? s.lost : s.unreachable + "; " + s.lost;
      CHKERRSAVE_("PRINT/" + port, s.lostError, port + " not printed: " + why);
      rt::clearError();
      PAUSEMSG_(fitted(port + " NOT printed: " + why));
      continue;
    }
    struct stat st {};
    const bool empty = ::fstat(s.fd, &st) == 0 && st.st_size == 0 && s.unreachable.empty();
    const std::string failed = empty ? std::string() : handOver(s);
    ::close(s.fd);
    if (failed.empty()) {
      ::unlink(s.path.c_str());
      continue;
    }
    PAUSEMSG_(fitted(port + ": " + failed + ". Kept in " + s.path));
  }
}

void setJobCopies(int copies) { jobCopies_ = std::max(copies, 1); }
int jobCopies() { return jobCopies_; }

std::string sendPdfToQueue(const std::string& port, const std::string& queue, int fd, int copies,
                           const std::string& kept) {
  std::vector<std::string> argv = {"lp", "-s"};
  if (!queue.empty()) argv.push_back("-d" + queue);
  if (copies > 1) argv.push_back("-n" + std::to_string(copies));
  return runWithJob(port, "lp", argv, fd, kept);
}

int outputError(int e) {
  switch (e) {
    case ENOENT: return rt::err::FileNotFound;
    case ENOTDIR: return rt::err::PathNotFound;
    case EMFILE:
    case ENFILE: return rt::err::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return rt::err::DiskFull;
    default: return rt::err::AccessDenied;
  }
}

}  // namespace vend
