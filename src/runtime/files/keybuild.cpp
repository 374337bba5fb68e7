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

#include "runtime/base/bytes.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "runtime/files/keyfile.h"
#include "runtime/files/keypager.h"
#include "runtime/files/keytree.h"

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

int KeyFile::buildFile(const std::string& path, const KeySpec& shape, std::size_t count,
                       SortedEntries& source, bool inPlace) {
  if (!shapeUsable(shape)) return err::InvalidKeyDeclaration;
  const std::size_t lim = static_cast<std::size_t>(shape.limit());
  const std::size_t es = static_cast<std::size_t>(shape.entrySize());
  const std::size_t len = shape.length;

  // The shape of the tree follows from the count: nodes per level, leaves first, numbered
  // level after level from 1 (node n at block n; the header is block 0).
  std::vector<std::size_t> levels;
  levels.push_back(count == 0 ? 1 : (count + lim - 1) / lim);
  while (levels.back() > 1) levels.push_back((levels.back() + lim - 1) / lim);
  std::size_t total = 0;
  std::vector<std::size_t> firstNode;
  for (std::size_t n : levels) {
    firstNode.push_back(total + 1);
    total += n;
  }
  if (total >= kLinkMask || count > 0xFFFFFFFFu) return err::DiskFull;

  const std::string tmp = path + ".tmp";
  io::Io& fs = io::current();
  // In place, the file keeps its name and every station's descriptor of it: node 1 carries
  // the change mark from the first write on (set and synced before anything else), so a
  // rebuild cut short leaves a file that asks to be rebuilt again.
  std::uint8_t marked[4];
  put32(marked, kMark);
  int fd = -1;
  if (inPlace) {
    fd = fs.open(path, O_RDWR | O_CREAT, 0666);
    if (fd < 0) return fd == -ENOENT ? err::PathNotFound : openError(-fd);
    int rc = 0;
    if (fs.size(fd) >= static_cast<long>(kMetaOffset + 4)) {
      rc = io::writeAt(fd, marked, sizeof marked, kMetaOffset);
      if (rc == 0) rc = io::sync(fd);
    }
    if (rc != 0) {
      fs.close(fd);
      return rc;
    }
  } else {
    fd = fs.open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return fd == -ENOENT ? err::PathNotFound : openError(-fd);
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
  }

  // The leaves are written in order through a buffer; a node above them is written in its
  // place once its last child is, so only one node per level is held.
  int rc = 0;
  off_t written = static_cast<off_t>(kBlock);
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{1} << 20);
  auto drain = [&]() {
    if (rc == 0) rc = io::writeAt(fd, out.data(), out.size(), written);
    written += static_cast<off_t>(out.size());
    out.clear();
  };
  auto block = [&]() -> std::uint8_t* {
    if (out.size() + kBlock > out.capacity()) drain();
    out.resize(out.size() + kBlock, 0);
    return out.data() + out.size() - kBlock;
  };
  struct Level {
    std::vector<std::uint8_t> node = std::vector<std::uint8_t>(kBlock, 0);
    std::vector<std::uint8_t> high;  // the highest key of the node last written
    std::size_t index = 0, used = 0;
  };
  std::vector<Level> upper(levels.size());
  // Child `child` (its highest key `high`) goes into level l's node being filled.
  auto push = [&](std::size_t l, std::uint32_t child, const std::uint8_t* high) {
    for (; l < levels.size(); ++l) {
      Level& at = upper[l];
      std::uint8_t* e = at.node.data() + kNodeHead + at.used * es;
      put32(e, child);
      std::memcpy(e + 4, high, len);
      const std::size_t from = at.index * lim, to = std::min(levels[l - 1], from + lim);
      if (++at.used < to - from) return;
      std::uint8_t* b = at.node.data();
      const auto number = static_cast<std::uint32_t>(firstNode[l] + at.index);
      b[0] = static_cast<std::uint8_t>(at.used);
      put32(b + 1, at.index + 1 < levels[l] ? number + 1 : 0);
      put32(b + 5, at.index > 0 ? number - 1 : 0);
      if (rc == 0) rc = io::writeAt(fd, b, kBlock, static_cast<off_t>(number) * static_cast<off_t>(kBlock));
      at.high.assign(e + 4, e + 4 + len);
      std::fill(at.node.begin(), at.node.end(), 0);
      ++at.index;
      at.used = 0;
      child = number;
      high = at.high.data();
    }
  };

  std::uint32_t firstRecord = 0, lastRecord = 0;
  KeyEntry prev, cur;
  std::size_t leaf = 0, inLeaf = 0;
  std::uint8_t* b = nullptr;
  for (std::size_t j = 0; j < count && rc == 0; ++j) {
    std::span<const std::uint8_t> key;
    std::uint32_t record = 0;
    if (!source.next(key, record)) {
      rc = source.error() ? source.error() : err::DataFileMismatch;
      break;
    }
    cur.key.assign(key.begin(), key.end());
    cur.record = record;
    if (key.size() != len || (j > 0 && entryLess(cur, prev))) {
      rc = err::DataFileMismatch;  // not the key's length, or out of order
      break;
    }
    std::swap(prev, cur);
    if (j == 0) firstRecord = record;
    lastRecord = record;
    const std::size_t from = leaf * lim, to = std::min(count, from + lim);
    if (inLeaf == 0) {
      b = block();
      b[0] = static_cast<std::uint8_t>(to - from);
      put32(b + 1, leaf + 1 < levels[0] ? static_cast<std::uint32_t>(leaf + 2) : 0);
      put32(b + 5, static_cast<std::uint32_t>(leaf));
      if (inPlace && leaf == 0) std::memcpy(b + 9, marked, sizeof marked);  // node 1
    }
    std::uint8_t* e = b + kNodeHead + inLeaf * es;
    put32(e, record);
    if (len > 0) std::memcpy(e + 4, key.data(), len);
    if (++inLeaf == to - from) {
      push(1, static_cast<std::uint32_t>(leaf + 1), e + 4);
      ++leaf;
      inLeaf = 0;
    }
  }
  if (count == 0) {  // one empty leaf
    std::uint8_t* empty = block();
    if (inPlace) std::memcpy(empty + 9, marked, sizeof marked);
  }
  drain();
  if (rc == 0) {
    std::span<const std::uint8_t> key;
    std::uint32_t record = 0;
    if (source.next(key, record)) rc = err::DataFileMismatch;  // more entries than counted
    else if (source.error()) rc = source.error();
  }

  Header h;
  h.root = static_cast<std::uint32_t>(total);
  h.entries = static_cast<std::uint32_t>(count);
  h.nodes = static_cast<std::uint32_t>(total);
  h.lastLeaf = static_cast<std::uint32_t>(levels[0]);
  h.lastRecord = lastRecord;
  h.firstRecord = firstRecord;
  h.flags = static_cast<std::uint8_t>(shape.flags & 0x71);
  h.limit = static_cast<std::uint8_t>(lim);
  h.components = shape.components;
  h.entrySize = static_cast<std::uint16_t>(es);
  h.height = static_cast<std::uint16_t>(levels.size());
  std::vector<std::uint8_t> head(kBlock, 0);
  h.encode(head.data());
  if (rc == 0) rc = io::writeAt(fd, head.data(), kBlock, 0);
  if (inPlace) {
    // The nodes past the new tree go; once all is on disk the mark is cleared.
    if (rc == 0) {
      const int cut = fs.ftruncate(fd, static_cast<off_t>(total + 1) * static_cast<off_t>(kBlock));
      if (cut < 0) rc = writeError(-cut);
    }
    if (rc == 0) rc = io::sync(fd);
    const std::uint8_t clear[4] = {0, 0, 0, 0};
    if (rc == 0) rc = io::writeAt(fd, clear, sizeof clear, kMetaOffset);
    if (rc == 0) rc = io::sync(fd);
    if (const int closed = fs.close(fd); closed < 0 && rc == 0) rc = writeError(-closed);
    return rc;
  }
  // The new file is whole on disk before its name replaces the old one, and the rename
  // reaches the disk with the directory.
  if (rc == 0) rc = io::sync(fd);
  if (const int closed = fs.close(fd); closed < 0 && rc == 0) rc = writeError(-closed);
  if (rc == 0) {
    const int moved = fs.rename(tmp, path);
    if (moved < 0) rc = openError(-moved);
  }
  if (rc != 0) {
    fs.unlink(tmp);
    return rc;
  }
  const int synced = fs.syncDirectory(path);
  return synced < 0 ? writeError(-synced) : 0;
}

}  // namespace rt
