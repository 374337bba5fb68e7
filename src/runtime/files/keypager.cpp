#include "internal/keypager.h"

#include <algorithm>
#include <cstring>

#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "runtime/files/keyfile.h"

namespace rt {
namespace {

constexpr std::size_t kMinCache = 512;  // nodes a key file with its cache on may always keep
constexpr std::size_t kSpares = 64;     // blocks kept for reuse
// What a node in memory costs: the block, and its places in the resident list and the map.
constexpr std::size_t kNodeCost = sizeof(keys::Block) + 2 * sizeof(void*);

// The one budget of the key files' nodes (see setCacheBytes). Never destroyed: key files in
// objects of static duration leave it when they go.
struct Pool {
  std::size_t bytes = std::size_t{16} << 20;
  std::size_t limit = bytes / kNodeCost;
  std::vector<keys::Pager*> members;
  std::vector<std::unique_ptr<keys::Block>> spare;
  std::uint64_t clock = 0;
};
Pool& pool() {
  static Pool* const p = new Pool;
  return *p;
}

long dropAfter = -1;  // writes left before writes are dropped; -1: never
std::uint64_t writeCount = 0;

}  // namespace

void keyFileDropWritesAfter(long n) { dropAfter = n < 0 ? -1 : n; }
std::uint64_t keyFileWrites() { return writeCount; }

namespace keys {

using bytes::get16;
using bytes::get32;
using bytes::put16;
using bytes::put32;

void fail(int code) { throw Fail{code}; }

namespace {
DiskGate gGate = nullptr;
void* gGateContext = nullptr;
void passGate() {
  if (gGate != nullptr)
    if (const int rc = gGate(gGateContext)) fail(rc);
}
}  // namespace

void setDiskGate(DiskGate gate, void* context) {
  gGate = gate;
  gGateContext = context;
}

void setCacheBytes(std::size_t bytes) {
  pool().bytes = bytes;
  pool().limit = bytes / kNodeCost;
}
std::size_t cacheBytes() { return pool().bytes; }
std::size_t cacheNodeLimit() { return pool().limit; }
std::size_t cachedNodes() {
  std::size_t n = 0;
  for (const Pager* m : pool().members) n += m->held();
  return n;
}

void writeAt(int fd, const std::uint8_t* buf, std::size_t n, off_t at) {
  if (dropAfter == 0) return;  // the process is taken to have died: nothing reaches the file
  if (dropAfter > 0) --dropAfter;
  ++writeCount;
  if (int rc = io::writeAt(fd, buf, n, at)) fail(rc);
}

bool holdsNodes(long size, std::uint32_t nodes) {
  return size > 0 && static_cast<std::uint64_t>(nodes) * kBlock < static_cast<std::uint64_t>(size);
}

void Header::decode(const std::uint8_t* p) {
  namespace at = headerAt;
  root = get32(p + at::Root);
  entries = get32(p + at::Entries);
  nodes = get32(p + at::Nodes);
  lastLeaf = get32(p + at::LastLeaf);
  lastRecord = get32(p + at::LastRecord);
  firstRecord = get32(p + at::FirstRecord);
  zero = get32(p + at::Zero);
  flags = p[at::Flags];
  limit = p[at::Limit];
  components = p[at::Components];
  entrySize = get16(p + at::EntrySize);
  height = get16(p + at::Height);
}

void Header::encode(std::uint8_t* p) const {
  namespace at = headerAt;
  std::memset(p, 0, kHeaderBytes);
  put32(p + at::Root, root);
  put32(p + at::Entries, entries);
  put32(p + at::Nodes, nodes);
  put32(p + at::LastLeaf, lastLeaf);
  put32(p + at::LastRecord, lastRecord);
  put32(p + at::FirstRecord, firstRecord);
  p[at::Flags] = flags;
  p[at::Limit] = limit;
  p[at::Components] = components;
  put16(p + at::EntrySize, entrySize);
  put16(p + at::Height, height);
}

// --- the file ------------------------------------------------------------------------------

Pager::~Pager() { leave(); }

void Pager::join() {
  if (pooled_) return;
  pool().members.push_back(this);
  pooled_ = true;
}

void Pager::leave() {
  if (!pooled_) return;
  auto& m = pool().members;
  m.erase(std::remove(m.begin(), m.end(), this), m.end());
  pooled_ = false;
}

void Pager::attach(int fd, bool writable, const Header& h, std::uint32_t meta) {
  reset();
  join();
  fd_ = fd;
  writable_ = writable;
  nodeReads_ = 0;
  hdr_ = h;
  hdrValid_ = true;
  checkedNodes_ = h.nodes;
  freeHead_ = freeOnDisk_ = freeHeadOf(meta, h.nodes);
  metaValid_ = true;
}

void Pager::reset() {
  dropAll();
  leave();
  busy_ = false;
  fd_ = -1;
  hdr_ = Header{};
  hdrValid_ = hdrDirty_ = metaValid_ = false;
  checkedNodes_ = 0;
  markOnDisk_ = explicitChange = damaged = covered = false;
  freeHead_ = freeOnDisk_ = 0;
}

void Pager::setCache(bool on, double factor) {
  cacheOn_ = on;
  factor_ = factor > 0 ? std::min(factor, 1.0) : 0.0;
}

void Pager::invalidate() {
  if (!markOnDisk_ && !pending()) {
    hdrValid_ = false;
    metaValid_ = false;
  }
}

// --- nodes in memory -----------------------------------------------------------------------

Block* Pager::adopt(std::uint32_t n) {
  std::unique_ptr<Block> blk;
  auto& spare = pool().spare;
  if (!spare.empty()) {
    blk = std::move(spare.back());
    spare.pop_back();
  } else {
    blk = std::make_unique<Block>();
  }
  blk->no = n;
  blk->dirty = false;
  blk->ref = true;
  blk->keep = false;
  blk->leaving = false;
  blk->op = 0;
  if (n >= where_.size())
    where_.resize(std::max<std::size_t>(std::size_t{n} + 1, where_.size() * 2), nullptr);
  blk->at = resident_.size();
  where_[n] = blk.get();
  resident_.push_back(std::move(blk));
  return resident_.back().get();
}

void Pager::evictAt(std::size_t i) {
  where_[resident_[i]->no] = nullptr;
  if (i + 1 != resident_.size()) {
    std::swap(resident_[i], resident_.back());
    resident_[i]->at = i;
  }
  if (auto& spare = pool().spare; spare.size() < kSpares)
    spare.push_back(std::move(resident_.back()));
  resident_.pop_back();
}

void Pager::dropAll() {
  auto& spare = pool().spare;
  for (auto& blk : resident_) {
    where_[blk->no] = nullptr;
    if (spare.size() < kSpares) spare.push_back(std::move(blk));
  }
  resident_.clear();
  dirtyList_.clear();
  hand_ = 0;
}

bool Pager::anyDirty() const {
  for (const auto& blk : resident_)
    if (blk->dirty) return true;
  return false;
}

Block* Pager::node(std::uint32_t n) {
  if (n == 0 || n > hdr_.nodes) fail(err::RebuildKeys);
  if (Block* k = lookup(n)) {
    k->ref = true;
    return k;
  }
  passGate();
  std::array<std::uint8_t, kBlock> buf{};
  const long got = io::readAt(fd_, buf.data(), kBlock, nodeOffset(n));
  if (got < 0) fail(err::AccessDenied);
  ++nodeReads_;
  const auto have = static_cast<std::size_t>(got);
  if (have < kNodeHead || buf[0] > limit_ ||
      have < kNodeHead + static_cast<std::size_t>(buf[0]) * entrySize_)
    fail(err::RebuildKeys);
  Block* k = adopt(n);
  k->b = buf;
  return k;
}

Block* Pager::fresh(std::uint32_t n) {
  if (Block* old = lookup(n)) evictAt(old->at);
  Block* k = adopt(n);
  k->b.fill(0);
  k->op = opId_;
  k->dirty = true;
  dirtyList_.push_back(n);
  created_.push_back(n);
  return k;
}

// What this key file may always keep: a few hundred nodes with its cache on (more when the
// cache was given a share of the file or a floor of its own), a batch's nodes.
std::size_t Pager::floor() const {
  std::size_t c = 0;
  if (cacheOn_) {
    const double share = factor_ * static_cast<double>(hdr_.nodes);
    c = std::max({kMinCache, static_cast<std::size_t>(share), budgetNodes_});
  }
  if (batch_) c = std::max(c, batchNodes_);
  return c;
}

// With the cache on, whatever of the budget the other key files do not hold.
std::size_t Pager::capacity() const {
  std::size_t c = floor();
  if (cacheOn_) {
    const std::size_t others = othersHeld(), limit = pool().limit;
    if (limit > others) c = std::max(c, limit - others);
  }
  return c;
}

std::size_t Pager::othersHeld() const {
  std::size_t n = 0;
  for (const Pager* m : pool().members)
    if (m != this) n += m->resident_.size();
  return n;
}

void Pager::trim() {
  // Over the budget, the others give way first; then this file keeps what is left to it.
  if (cacheOn_ && !batch_ && resident_.size() + othersHeld() > pool().limit) makeRoom();
  const std::size_t cap = capacity();
  if (cap == 0) {
    if (anyDirty()) flushDirty();
    dropAll();
    return;
  }
  if (resident_.size() <= cap) return;
  // A batch goes back to seven eighths of its cap, so the changed nodes it lets go are
  // written together; a cache lets go just what is over it, into blocks it takes again.
  shrinkTo(batch_ ? cap - cap / 8 : cap);
}

bool Pager::canGive() const {
  return fd_ >= 0 && !busy_ && !batch_ && !pending() && !markOnDisk_ && resident_.size() > floor();
}

void Pager::makeRoom() {
  Pool& p = pool();
  std::size_t total = 0;
  for (const Pager* m : p.members) total += m->resident_.size();
  while (total > p.limit) {
    Pager* last = nullptr;
    for (Pager* m : p.members)
      if (m != this && m->canGive() && (last == nullptr || m->used_ < last->used_)) last = m;
    if (last == nullptr) return;
    const std::size_t give = std::min(total - p.limit, last->resident_.size() - last->floor());
    last->shrinkTo(last->resident_.size() - give);
    total -= give;
  }
}

void Pager::settle() {
  busy_ = false;
  used_ = ++pool().clock;
  trim();
}

// Lets nodes go until keep are left. The clock passes over the nodes used since it last came
// by and, while others can go, over those the tree keeps (the levels above the leaves, which
// nearly every operation passes). Clean nodes go at once; changed ones are written out
// together, in node order and in runs, and then go.
void Pager::shrinkTo(std::size_t keep) {
  if (resident_.size() <= keep) return;
  const std::size_t need = resident_.size() - keep;
  std::size_t chosen = 0, passed = 0;
  bool spareKept = true;
  victims_.clear();
  while (chosen < need) {
    if (hand_ >= resident_.size()) hand_ = 0;
    Block* k = resident_[hand_].get();
    if (k->leaving || k->ref || (k->keep && spareKept)) {
      k->ref = false;
      ++hand_;
      if (++passed > 2 * resident_.size()) spareKept = false;  // only kept nodes are left
      continue;
    }
    passed = 0;
    ++chosen;
    if (k->dirty) {
      k->leaving = true;
      victims_.push_back(k);
      ++hand_;
      continue;
    }
    evictAt(hand_);
  }
  if (victims_.empty()) return;
  writeInOrder(victims_);
  for (Block* k : victims_) evictAt(k->at);
  victims_.clear();
}

// --- a change ------------------------------------------------------------------------------

void Pager::begin() {
  ++opId_;
  saved_.clear();
  created_.clear();
  savedHdr_ = hdr_;
  savedFree_ = freeHead_;
  savedHdrDirty_ = hdrDirty_;
}

void Pager::touch(Block* k) {
  if (k->op != opId_) {
    saved_.push_back(Saved{k, k->dirty, k->b});
    k->op = opId_;
  }
  if (!k->dirty) {
    k->dirty = true;
    dirtyList_.push_back(k->no);
  }
}

void Pager::rollback() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    it->blk->b = it->bytes;
    it->blk->dirty = it->dirty;
  }
  for (std::uint32_t n : created_)
    if (Block* k = lookup(n)) evictAt(k->at);
  hdr_ = savedHdr_;
  freeHead_ = savedFree_;
  hdrDirty_ = savedHdrDirty_;
}

void Pager::end() {
  saved_.clear();
  created_.clear();
}

Block* Pager::alloc() {
  if (freeHead_ != 0) {
    const std::uint32_t h = freeHead_;
    Block* k = nullptr;
    if (h != 1 && h != hdr_.root && h <= hdr_.nodes) {
      try {
        k = node(h);
      } catch (const Fail&) {
        k = nullptr;
      }
    }
    if (k != nullptr && k->markedFree()) {
      const std::uint32_t link = k->ours() & kLinkMask;
      freeHead_ = link <= hdr_.nodes && link != h ? link : 0;
      touch(k);
      k->b.fill(0);
      k->keep = false;
      return k;
    }
    freeHead_ = 0;  // the list does not check out: leave it and grow the file
  }
  if (hdr_.nodes >= kLinkMask) fail(err::DiskFull);
  ++hdr_.nodes;
  hdrDirty_ = true;
  return fresh(hdr_.nodes);
}

void Pager::freeNode(Block* k) {
  touch(k);
  k->b.fill(0);
  k->keep = false;
  if (k->no == 1) return;  // keeps the file's mark; never reused
  put32(k->b.data() + 9, kFreeTag | freeHead_);
  freeHead_ = k->no;
}

// --- writing -------------------------------------------------------------------------------

void Pager::writeMeta(std::uint32_t v) {
  std::uint8_t b[4];
  put32(b, v);
  writeAt(fd_, b, 4, kMetaOffset);
  freeOnDisk_ = v & ~kMark;
  if (Block* one = lookup(1)) put32(one->b.data() + 9, v);
}

void Pager::ensureMark() {
  if (markOnDisk_ || (covered && !damaged)) return;
  writeMeta(freeHead_ | kMark);
  markOnDisk_ = true;
}

void Pager::flushDirty() {
  if (dirtyList_.empty()) return;
  victims_.clear();
  for (std::uint32_t n : dirtyList_)
    if (Block* k = lookup(n); k != nullptr && k->dirty) victims_.push_back(k);
  writeInOrder(victims_);
  victims_.clear();
  dirtyList_.clear();
}

// Writes the changed nodes among blocks in node order, consecutive nodes in one write.
void Pager::writeInOrder(const std::vector<Block*>& blocks) {
  order_.clear();
  for (Block* k : blocks)
    if (k->dirty) order_.emplace_back(k->no, k);
  std::sort(order_.begin(), order_.end());
  order_.erase(std::unique(order_.begin(), order_.end()), order_.end());
  std::size_t i = 0;
  while (i < order_.size()) {
    ensureMark();
    const std::uint32_t start = order_[i].first;
    writeBuf_.clear();
    std::size_t j = i;
    while (j < order_.size() && j - i < 256 &&
           order_[j].first == start + static_cast<std::uint32_t>(j - i)) {
      Block* r = order_[j].second;
      if (r->no == 1) {
        put32(r->b.data() + 9, metaNow());
        freeOnDisk_ = freeHead_;
      }
      writeBuf_.insert(writeBuf_.end(), r->b.begin(), r->b.end());
      ++j;
    }
    writeAt(fd_, writeBuf_.data(), writeBuf_.size(), nodeOffset(start));
    for (std::size_t r = i; r < j; ++r) order_[r].second->dirty = false;
    i = j;
  }
}

void Pager::writeHeader() {
  ensureMark();
  std::uint8_t b[kHeaderBytes];
  hdr_.encode(b);
  writeAt(fd_, b, kHeaderBytes, 0);
  hdrDirty_ = false;
}

void Pager::flushAll() {
  if (damaged) ensureMark();
  flushDirty();
  if (hdrDirty_) writeHeader();
  if (markOnDisk_ && !explicitChange && !damaged) {
    writeMeta(freeHead_);
    markOnDisk_ = false;
  } else if (!markOnDisk_ && freeHead_ != freeOnDisk_) {
    writeMeta(freeHead_);  // a covered change that took or freed nodes
  }
}

// --- reading the header --------------------------------------------------------------------

void Pager::readHeader() {
  passGate();
  std::uint8_t b[kHeaderBytes];
  const long got = io::readAt(fd_, b, kHeaderBytes, 0);
  if (got < 0) fail(err::AccessDenied);
  if (static_cast<std::size_t>(got) < kHeaderBytes) fail(err::RebuildKeys);
  Header h;
  h.decode(b);
  if (!h.nodesInRange() || !h.heightSane() || h.entrySize != entrySize_ || h.limit != limit_)
    fail(err::RebuildKeys);
  if (h.nodes > checkedNodes_) {  // the file must hold the nodes the header counts
    const long size = io::current().size(fd_);
    if (size < 0) fail(err::AccessDenied);
    if (!holdsNodes(size, h.nodes)) fail(err::RebuildKeys);
    checkedNodes_ = h.nodes;
  }
  if (!(cacheOn_ || batch_) || !hdrValid_ || !h.sameShape(hdr_)) {
    // Someone else's change: nothing kept in memory may be used.
    if (!resident_.empty()) dropAll();
  }
  hdr_ = h;
  hdrValid_ = true;
  hdrDirty_ = false;
}

void Pager::readMeta() {
  passGate();
  std::uint8_t b[4];
  const long got = io::readAt(fd_, b, 4, kMetaOffset);
  if (got < 0) fail(err::AccessDenied);
  if (got < 4) fail(err::RebuildKeys);
  const std::uint32_t v = get32(b);
  if ((v & kMark) != 0) fail(err::RebuildKeys);  // left by a station that died mid-change
  freeHead_ = freeOnDisk_ = freeHeadOf(v, hdr_.nodes);
  metaValid_ = true;
}

void Pager::refresh(bool forChange) {
  busy_ = true;
  if (!hdrValid_ || !trustMemory()) readHeader();
  if (forChange && (!metaValid_ || !trustMemory())) readMeta();
}

}  // namespace keys
}  // namespace rt
