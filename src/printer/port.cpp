#include "printer/port.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "data/settings.h"
#include "frame/messages.h"
#include "runtime/base/dospath.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

extern char** environ;

namespace vend {
namespace {

int errorOf(int e) {
  switch (e) {
    case ENOENT: return rt::err::FileNotFound;
    case ENOTDIR: return rt::err::PathNotFound;
    case EMFILE:
    case ENFILE: return rt::err::TooManyOpenFiles;
    case ENOSPC: return rt::err::DiskFull;
    default: return rt::err::AccessDenied;
  }
}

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
// spooled in a file of the current directory until the run ends.
struct Spool {
  std::string port;
  PortTarget target;
  int fd = -1;
  std::string path;
  std::string unreachable;  // why the port could not be opened (the job is only kept)
};

std::map<std::string, Spool>& spools() {
  static std::map<std::string, Spool> s;
  return s;
}

// Writes into the run's spool; closing an output leaves the spool open for the rest of
// the run.
class SpoolOutput final : public ReportOutput {
 public:
  explicit SpoolOutput(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override { return writeAll(fd_, bytes); }
  bool close() override { return true; }

 private:
  int fd_;
};

Spool* spoolFor(const std::string& port, const PortTarget& target, std::string unreachable) {
  auto it = spools().find(port);
  if (it != spools().end()) return &it->second;
  std::string name = port + "-XXXXXX.JOB";
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    rt::setError(errorOf(errno));
    return nullptr;
  }
  Spool s{port, target, fd, name, std::move(unreachable)};
  return &spools().emplace(port, std::move(s)).first->second;
}

// Runs argv with the job on its standard input and nothing on the terminal. The reason it
// failed, or empty when it succeeded.
std::string runWithJob(const std::string& label, const std::vector<std::string>& argv, int job) {
  if (::lseek(job, 0, SEEK_SET) != 0) return std::strerror(errno);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, job, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return label + ": " + std::strerror(rc);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::strerror(errno);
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
    return runWithJob("lp", argv, s.fd);
  }
  if (s.target.value.empty()) return "no command set";
  return runWithJob("command", {"/bin/sh", "-c", s.target.value}, s.fd);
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;  // written to without the lock, as a file system without locks is
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    SETMESSAGE_("Waiting for " + port + ": another station is printing on it");
    rt::ui().present();
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    SETMESSAGE_("");
    rt::ui().present();
  }
  heldPorts().emplace(path, fd);
}

// The host path of a disk file for a report; "None" (a printer without a port) is the file
// NONE.
std::string diskPath(std::string_view name) {
  std::string dosName(rt::text::trim(name));
  if (rt::text::sameNoCase(dosName, "None")) dosName = "NONE";
  return rt::hostPath(dosName);
}

}  // namespace

bool reportOutputOpens(std::string_view name) {
  if (isPortName(name)) return true;
  const std::string path = diskPath(name);
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (made >= 0) {
    ::close(made);
    ::unlink(path.c_str());
    return true;
  }
  if (errno == EEXIST) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  rt::setError(errorOf(errno));
  return false;
}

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
    return diskPath(name);
  }
  const PortTarget target = portTarget(port);
  return target.kind == PortTarget::Kind::Path ? target.value : std::string();
}

std::unique_ptr<ReportOutput> openReportOutput(std::string_view name, bool append) {
  const std::string port = portOf(name);
  if (port.empty()) {
    const std::string path = diskPath(name);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      rt::setError(errorOf(errno));
      return nullptr;
    }
    return std::make_unique<FileOutput>(fd);
  }

  const PortTarget target = portTarget(port);
  if (target.kind != PortTarget::Kind::Path) {
    Spool* s = spoolFor(port, target, "");
    if (!s) return nullptr;
    return std::make_unique<SpoolOutput>(s->fd);
  }
  // A job already kept for a device that could not be opened goes on being kept.
  if (auto it = spools().find(port); it != spools().end())
    return std::make_unique<SpoolOutput>(it->second.fd);
  if (target.value.empty()) {
    rt::setError(rt::err::FileNotFound);
    return nullptr;
  }
  struct stat st {};
  const bool exists = ::stat(target.value.c_str(), &st) == 0;
  const bool device = exists ? S_ISCHR(st.st_mode) : target.value.starts_with("/dev/");
  if (device) {
    const int fd = ::open(target.value.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return std::make_unique<FileOutput>(fd);
    Spool* s = spoolFor(port, target, target.value + ": " + std::strerror(errno));
    if (!s) return nullptr;
    return std::make_unique<SpoolOutput>(s->fd);
  }
  // A file stands for a printer, which does not forget the pages before.
  const int fd = ::open(target.value.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    rt::setError(errorOf(errno));
    return nullptr;
  }
  holdPort(port, target.value);
  return std::make_unique<FileOutput>(fd);
}

void endReportRun() {
  for (const auto& [path, fd] : heldPorts()) ::close(fd);
  heldPorts().clear();
  std::map<std::string, Spool> done;
  done.swap(spools());
  for (auto& [port, s] : done) {
    struct stat st {};
    const bool empty = ::fstat(s.fd, &st) == 0 && st.st_size == 0 && s.unreachable.empty();
    const std::string failed = empty ? std::string() : handOver(s);
    ::close(s.fd);
    if (failed.empty()) {
      ::unlink(s.path.c_str());
      continue;
    }
    PAUSEMSG_(port + " not reached, report kept in " + s.path + ": " + failed);
  }
}

}  // namespace vend
