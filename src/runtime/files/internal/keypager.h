// The pager under the key files: the blocks of one key file, the header, node 1's LONG, the
// nodes held in memory (cache, batch, the change in progress) and the order in which they
// reach the disk. It reads and writes whole nodes by number and knows nothing of keys or of
// the order of entries; the tree (keytree.cpp) does. For the key files' code alone.
//
// The bytes, all numbers little-endian.
//
// Block 0, the header: drawn in keyheader.h.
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
// The LONG at offset 9 is ours:
//   node 1      bit 31: the change mark, set before the first node of a change is written
//               and cleared after the last (header included). A file that carries it was left
//               in the middle of a change and is rebuilt from its data file. A single change
//               whose data file's journal is written first sets none: the journal tells of a
//               station that died in it.
//               bits 0-29: the first node of the free list (0 = empty).
//   free node   0x40000000 + the next node of the free list; the rest of the node is zero.
//   other nodes 0.
// A node that empties or merges away is put on the free list and taken again by the next
// allocation before the file grows. Free nodes are in no level's links and no inner entry
// names them, so programs that only follow the root, the children and the leaf links never
// see them. Node 1 is never put on the list (it carries the mark): when it leaves the tree it
// stays empty and unused. A list that does not check out (a node that is not marked free) is
// dropped and the file grows instead.
//
// Writes: changes are made to nodes in memory and written when the change is complete (or,
// while batching, at the flush): first the mark, then the nodes, then the header, then the
// mark is cleared. A process that dies between two writes leaves the mark set (or the
// data file's journal open), or the file exactly as it was before or after the change.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "internal/keyheader.h"
#include "runtime/base/bytes.h"

namespace rt::keys {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNodeHead = 13;
constexpr std::uint32_t kMark = 0x80000000u;
constexpr std::uint32_t kFreeTag = 0x40000000u;
constexpr std::uint32_t kLinkMask = 0x3FFFFFFFu;
constexpr off_t kMetaOffset = static_cast<off_t>(kBlock) + 9;

inline off_t nodeOffset(std::uint32_t n) {
  return static_cast<off_t>(n) * static_cast<off_t>(kBlock);
}

// A failed step inside an operation; the operation returns the code.
struct Fail {
  int code;
};
[[noreturn]] void fail(int code);

// Every write to an open key file goes through here (the crash tests' drop hook included).
void writeAt(int fd, const std::uint8_t* buf, std::size_t n, off_t at);

// True when a file of size bytes reaches into the last of its nodes.
bool holdsNodes(long size, std::uint32_t nodes);

// The free-list head that node 1's LONG v names, 0 when it names none that can be.
inline std::uint32_t freeHeadOf(std::uint32_t v, std::uint32_t nodes) {
  return (v & kFreeTag) != 0 || (v & kLinkMask) > nodes ? 0 : (v & kLinkMask);
}

// One node in memory, and the head of its bytes.
struct Block {
  std::uint32_t no = 0;
  std::size_t at = 0;  // index among the nodes in memory
  bool dirty = false;
  bool ref = false;
  bool keep = false;     // the tree's word that many operations pass it (a node above the leaves)
  bool leaving = false;  // chosen to leave memory once it is written
  std::uint64_t op = 0;  // the change that last saved a copy of this node
  std::array<std::uint8_t, kBlock> b{};

  int cnt() const { return b[0]; }
  void setCnt(int c) { b[0] = static_cast<std::uint8_t>(c); }
  std::uint32_t next() const { return bytes::get32(b.data() + 1); }
  std::uint32_t prev() const { return bytes::get32(b.data() + 5); }
  void setNext(std::uint32_t v) { bytes::put32(b.data() + 1, v); }
  void setPrev(std::uint32_t v) { bytes::put32(b.data() + 5, v); }
  std::uint32_t ours() const { return bytes::get32(b.data() + 9); }
  bool markedFree() const {
    return cnt() == 0 && next() == 0 && prev() == 0 && (ours() & ~kLinkMask) == kFreeTag;
  }
};

// The nodes every key file of the process keeps between operations come from one budget:
// a key file in use takes what the others do not use, and the one used least recently gives
// way first (down to a few hundred nodes each). A node is counted with what it costs in
// memory, not only its 512 bytes.
void setCacheBytes(std::size_t bytes);
std::size_t cacheBytes();
// The nodes all open key files hold in memory now, and the most the budget lets them hold.
std::size_t cachedNodes();
std::size_t cacheNodeLimit();
// A gate every read of a node or header that is not in memory passes first, while one is
// set: a code other than 0 fails the operation with it instead (a read that is to be served
// from memory, or that must look at something else before it goes to disk).
using DiskGate = int (*)(void* context);
void setDiskGate(DiskGate gate, void* context);

class Pager {
 public:
  Pager() = default;
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;
  // The node shape the header and every node read must agree with.
  void setShape(std::size_t entrySize, int limit) {
    entrySize_ = entrySize;
    limit_ = limit;
  }
  // Takes over an open file whose header h and node 1's LONG meta were read and checked.
  void attach(int fd, bool writable, const Header& h, std::uint32_t meta);
  // Forgets the file and everything held for it (settings stay).
  void reset();
  int fd() const { return fd_; }
  std::size_t held() const { return resident_.size(); }
  bool writable() const { return writable_; }

  // Settings.
  void setCache(bool on, double factor);
  bool cacheOn() const { return cacheOn_; }
  void setBudget(std::size_t nodes) { budgetNodes_ = nodes; }
  void setBatch(bool on) { batch_ = on; }
  void setBatchNodes(std::size_t nodes) { batchNodes_ = std::max<std::size_t>(nodes, 64); }
  bool batch() const { return batch_; }

  // The header as this station last read or changed it; headerChanged() after a change.
  Header& header() { return hdr_; }
  const Header& header() const { return hdr_; }
  void headerChanged() { hdrDirty_ = true; }

  // Reads the header (and for a change node 1's LONG) again unless memory can be trusted.
  void refresh(bool forChange);
  // Forgets the header and the LONG, so the next refresh reads them, when nothing is held.
  void invalidate();

  // Node n, read and checked when it is not in memory (46 for a number outside the file or a
  // node whose count does not fit).
  Block* node(std::uint32_t n);

  // A change: begin() before it, then touch() each node before changing it; rollback() puts
  // every node, the header and the free list back as they were at begin(); end() after
  // either. A change never writes before end() unless the store overflows.
  void begin();
  void touch(Block* k);
  void rollback();
  void end();
  // A node for the tree to fill: from the free list, else a new one at the end of the file.
  // Zeroed and touched.
  Block* alloc();
  // Puts k on the free list (node 1 is only emptied).
  void freeNode(Block* k);

  // Sets the change mark on disk before the first write of a change.
  void ensureMark();
  // Writes everything held back and clears the mark when no change is open.
  void flushAll();
  // Brings the store back to its size during an operation.
  void trim();
  // The same once an operation is over: the key files used less recently give way first
  // when the budget is spent.
  void settle();
  bool pending() const { return hdrDirty_ || !dirtyList_.empty(); }
  bool anyDirty() const;
  void dropAll();

  // The change mark: set by this station and not cleared yet; an explicit change open;
  // found inconsistent during a change (the mark then stays for good).
  bool markOnDisk() const { return markOnDisk_; }
  bool explicitChange = false;
  bool damaged = false;
  // The change is covered by the data file's journal, written before any node of it: a
  // station that dies in it is found there, so no mark is set (unless the file is damaged).
  bool covered = false;
  // Node 1's LONG as it will be written now, the free list's head, and whether it was read.
  std::uint32_t metaNow() const { return freeHead_ | (markOnDisk_ ? kMark : 0); }
  std::uint32_t freeHead() const { return freeHead_; }
  bool metaValid() const { return metaValid_; }

  std::uint64_t nodeReads() const { return nodeReads_; }

 private:
  struct Saved {
    Block* blk;
    bool dirty;
    std::array<std::uint8_t, kBlock> bytes;
  };

  Block* lookup(std::uint32_t n) const { return n < where_.size() ? where_[n] : nullptr; }
  Block* adopt(std::uint32_t n);
  Block* fresh(std::uint32_t n);
  void evictAt(std::size_t i);
  std::size_t floor() const;
  std::size_t capacity() const;
  std::size_t othersHeld() const;
  void shrinkTo(std::size_t keep);
  void makeRoom();
  bool canGive() const;
  void join();
  void leave();
  bool trustMemory() const { return cacheOn_ || batch_ || markOnDisk_; }
  void readHeader();
  void readMeta();
  void writeMeta(std::uint32_t v);
  void flushDirty();
  void writeInOrder(const std::vector<Block*>& blocks);
  void writeHeader();

  int fd_ = -1;
  bool writable_ = false;
  std::size_t entrySize_ = 0;
  int limit_ = 0;
  std::uint64_t nodeReads_ = 0;

  bool cacheOn_ = false;
  double factor_ = 0.25;
  std::size_t budgetNodes_ = 0;
  bool batch_ = false;
  std::size_t batchNodes_ = std::size_t{1} << 18;

  Header hdr_;
  bool hdrValid_ = false;
  bool hdrDirty_ = false;
  std::uint32_t freeHead_ = 0;
  std::uint32_t freeOnDisk_ = 0;  // the free list's head as node 1's LONG on disk names it
  bool metaValid_ = false;
  std::uint32_t checkedNodes_ = 0;  // a node count the file was seen to hold
  bool markOnDisk_ = false;

  // Nodes in memory: those of the operation in progress, the cache, a batch's changes.
  std::vector<std::unique_ptr<Block>> resident_;
  std::vector<Block*> where_;  // node -> its copy in memory, or nullptr
  std::size_t hand_ = 0;
  bool busy_ = false;       // between refresh() and settle(): its nodes are in use
  bool pooled_ = false;     // counted in the budget
  std::uint64_t used_ = 0;  // when it last settled
  std::vector<std::uint32_t> dirtyList_;
  std::vector<std::uint8_t> writeBuf_;
  std::vector<Block*> victims_;
  std::vector<std::pair<std::uint32_t, Block*>> order_;

  // The change in progress, to undo it when it fails half way.
  std::uint64_t opId_ = 0;
  std::vector<Saved> saved_;
  std::vector<std::uint32_t> created_;
  Header savedHdr_;
  std::uint32_t savedFree_ = 0;
  bool savedHdrDirty_ = false;
};

}  // namespace rt::keys
