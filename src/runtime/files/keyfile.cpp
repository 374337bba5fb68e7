// Key files: the B+tree of one key of a data file. All numbers are little-endian.
//
// Block 0, the header: 35 bytes, then zeros up to byte 511.
//
//    0        4        8        12       16       20       24       28  29  30  31     33
//   +--------+--------+--------+--------+--------+--------+--------+---+---+---+------+------+
//   | root   |entries | nodes  |last    |record  |record  | zero   |flg|lim|cmp|entry |height|
//   | node   |        |in file |leaf    |of last |of first|        |   |   |   | size |      |
//   +--------+--------+--------+--------+--------+--------+--------+---+---+---+------+------+
//   flg: key flags (0x01 index, 0x10 duplicates, 0x20 no case, 0x40 blank keys)
//   lim: most entries a node holds, 499 / (key length + 4); cmp: key components;
//   entry size: key length + 4; height: levels of the tree, 1 when the root is a leaf.
//   A new file: root 1, entries 0, nodes 1, last leaf 1, records 0, height 1, and one empty
//   node.
//
// Block n (n >= 1), node n, at offset n * 512:
//
//    0    1        5        9        13
//   +----+--------+--------+--------+----------------------------------------+---------+
//   |cnt |next    |previous| ours   | cnt entries of (key length + 4) bytes   | zeros   |
//   +----+--------+--------+--------+----------------------------------------+---------+
//   entry: LONG, then the key bytes. In a leaf the LONG is the record number; above the
//   leaves it is the child node and the key bytes are the highest key held under that child.
//   next and previous link the nodes of one level from left to right (0 = none); the leaves
//   are read in key order along them.
//
// Entries are ordered by key bytes (unsigned) and then by record number. Among equal key
// bytes the inner keys alone cannot tell children apart, so a search that must find one
// exact entry looks at the record of the highest entry under each such child.
//
// The LONG at offset 9 is ours:
//   node 1      bit 31: the change mark, set before the first node of a change is written
//               and cleared after the last (header included). A file that carries it was left
//               in the middle of a change and is rebuilt from its data file.
//               bits 0-29: the first node of the free list (0 = empty).
//   free node   0x40000000 + the next node of the free list; the rest of the node is zero.
//   other nodes 0.
// A node that empties or merges away is put on the free list and taken again by the next
// split before the file grows. Free nodes are in no level's links and no inner entry names
// them, so programs that only follow the root, the children and the leaf links never see
// them. Node 1 is never put on the list (it carries the mark): when it leaves the tree it
// stays empty and unused. A list that does not check out (a node that is not marked free) is
// dropped and the file grows instead.
//
// Splits: a full node splits in two halves, except when an entry is added after the last
// entry of the rightmost node of a level: then the node stays full and the new node starts
// with the one entry, so keys added in ascending order fill their nodes. A node that falls
// below half the limit borrows from or merges with a neighbour under the same parent (the
// left one first). A root above the leaves with one child gives way to that child.
//
// Writes: changes are made to nodes in memory and written when the change is complete (or,
// while batching, at the flush): first the mark, then the nodes, then the header, then the
// mark is cleared. A process that dies between two writes leaves the mark set, or the file
// exactly as it was before or after the change.
#include "runtime/files/keyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

#include "runtime/base/bytes.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"

namespace rt {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kHeaderBytes = 35;
constexpr std::size_t kNodeHead = 13;
constexpr std::uint32_t kMark = 0x80000000u;
constexpr std::uint32_t kFreeTag = 0x40000000u;
constexpr std::uint32_t kLinkMask = 0x3FFFFFFFu;
constexpr std::uint16_t kMaxHeight = 40;
constexpr off_t kMetaOffset = static_cast<off_t>(kBlock) + 9;
constexpr std::size_t kMinCache = 512;
constexpr std::size_t kBatchNodes = std::size_t{1} << 18;
constexpr std::size_t kMaxProblems = 200;

long dropAfter = -1;         // writes left before writes are dropped; -1: never
std::uint64_t writeCount = 0;

using bytes::get16;
using bytes::get32;
using bytes::put16;
using bytes::put32;
using io::openError;
using io::readAt;
using io::writeError;

off_t nodeOffset(std::uint32_t n) { return static_cast<off_t>(n) * static_cast<off_t>(kBlock); }

// A failed step inside an operation; the operation returns the code.
struct Fail {
  int code;
};
[[noreturn]] void fail(int code) { throw Fail{code}; }

// Every write to an open key file goes through here.
void writeAt(int fd, const std::uint8_t* buf, std::size_t n, off_t at) {
  if (dropAfter == 0) return;  // the process is taken to have died: nothing reaches the file
  if (dropAfter > 0) --dropAfter;
  ++writeCount;
  if (int rc = io::writeAt(fd, buf, n, at)) fail(rc);
}

bool shapeUsable(const KeySpec& shape) { return shape.length > 0 && shape.limit() >= 2; }

// True when the file reaches into the last of its nodes.
bool holdsNodes(long size, std::uint32_t nodes) {
  return size > 0 && static_cast<std::uint64_t>(nodes) * kBlock < static_cast<std::uint64_t>(size);
}

struct Header {
  std::uint32_t root = 1, entries = 0, nodes = 1, lastLeaf = 1, lastRecord = 0, firstRecord = 0;
  std::uint8_t flags = 0, limit = 0, components = 0;
  std::uint16_t entrySize = 0, height = 1;

  void decode(const std::uint8_t* p) {
    root = get32(p);
    entries = get32(p + 4);
    nodes = get32(p + 8);
    lastLeaf = get32(p + 12);
    lastRecord = get32(p + 16);
    firstRecord = get32(p + 20);
    flags = p[28];
    limit = p[29];
    components = p[30];
    entrySize = get16(p + 31);
    height = get16(p + 33);
  }
  void encode(std::uint8_t* p) const {
    std::memset(p, 0, kHeaderBytes);
    put32(p, root);
    put32(p + 4, entries);
    put32(p + 8, nodes);
    put32(p + 12, lastLeaf);
    put32(p + 16, lastRecord);
    put32(p + 20, firstRecord);
    p[28] = flags;
    p[29] = limit;
    p[30] = components;
    put16(p + 31, entrySize);
    put16(p + 33, height);
  }
  bool nodesInRange() const {
    return root != 0 && root <= nodes && lastLeaf != 0 && lastLeaf <= nodes;
  }
  bool heightSane() const { return height >= 1 && height <= kMaxHeight; }
  bool sameShape(const Header& o) const {
    return root == o.root && entries == o.entries && nodes == o.nodes &&
           lastLeaf == o.lastLeaf && height == o.height;
  }
};

struct Block {
  std::uint32_t no = 0;
  std::size_t at = 0;  // index among the nodes in memory
  bool dirty = false;
  bool ref = false;
  std::uint64_t op = 0;  // the change that last saved a copy of this node
  std::array<std::uint8_t, kBlock> b{};
};

bool entryLess(const KeyEntry& a, const KeyEntry& b) { return compareEntries(a, b) < 0; }

}  // namespace

int compareEntries(const KeyEntry& a, const KeyEntry& b) {
  const std::size_t n = std::min(a.key.size(), b.key.size());
  if (n > 0) {
    const int c = std::memcmp(a.key.data(), b.key.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
  if (a.record != b.record) return a.record < b.record ? -1 : 1;
  return 0;
}

void keyFileDropWritesAfter(long n) { dropAfter = n < 0 ? -1 : n; }
std::uint64_t keyFileWrites() { return writeCount; }

struct KeyFile::Impl {
  explicit Impl(KeyFile& owner) : kf(owner) {}
  KeyFile& kf;

  // Settings.
  bool writable = false;
  bool cacheOn = false;
  double factor = 0.25;
  std::size_t budgetNodes = 0;
  bool batch = false;

  // The header and node 1's LONG as this station last read or changed them.
  Header hdr;
  bool hdrValid = false;
  bool hdrDirty = false;
  std::uint32_t freeHead = 0;
  bool metaValid = false;
  std::uint32_t checkedNodes = 0;  // a node count the file was seen to hold
  bool markOnDisk = false;      // we set the mark and have not cleared it
  bool explicitChange = false;  // beginChange() without endChange()
  bool damaged = false;         // found inconsistent during a change: the mark stays

  // Nodes in memory: those of the operation in progress, the cache, a batch's changes.
  std::vector<std::unique_ptr<Block>> resident;
  std::vector<Block*> where;  // node -> its copy in memory, or nullptr
  std::vector<std::unique_ptr<Block>> spare;
  std::size_t hand = 0;
  std::vector<std::uint32_t> dirtyList;

  // The change in progress, to undo it when it fails half way.
  struct Saved {
    Block* blk;
    bool dirty;
    std::array<std::uint8_t, kBlock> bytes;
  };
  std::uint64_t opId = 0;
  std::vector<Saved> journal;
  std::vector<std::uint32_t> created;
  Header savedHdr;
  std::uint32_t savedFree = 0;
  bool savedHdrDirty = false;

  struct Step {
    Block* blk;
    int slot;
  };
  std::vector<Step> path;
  std::vector<std::uint8_t> scratch, carry, entryBuf;
  std::vector<std::uint8_t> writeBuf;
  std::vector<Block*> run;

  // Where the last entry returned lies, to read on from it without a search.
  struct Hint {
    bool valid = false;
    std::uint32_t leaf = 0;
    int slot = 0;
    KeyEntry entry;
    std::uint64_t gen = 0;
    Header shape;
  };
  Hint hint;
  std::uint64_t gen = 0;  // moves on with every change and every cache drop

  int fd() const { return kf.fd_; }
  std::size_t len() const { return kf.shape_.length; }
  std::size_t es() const { return static_cast<std::size_t>(kf.shape_.entrySize()); }
  int limit() const { return kf.shape_.limit(); }
  int minFill() const { return std::max(1, limit() / 2); }
  bool dups() const { return (kf.shape_.flags & 0x10) != 0; }

  // --- node bytes -------------------------------------------------------------------------
  static int cnt(const Block* k) { return k->b[0]; }
  static void setCnt(Block* k, int c) { k->b[0] = static_cast<std::uint8_t>(c); }
  static std::uint32_t nextOf(const Block* k) { return get32(k->b.data() + 1); }
  static std::uint32_t prevOf(const Block* k) { return get32(k->b.data() + 5); }
  static void setNext(Block* k, std::uint32_t v) { put32(k->b.data() + 1, v); }
  static void setPrev(Block* k, std::uint32_t v) { put32(k->b.data() + 5, v); }
  static std::uint32_t ours(const Block* k) { return get32(k->b.data() + 9); }
  std::uint8_t* ent(Block* k, int i) const {
    return k->b.data() + kNodeHead + static_cast<std::size_t>(i) * es();
  }
  const std::uint8_t* ent(const Block* k, int i) const {
    return k->b.data() + kNodeHead + static_cast<std::size_t>(i) * es();
  }
  std::uint32_t lng(const Block* k, int i) const { return get32(ent(k, i)); }
  const std::uint8_t* keyAt(const Block* k, int i) const { return ent(k, i) + 4; }
  const std::uint8_t* lastKey(const Block* k) const { return keyAt(k, cnt(k) - 1); }
  int cmpKey(const std::uint8_t* a, const std::uint8_t* b) const {
    return std::memcmp(a, b, len());
  }
  // Entry i of k against (key, rec).
  int cmpEntry(const Block* k, int i, const std::uint8_t* key, std::uint32_t rec) const {
    const int c = cmpKey(keyAt(k, i), key);
    if (c != 0) return c;
    const std::uint32_t r = lng(k, i);
    return r < rec ? -1 : (r > rec ? 1 : 0);
  }
  bool entryIs(const Block* k, int i, const KeyEntry& e) const {
    return i >= 0 && i < cnt(k) && cmpEntry(k, i, e.key.data(), e.record) == 0;
  }
  KeyEntry entryAt(const Block* k, int i) const {
    const std::uint8_t* key = keyAt(k, i);
    return KeyEntry{std::vector<std::uint8_t>(key, key + len()), lng(k, i)};
  }
  void setKey(Block* k, int i, const std::uint8_t* key) {
    std::memmove(ent(k, i) + 4, key, len());
  }
  void zeroTail(Block* k) {
    const std::size_t used = kNodeHead + static_cast<std::size_t>(cnt(k)) * es();
    std::memset(k->b.data() + used, 0, kBlock - used);
  }
  void removeAt(Block* k, int i) {
    const int c = cnt(k);
    std::memmove(ent(k, i), ent(k, i + 1), static_cast<std::size_t>(c - i - 1) * es());
    setCnt(k, c - 1);
    zeroTail(k);
  }

  // --- the node store ---------------------------------------------------------------------
  Block* lookup(std::uint32_t n) const { return n < where.size() ? where[n] : nullptr; }
  Block* adopt(std::uint32_t n) {
    std::unique_ptr<Block> blk;
    if (!spare.empty()) {
      blk = std::move(spare.back());
      spare.pop_back();
    } else {
      blk = std::make_unique<Block>();
    }
    blk->no = n;
    blk->dirty = false;
    blk->ref = true;
    blk->op = 0;
    if (n >= where.size())
      where.resize(std::max<std::size_t>(std::size_t{n} + 1, where.size() * 2), nullptr);
    blk->at = resident.size();
    where[n] = blk.get();
    resident.push_back(std::move(blk));
    return resident.back().get();
  }
  void evictAt(std::size_t i) {
    where[resident[i]->no] = nullptr;
    if (i + 1 != resident.size()) {
      std::swap(resident[i], resident.back());
      resident[i]->at = i;
    }
    if (spare.size() < 64) spare.push_back(std::move(resident.back()));
    resident.pop_back();
  }
  void dropAll() {
    for (auto& blk : resident) {
      where[blk->no] = nullptr;
      if (spare.size() < 64) spare.push_back(std::move(blk));
    }
    resident.clear();
    dirtyList.clear();
    hand = 0;
  }

  // Node n, read and checked when it is not in memory.
  Block* node(std::uint32_t n) {
    if (n == 0 || n > hdr.nodes) fail(err::RebuildKeys);
    if (Block* k = lookup(n)) {
      k->ref = true;
      return k;
    }
    std::array<std::uint8_t, kBlock> buf{};
    const long got = readAt(fd(), buf.data(), kBlock, nodeOffset(n));
    if (got < 0) fail(err::AccessDenied);
    ++kf.nodeReads_;
    const auto have = static_cast<std::size_t>(got);
    if (have < kNodeHead || buf[0] > limit() ||
        have < kNodeHead + static_cast<std::size_t>(buf[0]) * es())
      fail(err::RebuildKeys);
    Block* k = adopt(n);
    k->b = buf;
    return k;
  }
  // A node the file does not hold yet.
  Block* fresh(std::uint32_t n) {
    if (Block* old = lookup(n)) evictAt(old->at);
    Block* k = adopt(n);
    k->b.fill(0);
    k->op = opId;
    k->dirty = true;
    dirtyList.push_back(n);
    created.push_back(n);
    return k;
  }
  // Before a node is changed: keep its old bytes until the change is complete.
  void touch(Block* k) {
    if (k->op != opId) {
      journal.push_back(Saved{k, k->dirty, k->b});
      k->op = opId;
    }
    if (!k->dirty) {
      k->dirty = true;
      dirtyList.push_back(k->no);
    }
  }
  void rollback() {
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
      it->blk->b = it->bytes;
      it->blk->dirty = it->dirty;
    }
    for (std::uint32_t n : created)
      if (Block* k = lookup(n)) evictAt(k->at);
    hdr = savedHdr;
    freeHead = savedFree;
    hdrDirty = savedHdrDirty;
  }

  std::size_t capacity() const {
    std::size_t c = 0;
    if (cacheOn) {
      const double share = factor * static_cast<double>(hdr.nodes);
      c = std::max({kMinCache, static_cast<std::size_t>(share), budgetNodes});
    }
    if (batch) c = std::max(c, kBatchNodes);
    return c;
  }
  // Brings the store back to its size once an operation is over.
  void trim() {
    const std::size_t cap = capacity();
    if (cap == 0) {
      bool anyDirty = false;
      for (const auto& blk : resident) anyDirty = anyDirty || blk->dirty;
      if (anyDirty) flushDirty();
      dropAll();
      return;
    }
    if (resident.size() <= cap) return;
    const std::size_t target = cap - cap / 8;
    while (resident.size() > target) {
      if (hand >= resident.size()) hand = 0;
      Block* k = resident[hand].get();
      if (k->ref) {
        k->ref = false;
        ++hand;
        continue;
      }
      if (k->dirty) writeBlock(k);
      evictAt(hand);
    }
  }

  // --- writing ----------------------------------------------------------------------------
  void writeMeta(std::uint32_t v) {
    std::uint8_t b[4];
    put32(b, v);
    writeAt(fd(), b, 4, kMetaOffset);
    if (Block* one = lookup(1)) put32(one->b.data() + 9, v);
  }
  std::uint32_t metaNow() const { return freeHead | (markOnDisk ? kMark : 0); }
  void ensureMark() {
    if (markOnDisk) return;
    writeMeta(freeHead | kMark);
    markOnDisk = true;
  }
  void writeBlock(Block* k) {
    ensureMark();
    if (k->no == 1) put32(k->b.data() + 9, metaNow());
    writeAt(fd(), k->b.data(), kBlock, nodeOffset(k->no));
    k->dirty = false;
  }
  void flushDirty() {
    if (dirtyList.empty()) return;
    std::sort(dirtyList.begin(), dirtyList.end());
    dirtyList.erase(std::unique(dirtyList.begin(), dirtyList.end()), dirtyList.end());
    std::size_t i = 0;
    while (i < dirtyList.size()) {
      Block* k = lookup(dirtyList[i]);
      if (k == nullptr || !k->dirty) {
        ++i;
        continue;
      }
      ensureMark();
      // Consecutive nodes go out in one write.
      const std::uint32_t start = dirtyList[i];
      writeBuf.clear();
      run.clear();
      std::size_t j = i;
      while (j < dirtyList.size() && j - i < 256 &&
             dirtyList[j] == start + static_cast<std::uint32_t>(j - i)) {
        Block* r = lookup(dirtyList[j]);
        if (r == nullptr || !r->dirty) break;
        if (r->no == 1) put32(r->b.data() + 9, metaNow());
        writeBuf.insert(writeBuf.end(), r->b.begin(), r->b.end());
        run.push_back(r);
        ++j;
      }
      writeAt(fd(), writeBuf.data(), writeBuf.size(), nodeOffset(start));
      for (Block* r : run) r->dirty = false;
      i = j;
    }
    dirtyList.clear();
  }
  void writeHeader() {
    ensureMark();
    std::uint8_t b[kHeaderBytes];
    hdr.encode(b);
    writeAt(fd(), b, kHeaderBytes, 0);
    hdrDirty = false;
  }
  bool pending() const { return hdrDirty || !dirtyList.empty(); }
  // Writes everything held back and clears the mark when no change is open.
  void flushAll() {
    if (damaged) ensureMark();
    flushDirty();
    if (hdrDirty) writeHeader();
    if (markOnDisk && !explicitChange && !damaged) {
      writeMeta(freeHead);
      markOnDisk = false;
    }
  }

  // --- reading the header -----------------------------------------------------------------
  void readHeader() {
    std::uint8_t b[kHeaderBytes];
    const long got = readAt(fd(), b, kHeaderBytes, 0);
    if (got < 0) fail(err::AccessDenied);
    if (static_cast<std::size_t>(got) < kHeaderBytes) fail(err::RebuildKeys);
    Header h;
    h.decode(b);
    if (!h.nodesInRange() || !h.heightSane() || h.entrySize != es() ||
        h.limit != limit())
      fail(err::RebuildKeys);
    if (h.nodes > checkedNodes) {  // the file must hold the nodes the header counts
      const long size = io::current().size(fd());
      if (size < 0) fail(err::AccessDenied);
      if (!holdsNodes(size, h.nodes)) fail(err::RebuildKeys);
      checkedNodes = h.nodes;
    }
    if (!(cacheOn || batch) || !hdrValid || !h.sameShape(hdr)) {
      // Someone else's change: nothing kept in memory may be used.
      if (!resident.empty()) dropAll();
    }
    hdr = h;
    hdrValid = true;
    hdrDirty = false;
  }
  void readMeta() {
    std::uint8_t b[4];
    const long got = readAt(fd(), b, 4, kMetaOffset);
    if (got < 0) fail(err::AccessDenied);
    if (got < 4) fail(err::RebuildKeys);
    const std::uint32_t v = get32(b);
    if ((v & kMark) != 0) fail(err::RebuildKeys);  // left by a station that died mid-change
    freeHead = (v & kFreeTag) != 0 || (v & kLinkMask) > hdr.nodes ? 0 : (v & kLinkMask);
    metaValid = true;
  }
  bool trustMemory() const { return cacheOn || batch || markOnDisk; }
  void refresh(bool forChange) {
    if (!hdrValid || !trustMemory()) readHeader();
    if (forChange && (!metaValid || !trustMemory())) readMeta();
  }

  // --- searching --------------------------------------------------------------------------
  // The record of the highest entry under node n, levels above the leaves.
  std::uint32_t highestRecord(std::uint32_t n, int levels) {
    for (;;) {
      Block* k = node(n);
      if (cnt(k) == 0) fail(err::RebuildKeys);
      if (levels == 0) return lng(k, cnt(k) - 1);
      n = lng(k, cnt(k) - 1);
      --levels;
    }
  }
  // First leaf slot whose entry is not below (key, rec).
  int lowerLeaf(const Block* k, const std::uint8_t* key, std::uint32_t rec) const {
    int lo = 0, hi = cnt(k);
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (cmpEntry(k, mid, key, rec) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  int lowerInner(const Block* k, const std::uint8_t* key) const {
    int lo = 0, hi = cnt(k);
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (cmpKey(keyAt(k, mid), key) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // From the root to the leaf where (key, rec) is or would go: in each node above the
  // leaves, the first child whose highest entry is not below it (the last child when none).
  void descend(const std::uint8_t* key, std::uint32_t rec) {
    path.clear();
    std::uint32_t n = hdr.root;
    const int height = hdr.height;
    for (int level = 0; level < height; ++level) {
      Block* k = node(n);
      if (level == height - 1) {
        path.push_back(Step{k, lowerLeaf(k, key, rec)});
        return;
      }
      const int c = cnt(k);
      if (c == 0) fail(err::RebuildKeys);
      int i = lowerInner(k, key);
      if (i == c) {
        i = c - 1;
      } else if (rec != 0 && cmpKey(keyAt(k, i), key) == 0) {
        // Children whose highest key equals the key: their highest records decide.
        int j = i;
        while (j + 1 < c && cmpKey(keyAt(k, j + 1), key) == 0) ++j;
        int lo = i, hi = j + 1;
        const int below = height - level - 2;
        while (lo < hi) {
          const int mid = (lo + hi) / 2;
          if (highestRecord(lng(k, mid), below) < rec) lo = mid + 1;
          else hi = mid;
        }
        i = std::min(lo, c - 1);
      }
      path.push_back(Step{k, i});
      n = lng(k, i);
    }
  }
  // Moves (k, slot) on to the next entry that exists, along the next links; false at the end.
  bool forward(Block*& k, int& slot) {
    std::uint64_t steps = 0;
    while (slot >= cnt(k)) {
      const std::uint32_t nx = nextOf(k);
      if (nx == 0) return false;
      if (++steps > hdr.nodes) fail(err::RebuildKeys);
      const std::uint32_t from = k->no;
      k = node(nx);
      if (prevOf(k) != from) fail(err::RebuildKeys);  // the links disagree: a broken chain
      slot = 0;
    }
    return true;
  }
  bool backward(Block*& k, int& slot) {
    std::uint64_t steps = 0;
    while (slot < 0) {
      const std::uint32_t pv = prevOf(k);
      if (pv == 0) return false;
      if (++steps > hdr.nodes) fail(err::RebuildKeys);
      const std::uint32_t from = k->no;
      k = node(pv);
      if (nextOf(k) != from) fail(err::RebuildKeys);
      slot = cnt(k) - 1;
    }
    return true;
  }
  Block* leftmostLeaf() {
    std::uint32_t n = hdr.root;
    for (int level = 0; level + 1 < hdr.height; ++level) {
      Block* k = node(n);
      if (cnt(k) == 0) fail(err::RebuildKeys);
      n = lng(k, 0);
    }
    return node(n);
  }
  // The entry at (k, slot), which must lie on the stated side of e (a file whose links run
  // in a circle would otherwise hand out the same entries for ever).
  std::optional<KeyEntry> emitFrom(Block* k, int slot, const KeyEntry& e, int lo, int hi) {
    const int raw = cmpEntry(k, slot, e.key.data(), e.record);
    const int c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
    if (c < lo || c > hi) fail(err::RebuildKeys);
    return emit(k, slot);
  }
  std::optional<KeyEntry> emit(Block* k, int slot) {
    KeyEntry e = entryAt(k, slot);
    hint.valid = true;
    hint.leaf = k->no;
    hint.slot = slot;
    hint.entry = e;
    hint.gen = gen;
    hint.shape = hdr;
    return e;
  }
  bool fromHint(const KeyEntry& e, Block*& k, int& slot) {
    if (!hint.valid || hint.gen != gen || !hint.shape.sameShape(hdr) || !(hint.entry == e))
      return false;
    Block* b = nullptr;
    try {
      b = node(hint.leaf);
    } catch (const Fail&) {
      return false;
    }
    if (!entryIs(b, hint.slot, e)) return false;
    k = b;
    slot = hint.slot;
    return true;
  }
  // The first entry not below e: its place (slot may be past the end of the leaf).
  void locate(const KeyEntry& e, Block*& k, int& slot) {
    if (fromHint(e, k, slot)) return;
    descend(e.key.data(), e.record);
    k = path.back().blk;
    slot = path.back().slot;
  }

  // --- inserting --------------------------------------------------------------------------
  Block* alloc() {
    if (freeHead != 0) {
      const std::uint32_t h = freeHead;
      Block* k = nullptr;
      if (h != 1 && h != hdr.root && h <= hdr.nodes) {
        try {
          k = node(h);
        } catch (const Fail&) {
          k = nullptr;
        }
      }
      if (k != nullptr && cnt(k) == 0 && nextOf(k) == 0 && prevOf(k) == 0 &&
          (ours(k) & ~kLinkMask) == kFreeTag) {
        const std::uint32_t link = ours(k) & kLinkMask;
        freeHead = link <= hdr.nodes && link != h ? link : 0;
        touch(k);
        k->b.fill(0);
        return k;
      }
      freeHead = 0;  // the list does not check out: leave it and grow the file
    }
    if (hdr.nodes >= kLinkMask) fail(err::DiskFull);
    ++hdr.nodes;
    hdrDirty = true;
    return fresh(hdr.nodes);
  }
  void freeNode(Block* k) {
    touch(k);
    k->b.fill(0);
    if (k->no == 1) return;  // keeps the file's mark; never reused
    put32(k->b.data() + 9, kFreeTag | freeHead);
    freeHead = k->no;
  }
  // Takes n out of its level's links and frees it.
  void unlinkAndFree(Block* k, bool leaf) {
    const std::uint32_t pv = prevOf(k), nx = nextOf(k);
    if (pv != 0) {
      Block* p = node(pv);
      touch(p);
      setNext(p, nx);
    }
    if (nx != 0) {
      Block* n = node(nx);
      touch(n);
      setPrev(n, pv);
    }
    if (leaf && hdr.lastLeaf == k->no) {
      hdr.lastLeaf = pv;
      hdrDirty = true;
    }
    freeNode(k);
  }
  // Keeps the keys above path level lvl equal to the highest keys below them.
  void propagateHigh(std::size_t lvl) {
    for (std::size_t l = lvl; l > 0; --l) {
      Block* child = path[l].blk;
      Block* p = path[l - 1].blk;
      const int s = path[l - 1].slot;
      if (cnt(child) == 0) return;
      const std::uint8_t* high = lastKey(child);
      if (cmpKey(keyAt(p, s), high) == 0) return;
      touch(p);
      setKey(p, s, high);
      if (s != cnt(p) - 1) return;
    }
  }
  // Puts the entry bytes e at pos in the node at path level lvl, splitting upward as needed.
  void insertEntry(std::size_t lvl, int pos, const std::uint8_t* e) {
    const std::size_t size = es();
    carry.assign(e, e + size);
    for (;;) {
      Block* k = path[lvl].blk;
      const bool leaf = lvl + 1 == path.size();
      const int c = cnt(k);
      touch(k);
      if (c < limit()) {
        std::memmove(ent(k, pos + 1), ent(k, pos), static_cast<std::size_t>(c - pos) * size);
        std::memcpy(ent(k, pos), carry.data(), size);
        setCnt(k, c + 1);
        if (pos == c) propagateHigh(lvl);
        return;
      }
      // Split: the c + 1 entries in order, then a left part in k and the rest in a new node.
      scratch.resize(static_cast<std::size_t>(c + 1) * size);
      std::memcpy(scratch.data(), ent(k, 0), static_cast<std::size_t>(pos) * size);
      std::memcpy(scratch.data() + static_cast<std::size_t>(pos) * size, carry.data(), size);
      std::memcpy(scratch.data() + static_cast<std::size_t>(pos + 1) * size, ent(k, pos),
                  static_cast<std::size_t>(c - pos) * size);
      const int total = c + 1;
      const int left = (pos == c && nextOf(k) == 0) ? c : (total + 1) / 2;
      Block* m = alloc();
      std::memcpy(ent(k, 0), scratch.data(), static_cast<std::size_t>(left) * size);
      setCnt(k, left);
      zeroTail(k);
      std::memcpy(ent(m, 0), scratch.data() + static_cast<std::size_t>(left) * size,
                  static_cast<std::size_t>(total - left) * size);
      setCnt(m, total - left);
      const std::uint32_t nx = nextOf(k);
      if (nx != 0) {
        Block* n = node(nx);
        touch(n);
        setPrev(n, m->no);
      }
      setNext(m, nx);
      setPrev(m, k->no);
      setNext(k, m->no);
      if (leaf && hdr.lastLeaf == k->no) {
        hdr.lastLeaf = m->no;
        hdrDirty = true;
      }
      carry.resize(size);
      put32(carry.data(), m->no);
      std::memcpy(carry.data() + 4, lastKey(m), len());
      if (lvl == 0) {
        Block* r = alloc();
        put32(ent(r, 0), k->no);
        std::memcpy(ent(r, 0) + 4, lastKey(k), len());
        std::memcpy(ent(r, 1), carry.data(), size);
        setCnt(r, 2);
        hdr.root = r->no;
        ++hdr.height;
        hdrDirty = true;
        return;
      }
      Block* p = path[lvl - 1].blk;
      const int s = path[lvl - 1].slot;
      touch(p);
      setKey(p, s, lastKey(k));
      --lvl;
      pos = s + 1;
    }
  }
  int doInsert(const KeyEntry& e) {
    const std::uint8_t* key = e.key.data();
    descend(key, dups() ? e.record : 0);
    Block* leaf = path.back().blk;
    const int p = path.back().slot;
    const int c = cnt(leaf);
    if (dups()) {
      if (entryIs(leaf, p, e)) return err::DuplicateKey;
    } else {
      Block* k = leaf;
      int s = p;
      if (forward(k, s) && cmpKey(keyAt(k, s), key) == 0) return err::DuplicateKey;
    }
    if (hdr.entries == 0xFFFFFFFFu) fail(err::RebuildKeys);
    ensureMark();
    const bool first = p == 0 && prevOf(leaf) == 0;
    const bool last = p == c && nextOf(leaf) == 0;
    entryBuf.resize(es());
    put32(entryBuf.data(), e.record);
    std::memcpy(entryBuf.data() + 4, key, len());
    insertEntry(path.size() - 1, p, entryBuf.data());
    ++hdr.entries;
    if (first) hdr.firstRecord = e.record;
    if (last) hdr.lastRecord = e.record;
    hdrDirty = true;
    return 0;
  }

  // --- removing ---------------------------------------------------------------------------
  void rebalance() {
    for (std::size_t lvl = path.size() - 1; lvl > 0; --lvl) {
      Block* n = path[lvl].blk;
      Block* p = path[lvl - 1].blk;
      const int s = path[lvl - 1].slot;
      const bool leaf = lvl + 1 == path.size();
      bool changed = false;
      if (cnt(n) > 0 && cmpKey(keyAt(p, s), lastKey(n)) != 0) {
        touch(p);
        setKey(p, s, lastKey(n));
        changed = true;
      }
      if (cnt(n) >= minFill()) {
        if (!changed) return;
        continue;
      }
      if (cnt(p) < 2) {
        // No neighbour under this parent. An empty node goes; the parent is seen to next.
        if (cnt(n) == 0 && lvl > 1) {
          touch(p);
          unlinkAndFree(n, leaf);
          removeAt(p, s);
          continue;
        }
        if (!changed) return;
        continue;
      }
      const int a = s > 0 ? s - 1 : s;
      Block* A = a == s ? n : node(lng(p, a));
      Block* B = a == s ? node(lng(p, a + 1)) : n;
      if (nextOf(A) != B->no || prevOf(B) != A->no) fail(err::RebuildKeys);
      touch(p);
      touch(A);
      touch(B);
      const int ca = cnt(A), cb = cnt(B);
      const std::size_t size = es();
      if (ca + cb <= limit()) {
        std::memcpy(ent(A, ca), ent(B, 0), static_cast<std::size_t>(cb) * size);
        setCnt(A, ca + cb);
        unlinkAndFree(B, leaf);
        removeAt(p, a + 1);
        if (cnt(A) > 0) {
          setKey(p, a, lastKey(A));
        } else {
          unlinkAndFree(A, leaf);
          removeAt(p, a);
        }
      } else {
        const int na = (ca + cb) / 2;
        if (na < ca) {
          const int mv = ca - na;
          std::memmove(ent(B, mv), ent(B, 0), static_cast<std::size_t>(cb) * size);
          std::memcpy(ent(B, 0), ent(A, na), static_cast<std::size_t>(mv) * size);
          setCnt(B, cb + mv);
          setCnt(A, na);
          zeroTail(A);
        } else {
          const int mv = na - ca;
          std::memcpy(ent(A, ca), ent(B, 0), static_cast<std::size_t>(mv) * size);
          std::memmove(ent(B, 0), ent(B, mv), static_cast<std::size_t>(cb - mv) * size);
          setCnt(A, na);
          setCnt(B, cb - mv);
          zeroTail(B);
        }
        setKey(p, a, lastKey(A));
        setKey(p, a + 1, lastKey(B));
      }
    }
  }
  void collapseRoot() {
    while (hdr.height > 1) {
      Block* r = node(hdr.root);
      if (cnt(r) == 1) {
        const std::uint32_t child = lng(r, 0);
        freeNode(r);
        hdr.root = child;
        --hdr.height;
        hdrDirty = true;
        continue;
      }
      if (cnt(r) == 0) {  // nothing left under it: the root becomes an empty leaf
        touch(r);
        r->b.fill(0);
        hdr.height = 1;
        hdr.lastLeaf = r->no;
        hdrDirty = true;
      }
      return;
    }
  }
  std::uint32_t firstRecordFrom(Block* k) {
    int s = 0;
    return forward(k, s) ? lng(k, s) : 0;
  }
  std::uint32_t lastRecordFrom(Block* k) {
    int s = cnt(k) - 1;
    return backward(k, s) ? lng(k, s) : 0;
  }
  int doRemove(const KeyEntry& e) {
    descend(e.key.data(), e.record);
    Block* leaf = path.back().blk;
    const int p = path.back().slot;
    const int c = cnt(leaf);
    if (!entryIs(leaf, p, e) || hdr.entries == 0) fail(err::RebuildKeys);
    ensureMark();
    const bool wasFirst = p == 0 && prevOf(leaf) == 0;
    const bool wasLast = p == c - 1 && nextOf(leaf) == 0;
    touch(leaf);
    removeAt(leaf, p);
    --hdr.entries;
    if (wasFirst) hdr.firstRecord = firstRecordFrom(leaf);
    if (wasLast) hdr.lastRecord = lastRecordFrom(leaf);
    hdrDirty = true;
    rebalance();
    collapseRoot();
    return 0;
  }

  // --- operations -------------------------------------------------------------------------
  template <class Body>
  int change(Body&& body) {
    if (fd() < 0) return err::FileNotOpen;
    if (!writable) return err::AccessDenied;
    ++opId;
    ++gen;
    journal.clear();
    created.clear();
    int rc = 0;
    bool armed = false;
    try {
      refresh(true);
      savedHdr = hdr;
      savedFree = freeHead;
      savedHdrDirty = hdrDirty;
      armed = true;
      rc = body();
    } catch (const Fail& f) {
      if (armed) rollback();
      rc = f.code;
      if (rc == err::RebuildKeys) damaged = true;
    }
    journal.clear();
    created.clear();
    try {
      if (!batch || damaged) flushAll();
      trim();
    } catch (const Fail& f) {
      damaged = true;
      if (rc == 0) rc = f.code;
    }
    return rc;
  }
  template <class R, class Body>
  R reading(int* error, Body&& body) {
    if (error != nullptr) *error = 0;
    if (fd() < 0) {
      if (error != nullptr) *error = err::FileNotOpen;
      return R{};
    }
    R result{};
    try {
      refresh(false);
      result = body();
    } catch (const Fail& f) {
      if (error != nullptr) *error = f.code;
      result = R{};
    }
    try {
      trim();
    } catch (const Fail& f) {
      damaged = true;
      if (error != nullptr && *error == 0) *error = f.code;
    }
    return result;
  }

  void reset() {
    dropAll();
    hdr = Header{};
    hdrValid = hdrDirty = metaValid = false;
    checkedNodes = 0;
    markOnDisk = explicitChange = damaged = false;
    freeHead = 0;
    hint = Hint{};
    ++gen;
  }

  void checkTree(std::uint32_t maxRecord, std::vector<std::string>& out);
};

// --- KeyFile -------------------------------------------------------------------------------

KeyFile::KeyFile() = default;
KeyFile::~KeyFile() { close(); }

KeyFile::Impl& KeyFile::impl() {
  if (!impl_) impl_ = std::make_unique<Impl>(*this);
  return *impl_;
}

int KeyFile::create(const std::string& path, const KeySpec& shape) { return build(path, shape, {}); }

int KeyFile::open(const std::string& path, const KeySpec& shape, bool writable) {
  close();
  Impl& m = impl();
  if (!shapeUsable(shape)) return err::InvalidKeyDeclaration;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return err::AccessDenied;
  io::Io& fs = io::current();
  const int fd = fs.open(path, writable ? O_RDWR : O_RDONLY, 0);
  if (fd < 0) return openError(-fd);
  const long size = fs.size(fd);
  auto refuse = [fd, &fs](int code) {
    fs.close(fd);
    return code;
  };
  if (size < 0) return refuse(err::AccessDenied);
  std::uint8_t b[kHeaderBytes];
  const long got = readAt(fd, b, kHeaderBytes, 0);
  if (got < 0) return refuse(err::AccessDenied);
  if (static_cast<std::size_t>(got) < kHeaderBytes) return refuse(err::InvalidKeyFile);
  Header h;
  h.decode(b);
  std::uint8_t meta[4];
  if (readAt(fd, meta, 4, kMetaOffset) != 4) return refuse(err::InvalidKeyFile);
  const std::uint32_t v = get32(meta);
  // Marked: a change was cut short, maybe by a power cut that left the header counting
  // nodes that never reached the disk; BUILD makes the file anew.
  if ((v & kMark) != 0) return refuse(err::RebuildKeys);
  if (!h.nodesInRange() || !holdsNodes(size, h.nodes)) return refuse(err::InvalidKeyFile);
  if (h.entrySize != shape.entrySize()) return refuse(err::DataFileMismatch);
  if ((h.flags & 0x70) != (shape.flags & 0x70)) return refuse(err::InvalidKeyDeclaration);
  if (h.limit != shape.limit() || !h.heightSane()) return refuse(err::InvalidKeyFile);

  fd_ = fd;
  shape_ = shape;
  nodeReads_ = 0;
  m.reset();
  m.writable = writable;
  m.hdr = h;
  m.hdrValid = true;
  m.checkedNodes = h.nodes;
  m.freeHead = (v & kFreeTag) != 0 || (v & kLinkMask) > h.nodes ? 0 : (v & kLinkMask);
  m.metaValid = true;
  return 0;
}

void KeyFile::close() {
  if (fd_ < 0) return;
  Impl& m = impl();
  try {
    m.flushAll();
  } catch (const Fail&) {
    // The mark, written first, stays: the file will be rebuilt.
  }
  io::current().close(fd_);
  fd_ = -1;
  m.reset();
}

int KeyFile::insert(const KeyEntry& entry) {
  if (fd_ < 0) return err::FileNotOpen;
  if (entry.key.size() != shape_.length) return err::DataFileMismatch;
  Impl& m = impl();
  return m.change([&] { return m.doInsert(entry); });
}

int KeyFile::remove(const KeyEntry& entry) {
  if (fd_ < 0) return err::FileNotOpen;
  if (entry.key.size() != shape_.length) return err::DataFileMismatch;
  Impl& m = impl();
  return m.change([&] { return m.doRemove(entry); });
}

std::optional<KeyEntry> KeyFile::first(int* error) {
  Impl& m = impl();
  return m.reading<std::optional<KeyEntry>>(error, [&]() -> std::optional<KeyEntry> {
    Block* k = m.leftmostLeaf();
    int s = 0;
    if (!m.forward(k, s)) return std::nullopt;
    return m.emit(k, s);
  });
}

std::optional<KeyEntry> KeyFile::last(int* error) {
  Impl& m = impl();
  return m.reading<std::optional<KeyEntry>>(error, [&]() -> std::optional<KeyEntry> {
    Block* k = m.node(m.hdr.lastLeaf);
    int s = Impl::cnt(k) - 1;
    if (!m.backward(k, s)) return std::nullopt;
    return m.emit(k, s);
  });
}

// A value sought must have the key's length.
static bool wrongLength(const KeyEntry& e, const KeySpec& shape, int* error) {
  if (e.key.size() == shape.length) return false;
  if (error != nullptr) *error = err::DataFileMismatch;
  return true;
}

std::optional<KeyEntry> KeyFile::atOrAfter(const KeyEntry& e, int* error) {
  Impl& m = impl();
  if (wrongLength(e, shape_, error)) return std::nullopt;
  return m.reading<std::optional<KeyEntry>>(error, [&]() -> std::optional<KeyEntry> {
    Block* k = nullptr;
    int s = 0;
    m.locate(e, k, s);
    if (!m.forward(k, s)) return std::nullopt;
    return m.emitFrom(k, s, e, 0, 1);
  });
}

std::optional<KeyEntry> KeyFile::after(const KeyEntry& e, int* error) {
  Impl& m = impl();
  if (wrongLength(e, shape_, error)) return std::nullopt;
  return m.reading<std::optional<KeyEntry>>(error, [&]() -> std::optional<KeyEntry> {
    Block* k = nullptr;
    int s = 0;
    m.locate(e, k, s);
    if (!m.forward(k, s)) return std::nullopt;
    if (m.entryIs(k, s, e)) {
      ++s;
      if (!m.forward(k, s)) return std::nullopt;
    }
    return m.emitFrom(k, s, e, 1, 1);
  });
}

std::optional<KeyEntry> KeyFile::atOrBefore(const KeyEntry& e, int* error) {
  Impl& m = impl();
  if (wrongLength(e, shape_, error)) return std::nullopt;
  return m.reading<std::optional<KeyEntry>>(error, [&]() -> std::optional<KeyEntry> {
    Block* k = nullptr;
    int s = 0;
    m.locate(e, k, s);
    Block* fk = k;
    int fs = s;
    if (m.forward(fk, fs) && m.entryIs(fk, fs, e)) return m.emit(fk, fs);
    --s;
    if (!m.backward(k, s)) return std::nullopt;
    return m.emitFrom(k, s, e, -1, -1);
  });
}

std::optional<KeyEntry> KeyFile::before(const KeyEntry& e, int* error) {
  Impl& m = impl();
  if (wrongLength(e, shape_, error)) return std::nullopt;
  return m.reading<std::optional<KeyEntry>>(error, [&]() -> std::optional<KeyEntry> {
    Block* k = nullptr;
    int s = 0;
    m.locate(e, k, s);
    --s;
    if (!m.backward(k, s)) return std::nullopt;
    return m.emitFrom(k, s, e, -1, -1);
  });
}

std::optional<std::uint32_t> KeyFile::find(const std::vector<std::uint8_t>& key, int* error) {
  Impl& m = impl();
  if (key.size() != shape_.length) {
    if (error != nullptr) *error = err::DataFileMismatch;
    return std::nullopt;
  }
  return m.reading<std::optional<std::uint32_t>>(error, [&]() -> std::optional<std::uint32_t> {
    Block* k = nullptr;
    int s = 0;
    m.locate(KeyEntry{key, 0}, k, s);
    if (!m.forward(k, s) || m.cmpKey(m.keyAt(k, s), key.data()) != 0) return std::nullopt;
    return m.emit(k, s)->record;
  });
}

std::uint32_t KeyFile::entries() {
  Impl& m = impl();
  return m.reading<std::uint32_t>(nullptr, [&] { return m.hdr.entries; });
}

std::vector<KeyEntry> KeyFile::all(int* error) {
  Impl& m = impl();
  return m.reading<std::vector<KeyEntry>>(error, [&] {
    std::vector<KeyEntry> out;
    const long size = io::current().size(fd_);
    if (size >= 0) {  // what the header claims, as far as the file can hold it
      const auto blocks = static_cast<std::uint64_t>(size) / kBlock;
      out.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(m.hdr.entries, blocks * static_cast<unsigned>(m.limit()))));
    }
    Block* k = m.leftmostLeaf();
    std::uint64_t steps = 0;
    for (;;) {
      for (int i = 0; i < Impl::cnt(k); ++i) out.push_back(m.entryAt(k, i));
      const std::uint32_t nx = Impl::nextOf(k);
      if (nx == 0) break;
      if (++steps > m.hdr.nodes) fail(err::RebuildKeys);
      k = m.node(nx);
    }
    return out;
  });
}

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
  const std::vector<KeyEntry>& v = *src;
  const std::size_t lim = static_cast<std::size_t>(shape.limit());
  const std::size_t es = static_cast<std::size_t>(shape.entrySize());
  const std::size_t len = shape.length;

  std::vector<std::size_t> levels;  // nodes per level, leaves first
  levels.push_back(v.empty() ? 1 : (v.size() + lim - 1) / lim);
  while (levels.back() > 1) levels.push_back((levels.back() + lim - 1) / lim);
  std::size_t total = 0;
  for (std::size_t n : levels) total += n;
  if (total >= kLinkMask || v.size() > 0xFFFFFFFFu) return err::DiskFull;

  Header h;
  h.root = static_cast<std::uint32_t>(total);
  h.entries = static_cast<std::uint32_t>(v.size());
  h.nodes = static_cast<std::uint32_t>(total);
  h.lastLeaf = static_cast<std::uint32_t>(levels[0]);
  h.lastRecord = v.empty() ? 0 : v.back().record;
  h.firstRecord = v.empty() ? 0 : v.front().record;
  h.flags = static_cast<std::uint8_t>(shape.flags & 0x71);
  h.limit = static_cast<std::uint8_t>(lim);
  h.components = shape.components;
  h.entrySize = static_cast<std::uint16_t>(es);
  h.height = static_cast<std::uint16_t>(levels.size());

  const std::string tmp = path + ".tmp";
  io::Io& fs = io::current();
  const int fd = fs.open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return fd == -ENOENT ? err::PathNotFound : openError(-fd);
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
  off_t written = 0;

  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{1} << 20);
  int rc = 0;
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

  h.encode(block());
  // Leaves, then each level above; highs holds the highest key of each node just written.
  std::vector<const std::uint8_t*> highs;
  highs.reserve(levels[0]);
  for (std::size_t i = 0; i < levels[0]; ++i) {
    std::uint8_t* b = block();
    const std::size_t from = i * lim, to = std::min(v.size(), from + lim);
    b[0] = static_cast<std::uint8_t>(to - from);
    put32(b + 1, i + 1 < levels[0] ? static_cast<std::uint32_t>(i + 2) : 0);
    put32(b + 5, static_cast<std::uint32_t>(i));
    for (std::size_t j = from; j < to; ++j) {
      std::uint8_t* e = b + kNodeHead + (j - from) * es;
      put32(e, v[j].record);
      if (len > 0) std::memcpy(e + 4, v[j].key.data(), len);
    }
    highs.push_back(to > from ? v[to - 1].key.data() : nullptr);
  }
  std::size_t base = 0;  // node number before the first node of the level below
  for (std::size_t l = 1; l < levels.size(); ++l) {
    const std::size_t below = levels[l - 1];
    const std::size_t first = base + below;  // node number before this level's first
    std::vector<const std::uint8_t*> up;
    up.reserve(levels[l]);
    for (std::size_t i = 0; i < levels[l]; ++i) {
      std::uint8_t* b = block();
      const std::size_t from = i * lim, to = std::min(below, from + lim);
      b[0] = static_cast<std::uint8_t>(to - from);
      put32(b + 1, i + 1 < levels[l] ? static_cast<std::uint32_t>(first + i + 2) : 0);
      put32(b + 5, i > 0 ? static_cast<std::uint32_t>(first + i) : 0);
      for (std::size_t j = from; j < to; ++j) {
        std::uint8_t* e = b + kNodeHead + (j - from) * es;
        put32(e, static_cast<std::uint32_t>(base + j + 1));
        std::memcpy(e + 4, highs[j], len);
      }
      up.push_back(highs[to - 1]);
    }
    highs.swap(up);
    base = first;
  }
  drain();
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

// --- crash safety, batching, cache ---------------------------------------------------------

int KeyFile::beginChange() {
  if (fd_ < 0) return err::FileNotOpen;
  Impl& m = impl();
  if (!m.writable) return err::AccessDenied;
  try {
    if (!m.markOnDisk) {
      m.refresh(true);
      m.ensureMark();
    }
    m.explicitChange = true;
  } catch (const Fail& f) {
    if (f.code == err::RebuildKeys) m.damaged = true;
    return f.code;
  }
  return 0;
}

int KeyFile::endChange() {
  if (fd_ < 0) return err::FileNotOpen;
  Impl& m = impl();
  m.explicitChange = false;
  if (m.batch) return m.damaged ? err::RebuildKeys : 0;  // the mark stays until the flush
  try {
    m.flushAll();
  } catch (const Fail& f) {
    m.damaged = true;
    return f.code;
  }
  return m.damaged ? err::RebuildKeys : 0;
}

bool KeyFile::changeMarked(int* error) {
  auto result = [error](int code, bool marked) {
    if (error != nullptr) *error = code;
    return marked;
  };
  if (fd_ < 0) return result(err::FileNotOpen, false);
  std::uint8_t b[4];
  const long got = readAt(fd_, b, sizeof b, kMetaOffset);
  if (got < 0) return result(err::AccessDenied, false);
  if (got < 4) return result(err::InvalidKeyFile, false);
  return result(0, (get32(b) & kMark) != 0);
}

int KeyFile::sync() { return fd_ < 0 ? 0 : io::sync(fd_); }

int KeyFile::markForRebuild(const std::string& path) {
  io::Io& fs = io::current();
  const int fd = fs.open(path, O_RDWR, 0);
  if (fd == -ENOENT) return 0;
  if (fd < 0) return openError(-fd);
  std::uint8_t b[4] = {0, 0, 0, 0};
  int rc = 0;
  if (readAt(fd, b, sizeof b, kMetaOffset) == 4) {
    put32(b, get32(b) | kMark);
    rc = io::writeAt(fd, b, sizeof b, kMetaOffset);
    if (rc == 0) rc = io::sync(fd);
  }
  fs.close(fd);
  return rc;
}

void KeyFile::setBatch(bool on) {
  Impl& m = impl();
  if (!on && m.batch) (void)flushBatch();
  m.batch = on;
  if (fd_ >= 0 && !on) {
    try {
      m.trim();
    } catch (const Fail&) {
      m.damaged = true;
    }
  }
}

int KeyFile::flushBatch() {
  if (fd_ < 0) return 0;
  Impl& m = impl();
  try {
    m.flushAll();
    m.trim();
  } catch (const Fail& f) {
    m.damaged = true;
    return f.code;
  }
  return m.damaged ? err::RebuildKeys : 0;
}

void KeyFile::setCache(bool on, double factor) {
  Impl& m = impl();
  m.cacheOn = on;
  m.factor = factor > 0 ? std::min(factor, 1.0) : 0.0;
  if (fd_ >= 0 && !on) {
    try {
      m.trim();
    } catch (const Fail&) {
      m.damaged = true;
    }
  }
}

void KeyFile::setCacheNodes(std::size_t nodes) { impl().budgetNodes = nodes; }

void KeyFile::dropCache() {
  Impl& m = impl();
  ++m.gen;
  if (fd_ < 0) return;
  if (m.pending()) (void)flushBatch();
  bool dirty = false;
  for (const auto& blk : m.resident) dirty = dirty || blk->dirty;
  if (!dirty) m.dropAll();
  if (!m.markOnDisk && !m.pending()) {
    m.hdrValid = false;
    m.metaValid = false;
  }
}

// --- check ---------------------------------------------------------------------------------

std::vector<std::string> KeyFile::check(std::uint32_t maxRecord) {
  std::vector<std::string> out;
  if (fd_ < 0) {
    out.push_back("the key file is not open");
    return out;
  }
  Impl& m = impl();
  try {
    m.refresh(false);
  } catch (const Fail&) {
    out.push_back("the header cannot be read, or names a node outside the file");
    return out;
  }
  try {
    m.checkTree(maxRecord, out);
  } catch (const Fail&) {
    out.push_back("the key file cannot be read");
  }
  try {
    m.trim();
  } catch (const Fail&) {
    m.damaged = true;
  }
  return out;
}

void KeyFile::Impl::checkTree(std::uint32_t maxRecord, std::vector<std::string>& out) {
  const Header h = hdr;
  std::size_t problems = 0;
  auto add = [&](std::string s) {
    if (++problems <= kMaxProblems) out.push_back(std::move(s));
    else if (problems == kMaxProblems + 1) out.push_back("and more problems");
  };
  auto num = [](std::uint64_t v) { return std::to_string(v); };

  struct Seen {
    std::uint32_t no, next, prev;
  };
  std::vector<std::vector<Seen>> levels(h.height);
  std::unordered_set<std::uint32_t> reached;
  std::uint64_t total = 0;
  bool haveFirst = false;
  KeyEntry firstEntry, prevEntry, lastEntry;
  bool havePrev = false;
  std::size_t visitedSinceTrim = 0;

  // Walks the subtree of node n at depth; gives its highest entry, or nothing when it is
  // unsound.
  std::function<std::optional<KeyEntry>(std::uint32_t, int, std::uint32_t, int)> walk =
      [&](std::uint32_t n, int depth, std::uint32_t parent, int slot) -> std::optional<KeyEntry> {
    const std::string from =
        parent == 0 ? std::string("the header")
                    : "node " + num(parent) + " entry " + num(static_cast<std::uint64_t>(slot) + 1);
    if (n == 0 || n > h.nodes) {
      add(from + " names node " + num(n) + ", outside the file's " + num(h.nodes) + " nodes");
      return std::nullopt;
    }
    if (!reached.insert(n).second) {
      add(from + " names node " + num(n) + ", reached once already");
      return std::nullopt;
    }
    std::array<std::uint8_t, kBlock> copy{};
    try {
      copy = node(n)->b;
    } catch (const Fail&) {
      add("node " + num(n) + " cannot be read, is short or holds more than " +
          num(static_cast<std::uint64_t>(limit())) + " entries");
      return std::nullopt;
    }
    if (++visitedSinceTrim >= 4096) {
      visitedSinceTrim = 0;
      trim();
    }
    Block view;
    view.no = n;
    view.b = copy;
    const Block* k = &view;
    levels[static_cast<std::size_t>(depth)].push_back(Seen{n, nextOf(k), prevOf(k)});
    const int c = cnt(k);
    const bool leaf = depth == h.height - 1;
    if (c == 0 && !(leaf && depth == 0)) add("node " + num(n) + " is empty");
    if (leaf) {
      total += static_cast<std::uint64_t>(c);
      for (int i = 0; i < c; ++i) {
        KeyEntry e = entryAt(k, i);
        if (e.record == 0 || e.record > maxRecord)
          add("node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1) + ": record " +
              num(e.record) + " is outside 1 to " + num(maxRecord));
        if (!haveFirst) {
          firstEntry = e;
          haveFirst = true;
        }
        if (havePrev) {
          const int order = compareEntries(prevEntry, e);
          if (order >= 0)
            add("node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1) +
                ": out of key order");
          else if (!dups() && prevEntry.key == e.key)
            add("node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1) +
                ": the key value of record " + num(prevEntry.record) +
                " again, in a key without duplicates");
        }
        prevEntry = e;
        havePrev = true;
      }
      if (c == 0) return std::nullopt;
      lastEntry = entryAt(k, c - 1);
      return lastEntry;
    }
    std::optional<KeyEntry> high;
    for (int i = 0; i < c; ++i) {
      if (i > 0 && cmpKey(keyAt(k, i - 1), keyAt(k, i)) > 0)
        add("node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1) +
            ": out of key order");
      const std::uint32_t child = lng(k, i);
      std::optional<KeyEntry> sub = walk(child, depth + 1, n, i);
      if (sub && cmpKey(sub->key.data(), keyAt(k, i)) != 0)
        add("node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1) +
            ": the key is not the highest key under node " + num(child));
      high = sub;
    }
    if (!high) return std::nullopt;
    const std::uint8_t* key = keyAt(k, c - 1);
    return KeyEntry{std::vector<std::uint8_t>(key, key + len()), high->record};
  };
  walk(h.root, 0, 0, 0);

  for (std::size_t d = 0; d < levels.size(); ++d) {
    const auto& row = levels[d];
    const std::string level = "level " + num(d + 1);
    if (row.empty()) {
      add(level + " holds no node: the height " + num(h.height) + " is wrong");
      continue;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::uint32_t wantPrev = i == 0 ? 0 : row[i - 1].no;
      const std::uint32_t wantNext = i + 1 == row.size() ? 0 : row[i + 1].no;
      if (row[i].prev != wantPrev)
        add(level + ": node " + num(row[i].no) + " links back to " + num(row[i].prev) +
            " instead of " + num(wantPrev));
      if (row[i].next != wantNext)
        add(level + ": node " + num(row[i].no) + " links on to " + num(row[i].next) +
            " instead of " + num(wantNext));
    }
  }
  const auto& leaves = levels.back();
  if (!leaves.empty() && leaves.back().no != h.lastLeaf)
    add("the header's last leaf is node " + num(h.lastLeaf) + ", the rightmost leaf is node " +
        num(leaves.back().no));
  if (total != h.entries)
    add("the header counts " + num(h.entries) + " entries, the leaves hold " + num(total));
  const std::uint32_t wantFirst = haveFirst ? firstEntry.record : 0;
  const std::uint32_t wantLast = haveFirst ? lastEntry.record : 0;
  if (h.firstRecord != wantFirst)
    add("the header's first record is " + num(h.firstRecord) + ", the first entry's is " +
        num(wantFirst));
  if (h.lastRecord != wantLast)
    add("the header's last record is " + num(h.lastRecord) + ", the last entry's is " +
        num(wantLast));

  // Node 1's LONG: the mark and the free list.
  std::uint8_t b[4];
  if (readAt(fd(), b, 4, kMetaOffset) != 4) {
    add("node 1 is missing");
    return;
  }
  const std::uint32_t meta = markOnDisk ? metaNow() : get32(b);
  if ((meta & kMark) != 0 && !markOnDisk) add("the file carries the mark of an unfinished change");
  std::uint32_t f = markOnDisk || metaValid ? freeHead : (meta & kLinkMask);
  if (!markOnDisk && !metaValid && (meta & kFreeTag) != 0)
    add("node 1 holds an unknown value at offset 9");
  std::unordered_set<std::uint32_t> onList;
  while (f != 0) {
    if (f > h.nodes || f == 1) {
      add("the free list names node " + num(f) + ", which cannot be free");
      break;
    }
    if (!onList.insert(f).second) {
      add("the free list runs in a circle at node " + num(f));
      break;
    }
    if (reached.count(f) != 0) add("node " + num(f) + " is on the free list and in the tree");
    Block* k = nullptr;
    try {
      k = node(f);
    } catch (const Fail&) {
      add("free node " + num(f) + " cannot be read");
      break;
    }
    if (cnt(k) != 0 || nextOf(k) != 0 || prevOf(k) != 0 || (ours(k) & ~kLinkMask) != kFreeTag) {
      add("node " + num(f) + " is on the free list but not marked free");
      break;
    }
    f = ours(k) & kLinkMask;
  }
}

}  // namespace rt
