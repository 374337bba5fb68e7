/*
 * Turns each request into a one-byte lock record for the current io layer and keeps no state;
 * tryLock reduces take's three answers to a bool.
 */
#include "runtime/files/filelock.h"

#include <fcntl.h>

#include <cerrno>

#include "runtime/files/io.h"

namespace rt::filelock {
namespace {

struct flock range(short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  // The kernel refuses open-file-description lock commands with EINVAL unless this is zero.
  fl.l_pid = 0;
  return fl;
}

short typeOf(Mode mode) { return mode == Mode::Shared ? short{F_RDLCK} : short{F_WRLCK}; }

}  // namespace

bool tryLock(int fd, off_t at, Mode mode) { return take(fd, at, mode) == Took::Yes; }

Took take(int fd, off_t at, Mode mode) {
  struct flock fl = range(typeOf(mode), at);
  const int r = io::current().lock(fd, F_OFD_SETLK, fl);
  if (r == 0) return Took::Yes;
  // Any other error, such as -EBADF, also counts as InTheWay.
  return r == -ENOLCK || r == -EOPNOTSUPP || r == -ENOSYS ? Took::NoLocks : Took::InTheWay;
}

void unlock(int fd, off_t at) {
  struct flock fl = range(F_UNLCK, at);
  (void)io::current().lock(fd, F_OFD_SETLK, fl);
}

bool lockedElsewhere(int fd, off_t at, Mode mode) {
  struct flock fl = range(typeOf(mode), at);
  // The query overwrites fl: F_UNLCK means the lock could be granted. A failed query also gives
  // false.
  return io::current().lock(fd, F_OFD_GETLK, fl) == 0 && fl.l_type != F_UNLCK;
}

}  // namespace rt::filelock
