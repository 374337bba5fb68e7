// Key files: the tree. The bytes of the header and of a node, node 1's LONG, the free list
// and the order of writes are drawn in keypager.h, next to the code that reads and writes
// them; what follows is how entries are ordered, found and moved between nodes.
//
// Entries are ordered by key bytes (unsigned) and then by record number. Among equal key
// bytes the inner keys alone cannot tell children apart, so a search that must find one
// exact entry looks at the record of the highest entry under each such child.
//
// Splits: a full node splits in two halves, except when an entry is added after the last
// entry of the rightmost node of a level: then the node stays full and the new node starts
// with the one entry, so keys added in ascending order fill their nodes. A node that falls
// below half the limit borrows from or merges with a neighbour under the same parent (the
// left one first). A root above the leaves with one child gives way to that child. Nodes
// that leave the tree go to the pager's free list and are taken again by the next split.
#include "runtime/files/keyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/base/bytes.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "runtime/files/keypager.h"
#include "runtime/files/keytree.h"

namespace rt {

using bytes::get32;
using bytes::put32;
using io::openError;
using io::readAt;
using io::writeError;
using keys::Block;
using keys::Fail;
using keys::fail;
using keys::Header;
using keys::holdsNodes;
using keys::kBlock;
using keys::kHeaderBytes;
using keys::kLinkMask;
using keys::kMark;
using keys::kMetaOffset;
using keys::kNodeHead;

namespace {

bool shapeUsable(const KeySpec& shape) { return shape.length > 0 && shape.limit() >= 2; }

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

// --- searching --------------------------------------------------------------------------
// The record of the highest entry under node n, levels above the leaves.
std::uint32_t KeyFile::Impl::highestRecord(std::uint32_t n, int levels) {
  for (;;) {
    Block* k = node(n);
    if (cnt(k) == 0) fail(err::RebuildKeys);
    if (levels == 0) return lng(k, cnt(k) - 1);
    n = lng(k, cnt(k) - 1);
    --levels;
  }
}
// First leaf slot whose entry is not below (key, rec).
int KeyFile::Impl::lowerLeaf(const Block* k, const std::uint8_t* key, std::uint32_t rec) const {
  int lo = 0, hi = cnt(k);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (cmpEntry(k, mid, key, rec) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
int KeyFile::Impl::lowerInner(const Block* k, const std::uint8_t* key) const {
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
void KeyFile::Impl::descend(const std::uint8_t* key, std::uint32_t rec) {
  path.clear();
  std::uint32_t n = hdr().root;
  const int height = hdr().height;
  for (int level = 0; level < height; ++level) {
    Block* k = node(n);
    if (level == height - 1) {
      path.push_back(Step{k, lowerLeaf(k, key, rec)});
      return;
    }
    k->keep = true;  // a node above the leaves: every descent passes one of these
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
bool KeyFile::Impl::forward(Block*& k, int& slot) {
  std::uint64_t steps = 0;
  while (slot >= cnt(k)) {
    const std::uint32_t nx = nextOf(k);
    if (nx == 0) return false;
    if (++steps > hdr().nodes) fail(err::RebuildKeys);
    const std::uint32_t from = k->no;
    k = node(nx);
    if (prevOf(k) != from) fail(err::RebuildKeys);  // the links disagree: a broken chain
    slot = 0;
  }
  return true;
}
bool KeyFile::Impl::backward(Block*& k, int& slot) {
  std::uint64_t steps = 0;
  while (slot < 0) {
    const std::uint32_t pv = prevOf(k);
    if (pv == 0) return false;
    if (++steps > hdr().nodes) fail(err::RebuildKeys);
    const std::uint32_t from = k->no;
    k = node(pv);
    if (nextOf(k) != from) fail(err::RebuildKeys);
    slot = cnt(k) - 1;
  }
  return true;
}
KeyFile::Impl::Block* KeyFile::Impl::leftmostLeaf() {
  std::uint32_t n = hdr().root;
  for (int level = 0; level + 1 < hdr().height; ++level) {
    Block* k = node(n);
    if (cnt(k) == 0) fail(err::RebuildKeys);
    n = lng(k, 0);
  }
  return node(n);
}
// The hint follows the entry at (k, slot).
void KeyFile::Impl::remember(const Block* k, int slot) {
  const std::uint8_t* key = keyAt(k, slot);
  hint.valid = true;
  hint.leaf = k->no;
  hint.slot = slot;
  hint.key.assign(key, key + len());  // same length every time: no allocation after the first
  hint.record = lng(k, slot);
  hint.gen = gen;
  hint.shape = hdr();
}
bool KeyFile::Impl::fromHint(const std::uint8_t* key, std::uint32_t rec, Block*& k, int& slot) {
  if (!hint.valid || hint.gen != gen || !hint.shape.sameShape(hdr()) || hint.record != rec ||
      cmpKey(hint.key.data(), key) != 0)
    return false;
  Block* b = nullptr;
  try {
    b = node(hint.leaf);
  } catch (const Fail&) {
    return false;
  }
  if (!entryIs(b, hint.slot, key, rec)) return false;
  k = b;
  slot = hint.slot;
  return true;
}
// The first entry not below (key, rec): its place (slot may be past the end of the leaf).
void KeyFile::Impl::locate(const std::uint8_t* key, std::uint32_t rec, Block*& k, int& slot) {
  if (fromHint(key, rec, k, slot)) return;
  descend(key, rec);
  k = path.back().blk;
  slot = path.back().slot;
}

// The walk: the start's place, then entry after entry along the leaf links. The first entry
// must lie on the start's side of (key, rec), each entry beyond the one before it, every
// step goes to another leaf at most once per node of the file (a file whose links run in a
// circle would otherwise hand out the same entries for ever), and the store is trimmed as
// the walk goes, so a walk through the whole file with the cache off holds a few nodes,
// not the file.
void KeyFile::Impl::walk(KeyStart start, const std::uint8_t* key, std::uint32_t rec,
                         const KeyVisit& visit) {
  Block* k = nullptr;
  int s = 0;
  int lo = -1, hi = 1;  // where the first entry may lie against (key, rec)
  switch (start) {
    case KeyStart::First:
      k = leftmostLeaf();
      break;
    case KeyStart::Last:
      k = node(hdr().lastLeaf);
      s = cnt(k) - 1;
      break;
    case KeyStart::AtOrAfter:
      locate(key, rec, k, s);
      lo = 0;
      break;
    case KeyStart::After:
      locate(key, rec, k, s);
      if (forward(k, s) && entryIs(k, s, key, rec)) ++s;
      lo = 1;
      break;
    case KeyStart::AtOrBefore: {
      locate(key, rec, k, s);
      Block* fk = k;
      int fs = s;
      if (forward(fk, fs) && entryIs(fk, fs, key, rec)) {
        k = fk;
        s = fs;
      } else {
        --s;
      }
      hi = 0;
      break;
    }
    case KeyStart::Before:
      locate(key, rec, k, s);
      --s;
      hi = -1;
      break;
  }
  const bool ahead =
      start == KeyStart::First || start == KeyStart::AtOrAfter || start == KeyStart::After;
  const bool bounded = start != KeyStart::First && start != KeyStart::Last;
  std::uint64_t leaves = 0;
  for (bool firstOne = true;; firstOne = false) {
    if (s < 0 || s >= cnt(k)) {
      // Off this leaf: trim now and then (the leaf is read again if that let it go).
      if (++leaves > hdr().nodes) fail(err::RebuildKeys);
      if (leaves % 64 == 0) {
        const std::uint32_t at = k->no;
        pg.trim();
        k = node(at);
      }
      if (!(ahead ? forward(k, s) : backward(k, s))) return;
    }
    if (firstOne && bounded) {
      const int raw = cmpEntry(k, s, key, rec);
      const int c = raw < 0 ? -1 : (raw > 0 ? 1 : 0);
      if (c < lo || c > hi) fail(err::RebuildKeys);
    } else if (!firstOne) {
      // Each entry lies beyond the one before it (remembered in the hint): links that lead
      // back among lower entries would otherwise let a sequence read on for ever, one walk
      // after another.
      const int c = cmpEntry(k, s, hint.key.data(), hint.record);
      if (ahead ? c <= 0 : c >= 0) fail(err::RebuildKeys);
    }
    remember(k, s);
    if (!visit(std::span<const std::uint8_t>(keyAt(k, s), len()), lng(k, s))) return;
    s += ahead ? 1 : -1;
  }
}

// --- inserting ---
// Takes n out of its level's links and frees it.
void KeyFile::Impl::unlinkAndFree(Block* k, bool leaf) {
  const std::uint32_t pv = prevOf(k), nx = nextOf(k);
  if (pv != 0) {
    Block* p = node(pv);
    pg.touch(p);
    p->setNext(nx);
  }
  if (nx != 0) {
    Block* n = node(nx);
    pg.touch(n);
    n->setPrev(pv);
  }
  if (leaf && hdr().lastLeaf == k->no) {
    hdr().lastLeaf = pv;
    pg.headerChanged();
  }
  pg.freeNode(k);
}
// Keeps the keys above path level lvl equal to the highest keys below them.
void KeyFile::Impl::propagateHigh(std::size_t lvl) {
  for (std::size_t l = lvl; l > 0; --l) {
    Block* child = path[l].blk;
    Block* p = path[l - 1].blk;
    const int s = path[l - 1].slot;
    if (cnt(child) == 0) return;
    const std::uint8_t* high = lastKey(child);
    if (cmpKey(keyAt(p, s), high) == 0) return;
    pg.touch(p);
    setKey(p, s, high);
    if (s != cnt(p) - 1) return;
  }
}
// Puts the entry bytes e at pos in the node at path level lvl, splitting upward as needed.
void KeyFile::Impl::insertEntry(std::size_t lvl, int pos, const std::uint8_t* e) {
  const std::size_t size = es();
  carry.assign(e, e + size);
  for (;;) {
    Block* k = path[lvl].blk;
    const bool leaf = lvl + 1 == path.size();
    const int c = cnt(k);
    pg.touch(k);
    if (c < limit()) {
      std::memmove(ent(k, pos + 1), ent(k, pos), static_cast<std::size_t>(c - pos) * size);
      std::memcpy(ent(k, pos), carry.data(), size);
      k->setCnt(c + 1);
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
    Block* m = pg.alloc();
    std::memcpy(ent(k, 0), scratch.data(), static_cast<std::size_t>(left) * size);
    k->setCnt(left);
    zeroTail(k);
    std::memcpy(ent(m, 0), scratch.data() + static_cast<std::size_t>(left) * size,
                static_cast<std::size_t>(total - left) * size);
    m->setCnt(total - left);
    const std::uint32_t nx = nextOf(k);
    if (nx != 0) {
      Block* n = node(nx);
      pg.touch(n);
      n->setPrev(m->no);
    }
    m->setNext(nx);
    m->setPrev(k->no);
    k->setNext(m->no);
    if (leaf && hdr().lastLeaf == k->no) {
      hdr().lastLeaf = m->no;
      pg.headerChanged();
    }
    carry.resize(size);
    put32(carry.data(), m->no);
    std::memcpy(carry.data() + 4, lastKey(m), len());
    if (lvl == 0) {
      Block* r = pg.alloc();
      put32(ent(r, 0), k->no);
      std::memcpy(ent(r, 0) + 4, lastKey(k), len());
      std::memcpy(ent(r, 1), carry.data(), size);
      r->setCnt(2);
      hdr().root = r->no;
      ++hdr().height;
      pg.headerChanged();
      return;
    }
    Block* p = path[lvl - 1].blk;
    const int s = path[lvl - 1].slot;
    pg.touch(p);
    setKey(p, s, lastKey(k));
    --lvl;
    pos = s + 1;
  }
}
int KeyFile::Impl::doInsert(const KeyEntry& e) {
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
  if (hdr().entries == 0xFFFFFFFFu) fail(err::RebuildKeys);
  pg.ensureMark();
  const bool first = p == 0 && prevOf(leaf) == 0;
  const bool last = p == c && nextOf(leaf) == 0;
  entryBuf.resize(es());
  put32(entryBuf.data(), e.record);
  std::memcpy(entryBuf.data() + 4, key, len());
  insertEntry(path.size() - 1, p, entryBuf.data());
  ++hdr().entries;
  if (first) hdr().firstRecord = e.record;
  if (last) hdr().lastRecord = e.record;
  pg.headerChanged();
  return 0;
}

// --- removing ---------------------------------------------------------------------------
void KeyFile::Impl::rebalance() {
  for (std::size_t lvl = path.size() - 1; lvl > 0; --lvl) {
    Block* n = path[lvl].blk;
    Block* p = path[lvl - 1].blk;
    const int s = path[lvl - 1].slot;
    const bool leaf = lvl + 1 == path.size();
    bool changed = false;
    if (cnt(n) > 0 && cmpKey(keyAt(p, s), lastKey(n)) != 0) {
      pg.touch(p);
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
        pg.touch(p);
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
    pg.touch(p);
    pg.touch(A);
    pg.touch(B);
    const int ca = cnt(A), cb = cnt(B);
    const std::size_t size = es();
    if (ca + cb <= limit()) {
      std::memcpy(ent(A, ca), ent(B, 0), static_cast<std::size_t>(cb) * size);
      A->setCnt(ca + cb);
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
        B->setCnt(cb + mv);
        A->setCnt(na);
        zeroTail(A);
      } else {
        const int mv = na - ca;
        std::memcpy(ent(A, ca), ent(B, 0), static_cast<std::size_t>(mv) * size);
        std::memmove(ent(B, 0), ent(B, mv), static_cast<std::size_t>(cb - mv) * size);
        A->setCnt(na);
        B->setCnt(cb - mv);
        zeroTail(B);
      }
      setKey(p, a, lastKey(A));
      setKey(p, a + 1, lastKey(B));
    }
  }
}
void KeyFile::Impl::collapseRoot() {
  while (hdr().height > 1) {
    Block* r = node(hdr().root);
    if (cnt(r) == 1) {
      const std::uint32_t child = lng(r, 0);
      pg.freeNode(r);
      hdr().root = child;
      --hdr().height;
      pg.headerChanged();
      continue;
    }
    if (cnt(r) == 0) {  // nothing left under it: the root becomes an empty leaf
      pg.touch(r);
      r->b.fill(0);
      hdr().height = 1;
      hdr().lastLeaf = r->no;
      pg.headerChanged();
    }
    return;
  }
}
std::uint32_t KeyFile::Impl::firstRecordFrom(Block* k) {
  int s = 0;
  return forward(k, s) ? lng(k, s) : 0;
}
std::uint32_t KeyFile::Impl::lastRecordFrom(Block* k) {
  int s = cnt(k) - 1;
  return backward(k, s) ? lng(k, s) : 0;
}
int KeyFile::Impl::doRemove(const KeyEntry& e) {
  descend(e.key.data(), e.record);
  Block* leaf = path.back().blk;
  const int p = path.back().slot;
  const int c = cnt(leaf);
  if (!entryIs(leaf, p, e) || hdr().entries == 0) fail(err::RebuildKeys);
  pg.ensureMark();
  const bool wasFirst = p == 0 && prevOf(leaf) == 0;
  const bool wasLast = p == c - 1 && nextOf(leaf) == 0;
  pg.touch(leaf);
  removeAt(leaf, p);
  --hdr().entries;
  if (wasFirst) hdr().firstRecord = firstRecordFrom(leaf);
  if (wasLast) hdr().lastRecord = lastRecordFrom(leaf);
  pg.headerChanged();
  rebalance();
  collapseRoot();
  return 0;
}

// --- operations -------------------------------------------------------------------------
template <class Body>
int KeyFile::Impl::change(Body&& body) {
  if (pg.fd() < 0) return err::FileNotOpen;
  if (!pg.writable()) return err::AccessDenied;
  ++gen;
  int rc = 0;
  bool armed = false;
  try {
    pg.refresh(true);
    pg.begin();
    armed = true;
    rc = body();
  } catch (const Fail& f) {
    if (armed) pg.rollback();
    rc = f.code;
    if (rc == err::RebuildKeys) pg.damaged = true;
  }
  pg.end();
  try {
    if (!pg.batch() || pg.damaged) pg.flushAll();
    pg.settle();
  } catch (const Fail& f) {
    pg.damaged = true;
    if (rc == 0) rc = f.code;
  }
  return rc;
}
template <class R, class Body>
R KeyFile::Impl::reading(int* error, Body&& body) {
  if (error != nullptr) *error = 0;
  if (pg.fd() < 0) {
    if (error != nullptr) *error = err::FileNotOpen;
    return R{};
  }
  R result{};
  try {
    pg.refresh(false);
    result = body();
  } catch (const Fail& f) {
    if (error != nullptr) *error = f.code;
    result = R{};
  }
  try {
    pg.settle();
  } catch (const Fail& f) {
    pg.damaged = true;
    if (error != nullptr && *error == 0) *error = f.code;
  }
  return result;
}

// --- a batch's entries held back --------------------------------------------------------
int KeyFile::Impl::holdBack(const KeyEntry& e) {
  if (!pg.writable()) return err::AccessDenied;
  try {
    // Nothing reaches the file before the merge, but the data file may: the mark goes first.
    pg.refresh(true);
    pg.ensureMark();
  } catch (const Fail& f) {
    return f.code;
  }
  if (!held) held = std::make_unique<RunSorter>(*runFolder, runBudget);
  heldItem.resize(len() + 4);
  std::memcpy(heldItem.data(), e.key.data(), len());
  bytes::putBig32(heldItem.data() + len(), e.record);  // equal keys in record order
  if (int rc = held->add(heldItem)) {
    pg.damaged = true;  // entries are lost with the sorter: the file must be rebuilt
    held.reset();
    return rc;
  }
  return 0;
}

int KeyFile::Impl::mergeHeld() {
  if (!held) return 0;
  const std::unique_ptr<RunSorter> sorter = std::move(held);
  int rc = sorter->finish();
  std::span<const std::uint8_t> item;
  heldEntry.key.resize(len());
  while (rc == 0 && sorter->next(item)) {
    std::memcpy(heldEntry.key.data(), item.data(), len());
    heldEntry.record = bytes::getBig32(item.data() + len());
    rc = change([&] { return doInsert(heldEntry); });
  }
  if (rc == 0) rc = sorter->error();
  if (rc == err::DuplicateKey) rc = err::RebuildKeys;  // held back as new, found in the file
  if (rc != 0) pg.damaged = true;
  return rc;
}


// --- KeyFile -------------------------------------------------------------------------------

KeyFile::KeyFile() = default;
KeyFile::~KeyFile() { close(); }

KeyFile::Impl& KeyFile::impl() {
  if (!impl_) impl_ = std::make_unique<Impl>();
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

  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return refuse(err::AccessDenied);
  fd_ = fd;
  path_ = path;
  dev_ = opened.st_dev;
  ino_ = opened.st_ino;
  shape_ = shape;
  m.reset();
  m.shape = shape;
  m.pg.setShape(static_cast<std::size_t>(shape.entrySize()), shape.limit());
  m.pg.attach(fd, writable, h, v);
  return 0;
}

void KeyFile::close() {
  if (fd_ < 0) return;
  Impl& m = impl();
  (void)m.mergeHeld();
  try {
    m.pg.flushAll();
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
  if (m.holdsBack()) return m.holdBack(entry);
  return m.change([&] { return m.doInsert(entry); });
}

int KeyFile::remove(const KeyEntry& entry) {
  if (fd_ < 0) return err::FileNotOpen;
  if (entry.key.size() != shape_.length) return err::DataFileMismatch;
  Impl& m = impl();
  if (int rc = m.mergeHeld()) return rc;
  return m.change([&] { return m.doRemove(entry); });
}

int KeyFile::walk(KeyStart start, std::span<const std::uint8_t> key, std::uint32_t record,
                  KeyVisit visit) {
  const bool keyed = start != KeyStart::First && start != KeyStart::Last;
  if (keyed && key.size() != shape_.length) return err::DataFileMismatch;
  Impl& m = impl();
  if (int rc = m.mergeHeld()) return rc;
  int error = 0;
  m.reading<int>(&error, [&] {
    m.walk(start, keyed ? key.data() : nullptr, record, visit);
    return 0;
  });
  return error;
}

// The finders: the first entry of a walk.
static std::optional<KeyEntry> firstOf(KeyFile& kf, KeyStart start,
                                       std::span<const std::uint8_t> key, std::uint32_t record,
                                       int* error) {
  std::optional<KeyEntry> found;
  const int rc = kf.walk(start, key, record, [&](std::span<const std::uint8_t> k, std::uint32_t r) {
    found = KeyEntry{std::vector<std::uint8_t>(k.begin(), k.end()), r};
    return false;
  });
  if (error != nullptr) *error = rc;
  return rc == 0 ? found : std::nullopt;
}

std::optional<KeyEntry> KeyFile::first(int* error) {
  return firstOf(*this, KeyStart::First, {}, 0, error);
}
std::optional<KeyEntry> KeyFile::last(int* error) {
  return firstOf(*this, KeyStart::Last, {}, 0, error);
}
std::optional<KeyEntry> KeyFile::atOrAfter(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::AtOrAfter, e.key, e.record, error);
}
std::optional<KeyEntry> KeyFile::after(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::After, e.key, e.record, error);
}
std::optional<KeyEntry> KeyFile::atOrBefore(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::AtOrBefore, e.key, e.record, error);
}
std::optional<KeyEntry> KeyFile::before(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::Before, e.key, e.record, error);
}

std::optional<std::uint32_t> KeyFile::find(const std::vector<std::uint8_t>& key, int* error) {
  std::optional<std::uint32_t> found;
  // The first entry at or after (key, 0) holds the key when any does.
  const int rc = walk(KeyStart::AtOrAfter, key, 0, [&](std::span<const std::uint8_t> k, std::uint32_t r) {
    if (std::equal(k.begin(), k.end(), key.begin())) found = r;
    return false;
  });
  if (error != nullptr) *error = rc;
  return rc == 0 ? found : std::nullopt;
}

std::uint32_t KeyFile::entries() {
  Impl& m = impl();
  (void)m.mergeHeld();
  return m.reading<std::uint32_t>(nullptr, [&] { return m.hdr().entries; });
}

std::vector<KeyEntry> KeyFile::all(int* error) {
  Impl& m = impl();
  if (int rc = m.mergeHeld()) {
    if (error != nullptr) *error = rc;
    return {};
  }
  return m.reading<std::vector<KeyEntry>>(error, [&] {
    std::vector<KeyEntry> out;
    const long size = io::current().size(fd_);
    if (size >= 0) {  // what the header claims, as far as the file can hold it
      const auto blocks = static_cast<std::uint64_t>(size) / kBlock;
      out.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(m.hdr().entries, blocks * static_cast<unsigned>(m.limit()))));
    }
    Block* k = m.leftmostLeaf();
    std::uint64_t steps = 0;
    for (;;) {
      for (int i = 0; i < Impl::cnt(k); ++i) out.push_back(m.entryAt(k, i));
      const std::uint32_t nx = Impl::nextOf(k);
      if (nx == 0) break;
      if (++steps > m.hdr().nodes) fail(err::RebuildKeys);
      k = m.node(nx);
    }
    return out;
  });
}

namespace {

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

// --- crash safety, batching, cache ---------------------------------------------------------

int KeyFile::beginChange(bool covered) {
  if (fd_ < 0) return err::FileNotOpen;
  Impl& m = impl();
  if (!m.pg.writable()) return err::AccessDenied;
  try {
    m.pg.covered = covered && !m.pg.batch();
    if (!m.pg.markOnDisk()) {
      m.pg.refresh(true);
      m.pg.ensureMark();
    }
    m.pg.explicitChange = true;
  } catch (const Fail& f) {
    if (f.code == err::RebuildKeys) m.pg.damaged = true;
    return f.code;
  }
  return 0;
}

int KeyFile::endChange() {
  if (fd_ < 0) return err::FileNotOpen;
  Impl& m = impl();
  m.pg.explicitChange = false;
  if (m.pg.batch()) return m.pg.damaged ? err::RebuildKeys : 0;  // the mark stays until the flush
  struct Uncover {
    keys::Pager& pg;
    ~Uncover() { pg.covered = false; }
  } uncover{m.pg};
  try {
    m.pg.flushAll();
  } catch (const Fail& f) {
    m.pg.damaged = true;
    return f.code;
  }
  return m.pg.damaged ? err::RebuildKeys : 0;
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

bool KeyFile::replaced() const {
  if (fd_ < 0) return false;
  struct stat named {};
  return ::stat(path_.c_str(), &named) != 0 || named.st_ino != ino_ || named.st_dev != dev_;
}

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
  if (!on && m.pg.batch()) (void)flushBatch();
  m.pg.setBatch(on);
  if (fd_ >= 0 && !on) {
    try {
      m.pg.settle();
    } catch (const Fail&) {
      m.pg.damaged = true;
    }
  }
}

int KeyFile::flushBatch() {
  if (fd_ < 0) return 0;
  Impl& m = impl();
  if (int rc = m.mergeHeld()) {
    (void)flushBatch();  // what went in is written; the mark stays
    return rc;
  }
  try {
    m.pg.flushAll();
    m.pg.settle();
  } catch (const Fail& f) {
    m.pg.damaged = true;
    return f.code;
  }
  return m.pg.damaged ? err::RebuildKeys : 0;
}

void KeyFile::setCache(bool on, double factor) {
  Impl& m = impl();
  m.pg.setCache(on, factor);
  if (fd_ >= 0 && !on) {
    try {
      m.pg.settle();
    } catch (const Fail&) {
      m.pg.damaged = true;
    }
  }
}

void KeyFile::setCacheNodes(std::size_t nodes) { impl().pg.setBudget(nodes); }

void setKeyCacheBytes(std::size_t bytes) { keys::setCacheBytes(bytes); }
std::size_t keyCacheNodes() { return keys::cachedNodes(); }
std::size_t keyCacheNodeLimit() { return keys::cacheNodeLimit(); }

void KeyFile::setBatchNodes(std::size_t nodes) { impl().pg.setBatchNodes(nodes); }

void KeyFile::setBatchRuns(TempFolder* folder, std::size_t budget) {
  Impl& m = impl();
  if (folder == nullptr) (void)m.mergeHeld();
  m.runFolder = folder;
  m.runBudget = budget;
}

std::uint64_t KeyFile::nodeReads() const { return impl_ ? impl_->pg.nodeReads() : 0; }

void KeyFile::dropCache() {
  Impl& m = impl();
  ++m.gen;
  if (fd_ < 0) return;
  if (m.pg.pending() || m.held) (void)flushBatch();
  if (!m.pg.anyDirty()) m.pg.dropAll();
  m.pg.invalidate();
}

}  // namespace rt
