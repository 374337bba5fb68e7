// An Io for tests that passes every call to the real one and counts the requests a network
// share would answer one by one: reads, writes, locks and unlocks, size queries, syncs,
// opens and the names made or changed.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/files/io.h"

namespace testing_files {

// Apart from close, each override raises its counter before forwarding, so a call that fails is
// counted too. Arguments and results pass through unchanged. To measure one step, copy counts()
// before it and subtract the copy afterwards.
class CountingIo final : public rt::io::Io {
 public:
  struct Counts {
    std::uint64_t reads = 0, writes = 0, locks = 0, sizes = 0, syncs = 0, opens = 0, names = 0;
    std::uint64_t total() const { return reads + writes + locks + sizes + syncs + opens + names; }
    // The fields are unsigned, so the earlier snapshot must be the right operand: 12 reads less 9
    // gives 3, while the reverse would wrap around. The values are listed by position and must
    // follow the order of the declarations above.
    Counts operator-(const Counts& o) const {
      return {reads - o.reads, writes - o.writes, locks - o.locks, sizes - o.sizes,
              syncs - o.syncs, opens - o.opens,   names - o.names};
    }
    Counts operator+(const Counts& o) const {
      return {reads + o.reads, writes + o.writes, locks + o.locks, sizes + o.sizes,
              syncs + o.syncs, opens + o.opens,   names + o.names};
    }
    // With 3 reads and 1 lock the text starts "4 (3 reads, 0 writes, 1 locks".
    std::string text() const {
      return std::to_string(total()) + " (" + std::to_string(reads) + " reads, " +
             std::to_string(writes) + " writes, " + std::to_string(locks) + " locks, " +
             std::to_string(sizes) + " sizes, " + std::to_string(syncs) + " syncs, " +
             std::to_string(opens) + " opens, " + std::to_string(names) + " names)";
    }
  };

  // Calls go straight to the real Io held in real_, not through the installed one, which would
  // lead back here.
  CountingIo() : real_(rt::io::real()) { rt::io::install(this); }
  ~CountingIo() override { rt::io::install(nullptr); }
  // The object is installed by its address, and a copy's destructor would uninstall the original
  // while it is still in use.
  CountingIo(const CountingIo&) = delete;
  CountingIo& operator=(const CountingIo&) = delete;

  const Counts& counts() const { return counts_; }

  int open(const std::string& path, int flags, int mode) override {
    ++counts_.opens;
    return real_.open(path, flags, mode);
  }
  // Not counted, so total() leaves closes out.
  int close(int fd) override { return real_.close(fd); }
  long pread(int fd, void* buf, std::size_t n, off_t at) override {
    ++counts_.reads;
    return real_.pread(fd, buf, n, at);
  }
  long pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
    ++counts_.writes;
    return real_.pwrite(fd, buf, n, at);
  }
  int fsync(int fd) override {
    ++counts_.syncs;
    return real_.fsync(fd);
  }
  // Changing the length counts as a write.
  int ftruncate(int fd, off_t size) override {
    ++counts_.writes;
    return real_.ftruncate(fd, size);
  }
  long size(int fd) override {
    ++counts_.sizes;
    return real_.size(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    ++counts_.names;
    return real_.rename(from, to);
  }
  int link(const std::string& from, const std::string& to) override {
    ++counts_.names;
    return real_.link(from, to);
  }
  int unlink(const std::string& path) override {
    ++counts_.names;
    return real_.unlink(path);
  }
  int syncDirectory(const std::string& path) override {
    ++counts_.syncs;
    return real_.syncDirectory(path);
  }
  int lock(int fd, int command, struct flock& range) override {
    ++counts_.locks;
    return real_.lock(fd, command, range);
  }

 private:
  rt::io::Io& real_;
  Counts counts_;
};

}  // namespace testing_files
