#include "runtime/files/filelock.h"

#include <fcntl.h>

#include <cerrno>

namespace rt::filelock {
namespace {

struct flock range(short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

short typeOf(Mode mode) { return mode == Mode::Shared ? short{F_RDLCK} : short{F_WRLCK}; }

}  // namespace

bool tryLock(int fd, off_t at, Mode mode) {
  struct flock fl = range(typeOf(mode), at);
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

void unlock(int fd, off_t at) {
  struct flock fl = range(F_UNLCK, at);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

bool lockedElsewhere(int fd, off_t at, Mode mode) {
  struct flock fl = range(typeOf(mode), at);
  for (;;) {
    if (fcntl(fd, F_OFD_GETLK, &fl) == 0) return fl.l_type != F_UNLCK;
    if (errno == EINTR) continue;
    return false;
  }
}

}  // namespace rt::filelock
