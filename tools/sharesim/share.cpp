/*
 * Starts the simulator as a child process, steers it with one-line text orders over a unix socket,
 * and takes the mount and its temporary folder down again. mount() comes first, since it sets the
 * paths and the process id the rest relies on; until then order() answers with an error. Counters,
 * failures and delays live in the simulator, so the controls only word an order and the queries
 * parse the "stats" reply. unmount() also cleans up after a mount() that failed halfway.
 */
#include "share.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace sharesim {

namespace fs = std::filesystem;

long long Counts::total() const {
  long long t = 0;
  for (long long v : n) t += v;
  return t;
}

std::string Counts::text() const {
  std::string out = std::to_string(total());
  std::string parts;
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (n[i] == 0) continue;
    parts +=
        (parts.empty() ? "" : ", ") + std::to_string(n[i]) + " " + kindName(static_cast<Kind>(i));
  }
  return parts.empty() ? out : out + " (" + parts + ")";
}

// Gives the requests between two snapshots, later minus earlier; a reset() between them can make
// entries negative.
Counts Counts::operator-(const Counts& o) const {
  Counts d;
  for (std::size_t i = 0; i < kKindCount; ++i) d.n[i] = n[i] - o.n[i];
  return d;
}

// The path is fixed at compile time; without the macro it is empty and mount() refuses.
std::string Share::program() {
#ifdef SHARESIM_PROGRAM
  return SHARESIM_PROGRAM;
#else
  return {};
#endif
}

namespace {

// Runs a program to its end with its output thrown away; its exit code (-1 when it did not
// start or ended by a signal).
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // The spawnp form searches PATH, which lets unmount() name its tools without a folder.
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A mounted folder lies on another device than its parent. On a live share the first stat is
// itself a getattr request: it is counted, delayed, and fails while the share is down, which then
// reads as "not mounted".
bool isMountPoint(const std::string& path) {
  struct stat here {
  }, above{};
  if (::stat(path.c_str(), &here) != 0) return false;
  if (::stat((path + "/..").c_str(), &above) != 0) return false;
  return here.st_dev != above.st_dev;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string t = s.str();
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

}  // namespace

Share::~Share() { unmount(); }

bool Share::mount(double delayMs, std::string* why) {
  // Stores the reason, then undoes whatever was set up so far; unmount() skips the steps whose
  // process or folder does not exist yet.
  auto refuse = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    unmount();
    return false;
  };
  const std::string prog = program();
  if (prog.empty() || ::access(prog.c_str(), X_OK) != 0)
    return refuse("the share simulator was not built (libfuse3 missing when cmake ran)");
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return refuse(std::string("FUSE cannot mount here: /dev/fuse: ") + std::strerror(errno));

  std::string templ = (fs::temp_directory_path() / "sharesim.XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return refuse("no temporary folder for the share");
  // Set only once the folder exists, because unmount() deletes whatever base_ names.
  base_ = templ;
  backing_ = base_ + "/server";
  mountPoint_ = base_ + "/share";
  socket_ = base_ + "/orders";
  fs::create_directory(backing_);
  fs::create_directory(mountPoint_);
  const std::string log = base_ + "/sharesim.log";

  char delay[32];
  std::snprintf(delay, sizeof delay, "%g", delayMs);
  std::vector<std::string> argv = {prog,       "--delay-ms", delay,    "--with-parent",
                                   "--socket", socket_,      backing_, mountPoint_};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of 1, as the actions run in order; stderr then lands in the log that
  // the refusals below quote.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    // A failed spawn leaves no child, so unmount() must find nothing to wait for or signal.
    pid_ = -1;
    return refuse("cannot start " + prog + ": " + std::strerror(rc));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // An exit this early means the mount failed. The child is reaped here, so its id is dropped
    // before refuse() runs.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return refuse("FUSE cannot mount here: " + slurp(log));
    }
    // Ready means both mounted and answering orders. The reply lists the kinds in enum order, so
    // the test relies on getattr being the first; error replies start with "error". The probes
    // were counted as requests, hence the reset.
    if (isMountPoint(mountPoint_) && order("stats").rfind("getattr", 0) == 0) {
      reset();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return refuse("FUSE cannot mount here: the share did not come up within 15 s: " + slurp(log));
}

void Share::unmount() {
  if (pid_ > 0) {
    // Comes before the mount check, whose stat would fail on a share that is down and so skip the
    // unmounting.
    order("clear");
    order("delay 0");
    if (isMountPoint(mountPoint_) && run({"fusermount3", "-u", mountPoint_}) != 0 &&
        run({"umount", "-l", mountPoint_}) != 0)
      (void)run({"fusermount3", "-u", "-z", mountPoint_});
    // The simulator ends once unmounted; when it does not, it is ended (and its
    // auto_unmount takes what is left of the mount with it).
    int status = 0;
    bool ended = false;
    // Polls for about 5 s (500 times 10 ms) rather than blocking on a process that may not end;
    // after SIGTERM it gets about 3 s more, then SIGKILL.
    for (int i = 0; i < 500 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 300 && !ended; ++i) {
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    pid_ = -1;
  }
  if (!base_.empty()) {
    // While still mounted, a recursive delete would go through the share, so the folder is left in
    // place.
    if (!isMountPoint(mountPoint_)) {
      std::error_code ec;
      fs::remove_all(base_, ec);
    }
    base_.clear();
  }
}

std::string Share::order(const std::string& line) const {
  if (socket_.empty()) return "error: no share\n";
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "error: no socket\n";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_.c_str());
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return "error: the share does not answer\n";
  }
  // The newline ends the order for the simulator, which reads up to it. MSG_NOSIGNAL turns a
  // closed connection into an error instead of a SIGPIPE.
  const std::string out = line + "\n";
  (void)!::send(s, out.data(), out.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[512];
  ssize_t n;
  while ((n = ::read(s, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  return reply;
}

Counts Share::counts() const {
  Counts c;
  std::istringstream in(order("stats"));
  std::string name;
  long long v;
  // Reads pairs such as "read 3"; "total" and "handles" match no kind and are passed over. An
  // error reply has no number in second place, so the loop stops and every count stays 0.
  while (in >> name >> v) {
    for (std::size_t i = 0; i < kKindCount; ++i)
      if (name == kindName(static_cast<Kind>(i))) c.n[i] = v;
  }
  return c;
}

long Share::handles() const {
  const std::string reply = order("stats");
  const auto at = reply.find("handles ");
  // 8 is the length of "handles "; -1 means the share gave no such line.
  return at == std::string::npos ? -1 : std::atol(reply.c_str() + at + 8);
}

bool Share::settle(long n) const {
  for (int i = 0; i < 500; ++i) {
    const long open = handles();
    // An unanswered query (-1) does not pass for zero open handles.
    if (open >= 0 && open <= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Zeroes the counts only; open handles and pending failures or stalls stay.
void Share::reset() const { order("reset"); }

void Share::delay(double ms) const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "delay %g", ms);
  order(buf);
}

void Share::fail(long n, const char* kind, const char* error, long skip) const {
  std::string line = "fail " + std::to_string(n) + " " + (kind != nullptr ? kind : "any");
  // The fields are positional, so a skip needs an error before it: fail(1, "read", nullptr, 2)
  // sends "fail 1 read EIO 2", while fail(3) sends "fail 3 any". A new order replaces the previous
  // one.
  if (error != nullptr || skip > 0) line += std::string(" ") + (error != nullptr ? error : "EIO");
  if (skip > 0) line += " " + std::to_string(skip);
  order(line);
}

void Share::stall(long n, double ms, const char* kind) const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "stall %ld %g", n, ms);
  // stall(2, 50, "lock") sends "stall 2 50 lock"; without a kind the simulator stalls any request.
  // The wait adds to the set delay.
  order(buf + (kind != nullptr ? std::string(" ") + kind : ""));
}

// Pending fail() orders are not used up while the share is down; they resume after up().
void Share::down() const { order("down"); }
void Share::up() const { order("up"); }
void Share::clear() const { order("clear"); }

}  // namespace sharesim
