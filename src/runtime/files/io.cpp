/*
 * Passes file steps to the system and turns their failures into the run-time's error codes. The
 * helpers work through the installed Io, which starts as the real one, and repeat partial or
 * interrupted transfers until they are complete or fail. Failures travel as negative errno values
 * up to the helpers, which translate them for writes and syncs. The current error code is not set
 * here; that is left to the caller.
 */
#include "runtime/files/io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/files/errors.h"

namespace rt::io {
namespace {

int result(int rc) { return rc < 0 ? -errno : rc; }

class RealIo final : public Io {
 public:
  int open(const std::string& path, int flags, int mode) override {
    for (;;) {
      const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
      if (fd >= 0 || errno != EINTR) return result(fd);
    }
  }
  // Not repeated on EINTR: Linux has already released the descriptor, and a second close could hit
  // one opened since.
  int close(int fd) override { return result(::close(fd)); }
  long pread(int fd, void* buf, std::size_t n, off_t at) override {
    const ssize_t r = ::pread(fd, buf, n, at);
    return r < 0 ? -errno : static_cast<long>(r);
  }
  long pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
    const ssize_t r = ::pwrite(fd, buf, n, at);
    return r < 0 ? -errno : static_cast<long>(r);
  }
  // fdatasync flushes the data and the size needed to read it back, but may leave out the file's
  // times.
  int fsync(int fd) override { return result(::fdatasync(fd)); }
  int ftruncate(int fd, off_t size) override { return result(::ftruncate(fd, size)); }
  long size(int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -errno;
    return static_cast<long>(st.st_size);
  }
  int rename(const std::string& from, const std::string& to) override {
    return result(::rename(from.c_str(), to.c_str()));
  }
  int link(const std::string& from, const std::string& to) override {
    return result(::link(from.c_str(), to.c_str()));
  }
  int unlink(const std::string& path) override { return result(::unlink(path.c_str())); }
  int syncDirectory(const std::string& path) override {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return -errno;
    // The result is taken before the close, which may change errno.
    const int rc = result(::fsync(dfd));
    ::close(dfd);
    return rc;
  }
  int lock(int fd, int command, struct flock& range) override {
    for (;;) {
      if (::fcntl(fd, command, &range) == 0) return 0;
      if (errno != EINTR) return -errno;
    }
  }
};

RealIo gReal;
Io* gCurrent = &gReal;
bool gDurable = true;

}  // namespace

Io& current() { return *gCurrent; }
void install(Io* io) { gCurrent = io != nullptr ? io : &gReal; }
Io& real() { return gReal; }

long readAt(int fd, void* buf, std::size_t n, off_t at) {
  std::size_t got = 0;
  auto* p = static_cast<std::uint8_t*>(buf);
  while (got < n) {
    // Each round asks for the rest: if 100 bytes are wanted and 60 arrive, the next read asks for
    // 40, starting 60 bytes further on.
    const long r = gCurrent->pread(fd, p + got, n - got, at + static_cast<off_t>(got));
    if (r == -EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

int writeAt(int fd, const void* buf, std::size_t n, off_t at) {
  std::size_t done = 0;
  const auto* p = static_cast<const std::uint8_t*>(buf);
  while (done < n) {
    const long r = gCurrent->pwrite(fd, p + done, n - done, at + static_cast<off_t>(done));
    if (r == -EINTR) continue;
    if (r < 0) return writeError(static_cast<int>(-r));
    // A write that moves nothing could repeat forever, so it is reported as a full disk.
    if (r == 0) return err::DiskFull;
    done += static_cast<std::size_t>(r);
  }
  return 0;
}

int sync(int fd) {
  const int r = gCurrent->fsync(fd);
  return r < 0 ? writeError(-r) : 0;
}

int openError(int e) {
  switch (e) {
    case ENOENT: return err::FileNotFound;
    case ENOTDIR: return err::PathNotFound;
    case EMFILE:
    case ENFILE: return err::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT: return err::DiskFull;
    // An errno not named above, such as EACCES or EIO, reads as access denied here, while
    // writeError falls back to a write fault.
    default: return err::AccessDenied;
  }
}

int writeError(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT: return err::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return err::AccessDenied;
    default: return err::WriteFault;
  }
}

void setDurable(bool on) { gDurable = on; }
bool durable() { return gDurable; }
// With durability off this returns 0 without calling fsync, so success then does not mean that the
// data would outlast a power cut.
int syncIfDurable(int fd) { return gDurable ? sync(fd) : 0; }

}  // namespace rt::io
