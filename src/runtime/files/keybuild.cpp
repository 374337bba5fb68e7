// Key files: the build. A key file made anew from its entries in key order, in one pass:
// the leaves written in order, each node above them once its last child is, then the header;
// either beside the old file and renamed over it, or in place under the change mark.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "internal/keypager.h"
#include "internal/keytree.h"
#include "runtime/base/bytes.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "runtime/files/keyfile.h"

namespace rt {

using bytes::put32;
using io::openError;
using io::writeError;
using keys::Header;
using keys::kBlock;
using keys::kLinkMask;
using keys::kMark;
using keys::kMetaOffset;
using keys::kNodeHead;
using keys::shapeUsable;

namespace {

bool entryLess(const KeyEntry& a, const KeyEntry& b) { return compareEntries(a, b) < 0; }

// The entries of a vector in key order, as a source for build.
class VectorEntries final : public SortedEntries {
 public:
  explicit VectorEntries(const std::vector<KeyEntry>& v) : v_(v) {}
  bool next(std::span<const std::uint8_t>& key, std::uint32_t& record) override {
    if (at_ >= v_.size()) return false;
    key = v_[at_].key;
    record = v_[at_++].record;
    return true;
  }

 private:
  const std::vector<KeyEntry>& v_;
  std::size_t at_ = 0;
};

}  // namespace

int KeyFile::build(const std::string& path, const KeySpec& shape,
                   const std::vector<KeyEntry>& sorted) {
  if (!shapeUsable(shape)) return err::InvalidKeyDeclaration;
  for (const auto& e : sorted)
    if (e.key.size() != shape.length) return err::DataFileMismatch;
  const std::vector<KeyEntry>* src = &sorted;
  std::vector<KeyEntry> copy;
  if (!std::is_sorted(sorted.begin(), sorted.end(), entryLess)) {
    copy = sorted;
    std::sort(copy.begin(), copy.end(), entryLess);
    src = &copy;
  }
  VectorEntries entries(*src);
  return build(path, shape, src->size(), entries);
}

int KeyFile::build(const std::string& path, const KeySpec& shape, std::size_t count,
                   SortedEntries& source) {
  return buildFile(path, shape, count, source, false);
}

int KeyFile::rebuildInPlace(const std::string& path, const KeySpec& shape, std::size_t count,
                            SortedEntries& source) {
  return buildFile(path, shape, count, source, true);
}

namespace {

// The shape of the tree that holds a count of entries: nodes per level, leaves first,
// numbered level after level from 1 (node n at block n; the header is block 0).
struct TreeShape {
  std::vector<std::size_t> levels;     // nodes on each level, leaves first
  std::vector<std::size_t> firstNode;  // the number of each level's first node
  std::size_t total = 0;               // nodes in all

  TreeShape(std::size_t count, std::size_t lim) {
    levels.push_back(count == 0 ? 1 : (count + lim - 1) / lim);
    while (levels.back() > 1) levels.push_back((levels.back() + lim - 1) / lim);
    for (std::size_t n : levels) {
      firstNode.push_back(total + 1);
      total += n;
    }
  }
};

// One build: the file opened for it, the leaves written in order through a buffer, a node
// above them written in its place once its last child is (so only one node per level is
// held), then the header, and the file finished. The first failing write's code is kept
// and every write after it skipped.
class TreeWriter {
 public:
  TreeWriter(const std::string& path, const KeySpec& shape, std::size_t count, bool inPlace)
      : path_(path),
        tmp_(path + ".tmp"),
        fs_(io::current()),
        shape_(shape),
        count_(count),
        inPlace_(inPlace),
        lim_(static_cast<std::size_t>(shape.limit())),
        es_(static_cast<std::size_t>(shape.entrySize())),
        len_(shape.length),
        tree_(count, lim_),
        upper_(tree_.levels.size()) {
    put32(marked_, kMark);
  }

  bool fits() const { return tree_.total < kLinkMask && count_ <= 0xFFFFFFFFu; }
  int open();
  void writeLeaves(SortedEntries& source);
  void writeHeader();
  int finish();

 private:
  // A node above the leaves being filled.
  struct Level {
    std::vector<std::uint8_t> node = std::vector<std::uint8_t>(kBlock, 0);
    std::vector<std::uint8_t> high;  // the highest key of the node last written
    std::size_t index = 0, used = 0;
  };

  void drain();
  std::uint8_t* block();
  void push(std::size_t l, std::uint32_t child, const std::uint8_t* high);
  int finishInPlace();
  int finishBeside();

  const std::string path_, tmp_;
  io::Io& fs_;
  const KeySpec shape_;
  const std::size_t count_;
  const bool inPlace_;
  const std::size_t lim_, es_, len_;
  const TreeShape tree_;
  std::vector<Level> upper_;
  std::uint8_t marked_[4];
  int fd_ = -1;
  int rc_ = 0;
  off_t written_ = static_cast<off_t>(kBlock);
  std::vector<std::uint8_t> out_;
  std::uint32_t firstRecord_ = 0, lastRecord_ = 0;
};

// In place, the file keeps its name and every station's descriptor of it: node 1 carries
// the change mark from the first write on (set and synced before anything else), so a
// rebuild cut short leaves a file that asks to be rebuilt again. Otherwise the tree is
// written to a new file beside the old one, with the old one's permissions.
int TreeWriter::open() {
  if (inPlace_) {
    fd_ = fs_.open(path_, O_RDWR | O_CREAT, 0666);
    if (fd_ < 0) return fd_ == -ENOENT ? err::PathNotFound : openError(-fd_);
    int rc = 0;
    if (fs_.size(fd_) >= static_cast<long>(kMetaOffset + 4)) {
      rc = io::writeAt(fd_, marked_, sizeof marked_, kMetaOffset);
      if (rc == 0) rc = io::sync(fd_);
    }
    if (rc != 0) fs_.close(fd_);
    return rc;
  }
  fd_ = fs_.open(tmp_, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd_ < 0) return fd_ == -ENOENT ? err::PathNotFound : openError(-fd_);
  struct stat old {};
  if (::stat(path_.c_str(), &old) == 0) (void)::fchmod(fd_, old.st_mode & 07777);
  return 0;
}

void TreeWriter::drain() {
  if (rc_ == 0) rc_ = io::writeAt(fd_, out_.data(), out_.size(), written_);
  written_ += static_cast<off_t>(out_.size());
  out_.clear();
}

std::uint8_t* TreeWriter::block() {
  if (out_.size() + kBlock > out_.capacity()) drain();
  out_.resize(out_.size() + kBlock, 0);
  return out_.data() + out_.size() - kBlock;
}

// The inner nodes: child `child` (its highest key `high`) goes into level l's node being
// filled; a node that is full is written, and goes in turn into the level above.
void TreeWriter::push(std::size_t l, std::uint32_t child, const std::uint8_t* high) {
  const auto& levels = tree_.levels;
  for (; l < levels.size(); ++l) {
    Level& at = upper_[l];
    std::uint8_t* e = at.node.data() + kNodeHead + at.used * es_;
    put32(e, child);
    std::memcpy(e + 4, high, len_);
    const std::size_t from = at.index * lim_, to = std::min(levels[l - 1], from + lim_);
    if (++at.used < to - from) return;
    std::uint8_t* b = at.node.data();
    const auto number = static_cast<std::uint32_t>(tree_.firstNode[l] + at.index);
    b[0] = static_cast<std::uint8_t>(at.used);
    put32(b + 1, at.index + 1 < levels[l] ? number + 1 : 0);
    put32(b + 5, at.index > 0 ? number - 1 : 0);
    if (rc_ == 0)
      rc_ = io::writeAt(fd_, b, kBlock, static_cast<off_t>(number) * static_cast<off_t>(kBlock));
    at.high.assign(e + 4, e + 4 + len_);
    std::fill(at.node.begin(), at.node.end(), 0);
    ++at.index;
    at.used = 0;
    child = number;
    high = at.high.data();
  }
}

// The leaves: every entry of the source in turn, each of the key's length and beyond the
// one before it, and exactly as many as counted.
void TreeWriter::writeLeaves(SortedEntries& source) {
  out_.reserve(std::size_t{1} << 20);
  KeyEntry prev, cur;
  std::size_t leaf = 0, inLeaf = 0;
  std::uint8_t* b = nullptr;
  for (std::size_t j = 0; j < count_ && rc_ == 0; ++j) {
    std::span<const std::uint8_t> key;
    std::uint32_t record = 0;
    if (!source.next(key, record)) {
      rc_ = source.error() ? source.error() : err::DataFileMismatch;
      break;
    }
    cur.key.assign(key.begin(), key.end());
    cur.record = record;
    if (key.size() != len_ || (j > 0 && entryLess(cur, prev))) {
      rc_ = err::DataFileMismatch;  // not the key's length, or out of order
      break;
    }
    std::swap(prev, cur);
    if (j == 0) firstRecord_ = record;
    lastRecord_ = record;
    const std::size_t from = leaf * lim_, to = std::min(count_, from + lim_);
    if (inLeaf == 0) {
      b = block();
      b[0] = static_cast<std::uint8_t>(to - from);
      put32(b + 1, leaf + 1 < tree_.levels[0] ? static_cast<std::uint32_t>(leaf + 2) : 0);
      put32(b + 5, static_cast<std::uint32_t>(leaf));
      if (inPlace_ && leaf == 0) std::memcpy(b + 9, marked_, sizeof marked_);  // node 1
    }
    std::uint8_t* e = b + kNodeHead + inLeaf * es_;
    put32(e, record);
    if (len_ > 0) std::memcpy(e + 4, key.data(), len_);
    if (++inLeaf == to - from) {
      push(1, static_cast<std::uint32_t>(leaf + 1), e + 4);
      ++leaf;
      inLeaf = 0;
    }
  }
  if (count_ == 0) {  // one empty leaf
    std::uint8_t* empty = block();
    if (inPlace_) std::memcpy(empty + 9, marked_, sizeof marked_);
  }
  drain();
  if (rc_ == 0) {
    std::span<const std::uint8_t> key;
    std::uint32_t record = 0;
    if (source.next(key, record)) rc_ = err::DataFileMismatch;  // more entries than counted
    else if (source.error()) rc_ = source.error();
  }
}

void TreeWriter::writeHeader() {
  Header h;
  h.root = static_cast<std::uint32_t>(tree_.total);
  h.entries = static_cast<std::uint32_t>(count_);
  h.nodes = static_cast<std::uint32_t>(tree_.total);
  h.lastLeaf = static_cast<std::uint32_t>(tree_.levels[0]);
  h.lastRecord = lastRecord_;
  h.firstRecord = firstRecord_;
  h.flags = static_cast<std::uint8_t>(shape_.flags & 0x71);
  h.limit = static_cast<std::uint8_t>(lim_);
  h.components = shape_.components;
  h.entrySize = static_cast<std::uint16_t>(es_);
  h.height = static_cast<std::uint16_t>(tree_.levels.size());
  std::vector<std::uint8_t> head(kBlock, 0);
  h.encode(head.data());
  if (rc_ == 0) rc_ = io::writeAt(fd_, head.data(), kBlock, 0);
}

int TreeWriter::finish() { return inPlace_ ? finishInPlace() : finishBeside(); }

// The nodes past the new tree go; once all is on disk the mark is cleared.
int TreeWriter::finishInPlace() {
  if (rc_ == 0) {
    const int cut =
        fs_.ftruncate(fd_, static_cast<off_t>(tree_.total + 1) * static_cast<off_t>(kBlock));
    if (cut < 0) rc_ = writeError(-cut);
  }
  if (rc_ == 0) rc_ = io::sync(fd_);
  const std::uint8_t clear[4] = {0, 0, 0, 0};
  if (rc_ == 0) rc_ = io::writeAt(fd_, clear, sizeof clear, kMetaOffset);
  if (rc_ == 0) rc_ = io::sync(fd_);
  if (const int closed = fs_.close(fd_); closed < 0 && rc_ == 0) rc_ = writeError(-closed);
  return rc_;
}

// The new file is whole on disk before its name replaces the old one, and the rename
// reaches the disk with the directory.
int TreeWriter::finishBeside() {
  if (rc_ == 0) rc_ = io::sync(fd_);
  if (const int closed = fs_.close(fd_); closed < 0 && rc_ == 0) rc_ = writeError(-closed);
  if (rc_ == 0) {
    const int moved = fs_.rename(tmp_, path_);
    if (moved < 0) rc_ = openError(-moved);
  }
  if (rc_ != 0) {
    fs_.unlink(tmp_);
    return rc_;
  }
  const int synced = fs_.syncDirectory(path_);
  return synced < 0 ? writeError(-synced) : 0;
}

}  // namespace

int KeyFile::buildFile(const std::string& path, const KeySpec& shape, std::size_t count,
                       SortedEntries& source, bool inPlace) {
  if (!shapeUsable(shape)) return err::InvalidKeyDeclaration;
  TreeWriter tree(path, shape, count, inPlace);
  if (!tree.fits()) return err::DiskFull;
  if (int rc = tree.open()) return rc;
  tree.writeLeaves(source);
  tree.writeHeader();
  return tree.finish();
}

}  // namespace rt
