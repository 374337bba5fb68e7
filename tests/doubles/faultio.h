// An Io for tests: it passes every call to the real one, and can make a chosen call fail (an
// errno such as ENOSPC or EIO, or a short write), and can cut the power: from a chosen call
// on nothing reaches the disk, and cut() then leaves on disk what a machine that lost power
// there could hold: for each file the writes since its last sync kept, dropped or torn at
// 512-byte sectors, at random, and the names made or changed since the last sync of their
// directory kept in order up to a random point.
//
// The calls counted are the ones that change files: writes, syncs, truncations, renames,
// links, unlinks, directory syncs and opens that may create.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/files/io.h"

namespace rt::io {

class FaultIo final : public Io {
 public:
  FaultIo();
  ~FaultIo() override;

  // Counted calls so far.
  std::uint64_t changes() const { return changes_; }
  // The n-th counted call from now (1: the next) fails with `error`; a write asked to be
  // short writes the first half of its bytes and the call after it fails with `error`.
  void failAt(std::uint64_t n, int error, bool shortWrite = false);
  // Every counted call from the n-th from now on fails with `error` (0: none fails).
  void failFrom(std::uint64_t n, int error);
  // Keeps what the power cut needs (the files' content as last synced); off, nothing is kept.
  void track(bool on);
  // The power goes at the n-th counted call from now: it and every call after it fail
  // with EIO, reads included (locks go on working).
  void powerOffAt(std::uint64_t n);
  bool powerIsOff() const { return off_; }
  // Writes to disk what the cut leaves (see above), chosen at random from `seed`, and
  // forgets everything it tracked; calls go through again afterwards. Close every file
  // before.
  void cut(std::uint32_t seed);

  int open(const std::string& path, int flags, int mode) override;
  int close(int fd) override;
  long pread(int fd, void* buf, std::size_t n, off_t at) override;
  long pwrite(int fd, const void* buf, std::size_t n, off_t at) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  long size(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int link(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int syncDirectory(const std::string& path) override;
  int lock(int fd, int command, struct flock& range) override;

 private:
  using Id = std::pair<dev_t, ino_t>;
  struct Op {
    off_t at = 0;
    std::vector<std::uint8_t> bytes;  // a write
    bool truncate = false;            // a truncation to `at`
  };
  struct File {
    std::optional<std::vector<std::uint8_t>> synced;  // the content as last synced
    std::vector<Op> ops;                              // what came after
    std::string path;                                 // a name it had last
  };
  struct NameOp {
    enum Kind { Bind, Drop } kind = Bind;  // Bind: path names `id`; Drop: path names nothing
    std::string path;
    Id id{};
  };

  // The failure the next counted call gets, 0 for none.
  int counted(bool isWrite, bool& shortNow);
  File& fileOf(const Id& id, const std::string& path);
  File* fileOfFd(int fd);
  void keepSynced(File& f, const std::string& path);
  void seeName(const std::string& path);
  std::optional<Id> idOfPath(const std::string& path) const;
  static std::string folderOf(const std::string& path);

  Io& real_;
  std::uint64_t changes_ = 0;
  std::uint64_t failAt_ = 0;
  int failError_ = 0;
  bool failShort_ = false;
  int shortPending_ = 0;
  std::uint64_t failFrom_ = 0;
  int failFromError_ = 0;
  std::uint64_t offAt_ = 0;
  bool off_ = false;
  bool tracking_ = false;

  std::map<int, Id> fds_;
  std::map<Id, File> files_;
  std::map<std::string, std::optional<Id>> namesSynced_;  // as the directories last synced
  std::vector<NameOp> nameOps_;                           // what came after
};

}  // namespace rt::io
