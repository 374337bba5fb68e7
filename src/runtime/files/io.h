// The file steps of the record services: every open, read, write, sync, truncate, rename and
// lock of a data, key or journal file goes through the Io in force. The real one calls the
// system; a test installs one that fails chosen calls or cuts the power (faultio.h).
//
// Calls return what the system calls return, with -errno in place of -1 and errno.
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace rt::io {

class Io {
 public:
  virtual ~Io() = default;
  virtual int open(const std::string& path, int flags, int mode) = 0;  // fd or -errno
  virtual int close(int fd) = 0;
  virtual long pread(int fd, void* buf, std::size_t n, off_t at) = 0;  // count or -errno
  virtual long pwrite(int fd, const void* buf, std::size_t n, off_t at) = 0;
  virtual int fsync(int fd) = 0;
  virtual int ftruncate(int fd, off_t size) = 0;
  virtual long size(int fd) = 0;  // bytes in the file, or -errno
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int link(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  // Makes the names in the directory that holds `path` durable (after a create or rename).
  virtual int syncDirectory(const std::string& path) = 0;
  // fcntl with F_OFD_SETLK or F_OFD_GETLK.
  virtual int lock(int fd, int command, struct flock& range) = 0;
};

// The Io in force: the real one unless a test installed another.
Io& current();
// Installs `io` (nullptr: the real one again). The caller keeps it alive while installed.
void install(Io* io);
Io& real();

// The helpers every file step uses.
// Reads up to n bytes at `at`: the count read (short at the end of the file), -1 on an error.
long readAt(int fd, void* buf, std::size_t n, off_t at);
// Writes n bytes at `at` whole: 0, or the error code (55 disk full, 29 write fault).
int writeAt(int fd, const void* buf, std::size_t n, off_t at);
// Makes what was written durable: 0 or the error code.
int sync(int fd);
// The error code of a failed open, from its errno.
int openError(int e);
// The error code of a failed write, truncate or sync.
int writeError(int e);

// Whether completed changes are made durable (fsync) before they are reported: on unless a
// program asks otherwise for bulk work that can be redone.
void setDurable(bool on);
bool durable();
// sync() when changes are durable, else 0.
int syncIfDurable(int fd);

}  // namespace rt::io
