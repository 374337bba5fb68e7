/*
 * Passes file calls on to the real system and counts those that change something, so that a chosen
 * one can fail, write just a part or switch the power off. While tracking is on, it also records
 * file contents and names as last synced, with the changes made since. fsync() settles a file's
 * content and syncDirectory() the names in a folder; they are separate, as on a real disk. Once
 * the power is off, opens, reads and changes fail with EIO until cut() builds a possible state of
 * the disk from the records and clears them.
 */
#include "doubles/faultio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rt::io {
namespace {

// The unit in which a torn write reaches the disk: each sector's part arrives whole or not at all.
constexpr off_t kSector = 512;

// Uses the system calls directly, so this reading is neither counted nor made to fail. A file that
// cannot be opened gives an empty result, the same as an empty file.
std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::vector<std::uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

void writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::size_t done = 0;
  // write() may take fewer bytes than asked, so the loop goes on from `done` until all are written
  // or an error ends it.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Writing past the end fills the gap with zeros, as a file does: 4 bytes at 10 in a content of 6
// give 14 bytes, with 6 to 9 zero.
void place(std::vector<std::uint8_t>& content, off_t at, const std::uint8_t* p, std::size_t n) {
  const auto from = static_cast<std::size_t>(at);
  if (content.size() < from + n) content.resize(from + n, 0);
  std::copy(p, p + n, content.begin() + static_cast<std::ptrdiff_t>(from));
}

}  // namespace

FaultIo::FaultIo() : real_(io::real()) {}
FaultIo::~FaultIo() = default;

// `n` counts from now, not from the start: after 7 changes, 2 means the ninth. Zero disarms the
// fault.
void FaultIo::failAt(std::uint64_t n, int error, bool shortWrite) {
  failAt_ = n == 0 ? 0 : changes_ + n;
  failError_ = error;
  failShort_ = shortWrite;
}

// Unlike failAt(), this goes on failing from that change onwards. An error of 0 disarms it too,
// since counted() uses 0 for success.
void FaultIo::failFrom(std::uint64_t n, int error) {
  failFrom_ = n == 0 || error == 0 ? 0 : changes_ + n;
  failFromError_ = error;
}

void FaultIo::track(bool on) { tracking_ = on; }

void FaultIo::powerOffAt(std::uint64_t n) { offAt_ = n == 0 ? 0 : changes_ + n; }

// Decides the fate of one change before it is made, and returns 0 or a positive errno that the
// callers negate. The order matters: lost power comes before every other fault, and calls made
// after it are not counted.
int FaultIo::counted(bool isWrite, bool& shortNow) {
  shortNow = false;
  if (off_) return EIO;
  ++changes_;
  if (offAt_ != 0 && changes_ >= offAt_) {
    off_ = true;
    return EIO;
  }
  // A short write reports success for the part it wrote, so its error is held back for the next
  // change, of whatever kind, as when a disk fills up midway.
  if (shortPending_ != 0) {
    const int e = shortPending_;
    shortPending_ = 0;
    return e;
  }
  if (failAt_ != 0 && changes_ == failAt_) {
    if (failShort_ && isWrite) {
      shortNow = true;
      shortPending_ = failError_;
      return 0;
    }
    return failError_;
  }
  if (failFrom_ != 0 && changes_ >= failFrom_) return failFromError_;
  return 0;
}

// Device and inode identify a file whatever it is called, so its record survives a rename and is
// shared by its links.
std::optional<FaultIo::Id> FaultIo::idOfPath(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Id{st.st_dev, st.st_ino};
}

std::string FaultIo::folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Finds the record behind a descriptor, or null when the system cannot name the file. The caller
// then makes its change without recording it.
FaultIo::File* FaultIo::fileOfFd(int fd) {
  auto it = fds_.find(fd);
  if (it == fds_.end()) {
    // A file opened before the tracking began: its name from the descriptor.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return nullptr;
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // readlink() adds no closing zero, so the string is built from the returned length.
    if (n <= 0) return nullptr;
    const std::string path(buf, static_cast<std::size_t>(n));
    seeName(path);
    it = fds_.emplace(fd, Id{st.st_dev, st.st_ino}).first;
    fileOf(it->second, path);
  }
  return &fileOf(it->second, "");
}

FaultIo::File& FaultIo::fileOf(const Id& id, const std::string& path) {
  File& f = files_[id];
  if (!path.empty()) f.path = path;
  return f;
}

// Takes the content only on the first change since the last sync; later steps are added to `ops`
// on top of it. pwrite() and ftruncate() call this before the real change, while the old bytes can
// still be read.
void FaultIo::keepSynced(File& f, const std::string& path) {
  if (!f.synced) f.synced = readWhole(path.empty() ? f.path : path);
}

// Notes what a name stood for before its first recorded change. An empty id means that the name
// did not exist, which differs from a name not seen yet.
void FaultIo::seeName(const std::string& path) {
  if (namesSynced_.count(path) != 0) return;
  // Names not changed since the last directory sync are as the disk holds them.
  bool pendingHere = false;
  for (const auto& op : nameOps_) pendingHere = pendingHere || op.path == path;
  if (!pendingHere) namesSynced_[path] = idOfPath(path);
}

// Errors come back as negative errno values. An open counts as a change when it carries O_CREAT,
// even if the file is already there.
int FaultIo::open(const std::string& path, int flags, int mode) {
  const bool creates = (flags & O_CREAT) != 0;
  if (off_) return -EIO;
  if (creates) {
    bool shortNow = false;
    if (const int e = counted(false, shortNow)) return -e;
  }
  std::optional<Id> before;
  // This must be asked before the real open, after which a newly created file can no longer be
  // told from an old one.
  if (tracking_) {
    seeName(path);
    before = idOfPath(path);
  }
  const int fd = real_.open(path, flags, mode);
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    const Id id{st.st_dev, st.st_ino};
    fds_[fd] = id;
    if (tracking_) {
      File& f = fileOf(id, path);
      // Neither part of a new file is on the disk yet: its content counts as empty until fsync(),
      // and its name is pending until the folder is synced.
      if (creates && !before) {
        f.synced = std::vector<std::uint8_t>();
        nameOps_.push_back(NameOp{NameOp::Bind, path, id});
      } else if ((flags & O_TRUNC) != 0) {
        keepSynced(f, path);
        f.ops.push_back(Op{0, {}, true});
      }
    }
  }
  return fd;
}

int FaultIo::close(int fd) {
  // The system may give the same number to another file next, so the old link to a record must go.
  fds_.erase(fd);
  return real_.close(fd);
}

long FaultIo::pread(int fd, void* buf, std::size_t n, off_t at) {
  if (off_) return -EIO;
  return real_.pread(fd, buf, n, at);
}

long FaultIo::pwrite(int fd, const void* buf, std::size_t n, off_t at) {
  bool shortNow = false;
  if (const int e = counted(true, shortNow)) return -e;
  // Halved before the step is recorded, so the record matches what is really written: 100 bytes
  // become 50. A single byte is still written whole.
  if (shortNow && n > 1) n /= 2;
  if (tracking_) {
    if (File* f = fileOfFd(fd)) {
      keepSynced(*f, "");
      const auto* p = static_cast<const std::uint8_t*>(buf);
      f->ops.push_back(Op{at, std::vector<std::uint8_t>(p, p + n), false});
    }
  }
  return real_.pwrite(fd, buf, n, at);
}

int FaultIo::fsync(int fd) {
  bool shortNow = false;
  if (const int e = counted(false, shortNow)) return -e;
  const int rc = real_.fsync(fd);
  // A failed sync settles nothing, so the pending steps stay. After a good one, no saved content
  // means that the disk holds the file as it is now.
  if (rc == 0 && tracking_) {
    if (File* f = fileOfFd(fd)) {
      f->synced.reset();
      f->ops.clear();
    }
  }
  return rc;
}

int FaultIo::ftruncate(int fd, off_t length) {
  bool shortNow = false;
  if (const int e = counted(false, shortNow)) return -e;
  if (tracking_) {
    if (File* f = fileOfFd(fd)) {
      keepSynced(*f, "");
      f->ops.push_back(Op{length, {}, true});
    }
  }
  return real_.ftruncate(fd, length);
}

long FaultIo::size(int fd) {
  if (off_) return -EIO;
  return real_.size(fd);
}

int FaultIo::rename(const std::string& from, const std::string& to) {
  bool shortNow = false;
  if (const int e = counted(false, shortNow)) return -e;
  std::optional<Id> moved, replaced;
  if (tracking_) {
    // Names, ids and contents are all taken before the rename, which changes what both names lead
    // to. The replaced file is kept as well, since a cut may bring it back.
    seeName(from);
    seeName(to);
    moved = idOfPath(from);
    replaced = idOfPath(to);
    if (replaced) keepSynced(fileOf(*replaced, to), to);
    if (moved) keepSynced(fileOf(*moved, from), from);
  }
  const int rc = real_.rename(from, to);
  if (rc == 0 && tracking_ && moved) {
    fileOf(*moved, to);
    // The new name is bound before the old one is dropped. A cut between the two steps leaves the
    // file under both names, not without a name.
    nameOps_.push_back(NameOp{NameOp::Bind, to, *moved});
    nameOps_.push_back(NameOp{NameOp::Drop, from, {}});
  }
  return rc;
}

int FaultIo::link(const std::string& from, const std::string& to) {
  bool shortNow = false;
  if (const int e = counted(false, shortNow)) return -e;
  std::optional<Id> id;
  if (tracking_) {
    seeName(to);
    id = idOfPath(from);
    if (id) keepSynced(fileOf(*id, from), from);
  }
  const int rc = real_.link(from, to);
  if (rc == 0 && tracking_ && id) nameOps_.push_back(NameOp{NameOp::Bind, to, *id});
  return rc;
}

int FaultIo::unlink(const std::string& path) {
  bool shortNow = false;
  if (const int e = counted(false, shortNow)) return -e;
  if (tracking_) {
    seeName(path);
    // The bytes are saved while the name still leads to them, because the removal may not have
    // reached the disk when the power goes.
    if (auto id = idOfPath(path)) keepSynced(fileOf(*id, path), path);
  }
  const int rc = real_.unlink(path);
  if (rc == 0 && tracking_) nameOps_.push_back(NameOp{NameOp::Drop, path, {}});
  return rc;
}

int FaultIo::syncDirectory(const std::string& path) {
  bool shortNow = false;
  if (const int e = counted(false, shortNow)) return -e;
  const int rc = real_.syncDirectory(path);
  if (rc == 0 && tracking_) {
    // `path` is a name inside the folder, not the folder itself. Changes in other folders stay
    // pending, in their order.
    const std::string folder = folderOf(path);
    std::vector<NameOp> rest;
    for (const auto& op : nameOps_) {
      if (folderOf(op.path) != folder) {
        rest.push_back(op);
        continue;
      }
      if (op.kind == NameOp::Bind) namesSynced_[op.path] = op.id;
      else namesSynced_[op.path] = std::nullopt;
    }
    nameOps_.swap(rest);
  }
  return rc;
}

int FaultIo::lock(int fd, int command, struct flock& range) {
  // Locks live in the system, not on the disk: they go on working.
  return real_.lock(fd, command, range);
}

// The same seed and the same recorded steps give the same result, so a failing case can be
// repeated.
void FaultIo::cut(std::uint32_t seed) {
  std::mt19937 rng(seed);
  // The names: as last synced, then the changes after it in order, up to a random point.
  std::map<std::string, std::optional<Id>> names = namesSynced_;
  // Runs from none to all of them: three pending changes give 0 to 3 kept.
  const std::size_t kept = rng() % (nameOps_.size() + 1);
  for (std::size_t i = 0; i < kept; ++i) {
    const NameOp& op = nameOps_[i];
    names[op.path] = op.kind == NameOp::Bind ? std::optional<Id>(op.id) : std::nullopt;
  }
  for (const auto& op : nameOps_) names.emplace(op.path, std::nullopt);  // seen, not kept

  // The content of each file a name keeps: as synced, then each later step kept, dropped
  // or (a write) torn at sector boundaries. A file synced since its last change is as the
  // disk holds it now, under this name or the one it moved to. Everything is read before
  // anything is written.
  std::map<Id, std::vector<std::uint8_t>> content;
  for (const auto& [path, id] : names) {
    // Two names of one file share its content, which is worked out once so that both links get the
    // same bytes.
    if (!id || content.count(*id) != 0) continue;
    auto it = files_.find(*id);
    if (it == files_.end() || !it->second.synced) {
      if (idOfPath(path) == id) continue;  // in place as it is
      if (it != files_.end() && idOfPath(it->second.path) == id)
        content[*id] = readWhole(it->second.path);
      continue;
    }
    std::vector<std::uint8_t> c = *it->second.synced;
    for (const Op& op : it->second.ops) {
      // 0 keeps the step, 1 drops it and 2 tears a write; a change of length cannot be torn and is
      // kept on 2 as well.
      const auto choice = rng() % 3;
      if (op.truncate) {
        if (choice != 1) c.resize(static_cast<std::size_t>(op.at), 0);
        continue;
      }
      if (choice == 1) continue;  // dropped
      if (choice == 0) {
        place(c, op.at, op.bytes.data(), op.bytes.size());
        continue;
      }
      // Torn: each sector's part of the write reaches the disk or not.
      off_t at = op.at;
      std::size_t done = 0;
      while (done < op.bytes.size()) {
        // Ends the piece at the next sector boundary or at the end of the write: 600 bytes at 500
        // split into 12, 512 and 76.
        const off_t end = std::min<off_t>((at / kSector + 1) * kSector,
                                          op.at + static_cast<off_t>(op.bytes.size()));
        const auto n = static_cast<std::size_t>(end - at);
        if (rng() % 2 == 0) place(c, at, op.bytes.data() + done, n);
        done += n;
        at = end;
      }
    }
    content[*id] = std::move(c);
  }
  // Names that are absent in the chosen state are removed, and files with no content worked out
  // are left as they are.
  for (const auto& [path, id] : names) {
    if (!id) ::unlink(path.c_str());
    else if (auto it = content.find(*id); it != content.end()) writeWhole(path, it->second);
  }
  // The state just written is the new starting point, so old records and armed faults must go. The
  // count of changes runs on, which does no harm because faults are set relative to it.
  files_.clear();
  namesSynced_.clear();
  nameOps_.clear();
  off_ = false;
  offAt_ = failAt_ = failFrom_ = 0;
  shortPending_ = 0;
}

}  // namespace rt::io
