// sharesim: a file share on this machine, for the tests and the benchmarks. It serves a
// backing folder through FUSE as a file server with its client cache off would: every
// request goes to the server (direct I/O, no attribute, entry or page cache), each answered
// after a set delay, and byte-range locks are kept by the server per open (each open of the
// share is an open of the backing file, whose open-file-description locks serve the locks of
// that open only, so two opens never share a lock, as on a share).
//
// It counts the requests by kind, and can be told to fail (EIO) or stall the next requests.
// It takes its orders on a unix socket, out of band, so that asking costs the share nothing:
//
//   sharesim [--delay-ms MS] [--with-parent] --socket PATH BACKING MOUNTPOINT
//                                   serve until unmounted (or, with --with-parent, until the
//                                   program that started it ends, as a test that crashed)
//   sharesim --ctl PATH COMMAND...                              send one order, print reply
//
// Orders (one line each): "stats" (the counts, their total, and the file handles open),
// "reset", "delay MS", "fail N [KIND|any [ERRNO [SKIP]]]" (EIO unless ERRNO says ENOLCK,
// ENOSPC or EACCES; after SKIP such requests went through), "stall N MS [KIND]",
// "down" (every request fails until "up"), "up", "clear" (no failing or stalling left).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sharesim_kinds.h"

namespace {

using sharesim::Kind;
using sharesim::kindName;
using sharesim::kKindCount;

struct State {
  std::string backing;
  std::atomic<long long> delayUs{0};
  std::array<std::atomic<long long>, kKindCount> counts{};
  std::atomic<long long> handles{0};  // open file handles (a close's release comes after it)
  std::mutex mutex;                   // guards the orders below
  long failLeft = 0;
  int failKind = -1;  // -1: any kind
  int failErrno = EIO;
  long failSkip = 0;  // matching requests let through before the failing ones
  long stallLeft = 0;
  long long stallUs = 0;
  int stallKind = -1;
  bool down = false;
};

State state;

// The flush of a close asks the lock service to drop the locks of the closing handle; the
// locks of an open belong to the open as a whole (its last close drops them), so that call
// is no request of the client's own and is neither counted nor carried out.
thread_local bool inFlush = false;

bool matches(int want, Kind k) { return want < 0 || want == static_cast<int>(k); }

// One request of kind k reaches the server: count it, wait the delay (and a stall when one is
// ordered), and say whether it fails.
int request(Kind k) {
  state.counts[static_cast<std::size_t>(k)].fetch_add(1);
  long long extra = 0;
  bool fail = false;
  int failWith = EIO;
  {
    std::lock_guard<std::mutex> g(state.mutex);
    if (state.stallLeft > 0 && matches(state.stallKind, k)) {
      --state.stallLeft;
      extra = state.stallUs;
    }
    if (state.down) {
      fail = true;
    } else if (state.failLeft > 0 && matches(state.failKind, k)) {
      if (state.failSkip > 0) {
        --state.failSkip;
      } else {
        --state.failLeft;
        fail = true;
        failWith = state.failErrno;
      }
    }
  }
  const long long us = state.delayUs.load() + extra;
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
  return fail ? -failWith : 0;
}

std::string real(const char* path) { return state.backing + path; }

int fdOf(const fuse_file_info* fi) { return static_cast<int>(fi->fh); }

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (int e = request(Kind::Getattr)) return e;
  const int r = fi != nullptr ? ::fstat(fdOf(fi), st) : ::lstat(real(path).c_str(), st);
  return r == 0 ? 0 : -errno;
}

int opReadlink(const char* path, char* buf, size_t size) {
  if (int e = request(Kind::Getattr)) return e;
  const ssize_t n = ::readlink(real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int opMkdir(const char* path, mode_t mode) {
  if (int e = request(Kind::Mkdir)) return e;
  return ::mkdir(real(path).c_str(), mode) == 0 ? 0 : -errno;
}

int opUnlink(const char* path) {
  if (int e = request(Kind::Unlink)) return e;
  return ::unlink(real(path).c_str()) == 0 ? 0 : -errno;
}

int opRmdir(const char* path) {
  if (int e = request(Kind::Unlink)) return e;
  return ::rmdir(real(path).c_str()) == 0 ? 0 : -errno;
}

int opRename(const char* from, const char* to, unsigned int flags) {
  if (int e = request(Kind::Rename)) return e;
  if (flags != 0) return -EINVAL;
  return ::rename(real(from).c_str(), real(to).c_str()) == 0 ? 0 : -errno;
}

int opLink(const char* from, const char* to) {
  if (int e = request(Kind::Create)) return e;
  return ::link(real(from).c_str(), real(to).c_str()) == 0 ? 0 : -errno;
}

int opChmod(const char* path, mode_t mode, fuse_file_info* fi) {
  if (int e = request(Kind::Setattr)) return e;
  const int r = fi != nullptr ? ::fchmod(fdOf(fi), mode) : ::chmod(real(path).c_str(), mode);
  return r == 0 ? 0 : -errno;
}

int opChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (int e = request(Kind::Setattr)) return e;
  const int r =
      fi != nullptr ? ::fchown(fdOf(fi), uid, gid) : ::lchown(real(path).c_str(), uid, gid);
  return r == 0 ? 0 : -errno;
}

int opTruncate(const char* path, off_t size, fuse_file_info* fi) {
  if (int e = request(Kind::Setattr)) return e;
  const int r = fi != nullptr ? ::ftruncate(fdOf(fi), size) : ::truncate(real(path).c_str(), size);
  return r == 0 ? 0 : -errno;
}

int opUtimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
  if (int e = request(Kind::Setattr)) return e;
  const int r = fi != nullptr ? ::futimens(fdOf(fi), tv)
                              : ::utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW);
  return r == 0 ? 0 : -errno;
}

// Every open of the share is an open of the backing file of its own: the handle's locks are
// that open's, and nothing is cached on the way.
int opOpen(const char* path, fuse_file_info* fi) {
  if (int e = request(Kind::Open)) return e;
  const int fd = ::open(real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  fi->direct_io = 1;
  fi->keep_cache = 0;
  state.handles.fetch_add(1);
  return 0;
}

int opCreate(const char* path, mode_t mode, fuse_file_info* fi) {
  if (int e = request(Kind::Create)) return e;
  const int fd = ::open(real(path).c_str(), fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  fi->direct_io = 1;
  fi->keep_cache = 0;
  state.handles.fetch_add(1);
  return 0;
}

int opRead(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  if (int e = request(Kind::Read)) return e;
  const ssize_t n = ::pread(fdOf(fi), buf, size, off);
  return n < 0 ? -errno : static_cast<int>(n);
}

int opWrite(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  if (int e = request(Kind::Write)) return e;
  const ssize_t n = ::pwrite(fdOf(fi), buf, size, off);
  return n < 0 ? -errno : static_cast<int>(n);
}

int opStatfs(const char*, struct statvfs* st) {
  if (int e = request(Kind::Statfs)) return e;
  return ::statvfs(state.backing.c_str(), st) == 0 ? 0 : -errno;
}

int opFlush(const char*, fuse_file_info*) {
  inFlush = true;
  return request(Kind::Flush);
}

int opRelease(const char*, fuse_file_info* fi) {
  (void)request(Kind::Release);  // a close cannot fail: the handle goes either way
  ::close(fdOf(fi));
  state.handles.fetch_sub(1);
  return 0;
}

int opFsync(const char*, int datasync, fuse_file_info* fi) {
  if (int e = request(Kind::Fsync)) return e;
  const int r = datasync != 0 ? ::fdatasync(fdOf(fi)) : ::fsync(fdOf(fi));
  return r == 0 ? 0 : -errno;
}

int opOpendir(const char* path, fuse_file_info* fi) {
  if (int e = request(Kind::Readdir)) return e;
  DIR* d = ::opendir(real(path).c_str());
  if (d == nullptr) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(d);
  return 0;
}

int opReaddir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
  if (int e = request(Kind::Readdir)) return e;
  DIR* d = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(d);
  while (dirent* de = ::readdir(d)) {
    struct stat st {};
    st.st_ino = de->d_ino;
    st.st_mode = static_cast<mode_t>(de->d_type) << 12;
    if (fill(buf, de->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int opReleasedir(const char*, fuse_file_info* fi) {
  (void)request(Kind::Release);
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int opFsyncdir(const char*, int, fuse_file_info*) { return request(Kind::Fsync); }

int opAccess(const char* path, int mask) {
  if (int e = request(Kind::Getattr)) return e;
  return ::access(real(path).c_str(), mask) == 0 ? 0 : -errno;
}

// Byte-range locks, kept by the backing open of the handle as open-file-description locks.
int opLock(const char*, fuse_file_info* fi, int cmd, struct flock* lock) {
  if (inFlush) {
    inFlush = false;
    if (cmd == F_SETLK && lock->l_type == F_UNLCK) return 0;
  }
  if (int e = request(Kind::Lock)) return e;
  int ofd = F_OFD_GETLK;
  if (cmd == F_SETLK) ofd = F_OFD_SETLK;
  if (cmd == F_SETLKW) ofd = F_OFD_SETLKW;
  lock->l_pid = 0;
  if (::fcntl(fdOf(fi), ofd, lock) != 0) return -errno;
  if (ofd == F_OFD_GETLK && lock->l_type != F_UNLCK) lock->l_pid = 0;
  return 0;
}

int opFlock(const char*, fuse_file_info* fi, int op) {
  if (int e = request(Kind::Lock)) return e;
  return ::flock(fdOf(fi), op) == 0 ? 0 : -errno;
}

int opFallocate(const char*, int mode, off_t off, off_t len, fuse_file_info* fi) {
  if (int e = request(Kind::Write)) return e;
  return ::fallocate(fdOf(fi), mode, off, len) == 0 ? 0 : -errno;
}

void* opInit(fuse_conn_info* conn, fuse_config* cfg) {
  // Nothing kept on the client: every look-up, attribute, read and write is a request.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->hard_remove = 1;  // a removed open file is gone, as on a share
  cfg->nullpath_ok = 1;
  cfg->use_ino = 1;
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_WRITEBACK_CACHE);
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_ASYNC_READ);
  conn->want |= FUSE_CAP_POSIX_LOCKS;
  conn->max_readahead = 0;
  return nullptr;
}

// --- orders on the socket --------------------------------------------------------------

int kindByName(const std::string& name) {
  for (std::size_t i = 0; i < kKindCount; ++i)
    if (name == kindName(static_cast<Kind>(i))) return static_cast<int>(i);
  return -2;
}

std::string obey(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::lock_guard<std::mutex> g(state.mutex);
  if (verb == "stats") {
    std::string out;
    long long total = 0;
    for (std::size_t i = 0; i < kKindCount; ++i) {
      const long long n = state.counts[i].load();
      total += n;
      out += std::string(kindName(static_cast<Kind>(i))) + " " + std::to_string(n) + "\n";
    }
    return out + "total " + std::to_string(total) + "\nhandles " +
           std::to_string(state.handles.load()) + "\n";
  }
  if (verb == "reset") {
    for (auto& c : state.counts) c.store(0);
    return "ok\n";
  }
  if (verb == "delay") {
    double ms = -1;
    in >> ms;
    if (!in || ms < 0) return "error: delay MS\n";
    state.delayUs.store(static_cast<long long>(ms * 1000.0));
    return "ok\n";
  }
  if (verb == "fail" || verb == "stall") {
    long n = -1;
    double ms = 0;
    in >> n;
    if (verb == "stall") in >> ms;
    if (!in || n < 0 || ms < 0) return "error: fail N [KIND [ERRNO]] / stall N MS [KIND]\n";
    std::string kind, error;
    int k = -1;
    if (in >> kind && kind != "any") k = kindByName(kind);
    if (k == -2) return "error: no such kind: " + kind + "\n";
    int e = EIO;
    long skip = 0;
    if (verb == "fail" && in >> error) {
      e = error == "EIO"      ? EIO
          : error == "ENOLCK" ? ENOLCK
          : error == "ENOSPC" ? ENOSPC
          : error == "EACCES" ? EACCES
                              : 0;
      if (e == 0) return "error: no such error: " + error + " (EIO, ENOLCK, ENOSPC, EACCES)\n";
      if (in >> skip && skip < 0) return "error: fail N KIND ERRNO SKIP\n";
    }
    if (verb == "fail") {
      state.failLeft = n;
      state.failKind = k;
      state.failErrno = e;
      state.failSkip = skip;
    } else {
      state.stallLeft = n;
      state.stallUs = static_cast<long long>(ms * 1000.0);
      state.stallKind = k;
    }
    return "ok\n";
  }
  if (verb == "down" || verb == "up") {
    state.down = verb == "down";
    return "ok\n";
  }
  if (verb == "clear") {
    state.failLeft = state.stallLeft = state.failSkip = 0;
    state.down = false;
    return "ok\n";
  }
  return "error: unknown order: " + verb + "\n";
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  return a;
}

// Answers the orders, one per connection, for as long as the share is served.
void serveOrders(int listener) {
  for (;;) {
    const int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::string line;
    char ch;
    while (::read(c, &ch, 1) == 1 && ch != '\n') line += ch;
    const std::string reply = obey(line);
    (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

int sendOrder(const std::string& socketPath, const std::string& order) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = addressOf(socketPath);
  if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "sharesim: no share answers on %s: %s\n", socketPath.c_str(),
                 std::strerror(errno));
    return 2;
  }
  const std::string line = order + "\n";
  (void)!::send(s, line.data(), line.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[512];
  ssize_t n;
  while ((n = ::read(s, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  std::fputs(reply.c_str(), stdout);
  return reply.rfind("error", 0) == 0 ? 1 : 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: sharesim [--delay-ms MS] [--with-parent] --socket PATH BACKING MOUNTPOINT\n"
               "       sharesim --ctl PATH ORDER...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--ctl") {
    std::string order;
    for (std::size_t i = 2; i < args.size(); ++i) order += (i > 2 ? " " : "") + args[i];
    return sendOrder(args[1], order.empty() ? "stats" : order);
  }
  std::string socketPath;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--delay-ms" && i + 1 < args.size()) {
      state.delayUs = static_cast<long long>(std::atof(args[++i].c_str()) * 1000.0);
    } else if (args[i] == "--with-parent") {
      // SIGTERM ends the serving loop, which unmounts.
      const pid_t parent = ::getppid();
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) return 1;
    } else if (args[i] == "--socket" && i + 1 < args.size()) {
      socketPath = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 2 || socketPath.empty()) return usage();
  char* backing = ::realpath(rest[0].c_str(), nullptr);
  if (backing == nullptr) {
    std::fprintf(stderr, "sharesim: no backing folder %s\n", rest[0].c_str());
    return 2;
  }
  state.backing = backing;
  std::free(backing);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un a = addressOf(socketPath);
  ::unlink(socketPath.c_str());
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 16) != 0) {
    std::fprintf(stderr, "sharesim: cannot listen on %s: %s\n", socketPath.c_str(),
                 std::strerror(errno));
    return 2;
  }
  std::thread(serveOrders, listener).detach();

  fuse_operations ops{};
  ops.getattr = opGetattr;
  ops.readlink = opReadlink;
  ops.mkdir = opMkdir;
  ops.unlink = opUnlink;
  ops.rmdir = opRmdir;
  ops.rename = opRename;
  ops.link = opLink;
  ops.chmod = opChmod;
  ops.chown = opChown;
  ops.truncate = opTruncate;
  ops.open = opOpen;
  ops.read = opRead;
  ops.write = opWrite;
  ops.statfs = opStatfs;
  ops.flush = opFlush;
  ops.release = opRelease;
  ops.fsync = opFsync;
  ops.opendir = opOpendir;
  ops.readdir = opReaddir;
  ops.releasedir = opReleasedir;
  ops.fsyncdir = opFsyncdir;
  ops.init = opInit;
  ops.access = opAccess;
  ops.create = opCreate;
  ops.lock = opLock;
  ops.utimens = opUtimens;
  ops.flock = opFlock;
  ops.fallocate = opFallocate;

  // Foreground, many threads (a lock that waits must not hold up the other stations), and
  // unmounted by fusermount3 when this process ends in any way.
  std::vector<std::string> fuseArgs = {"sharesim", "-f", "-o",
                                       "fsname=sharesim,subtype=sharesim,auto_unmount", rest[1]};
  std::vector<char*> fargv;
  for (auto& s : fuseArgs) fargv.push_back(s.data());
  const int rc = fuse_main(static_cast<int>(fargv.size()), fargv.data(), &ops, nullptr);
  ::unlink(socketPath.c_str());
  return rc;
}
