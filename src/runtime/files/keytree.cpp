// Key files: the tree. The bytes of the header are drawn in keyheader.h; those of a node,
// node 1's LONG, the free list and the order of writes in keypager.h, next to the code that
// reads and writes them. What follows is how entries are ordered, found and moved between
// nodes.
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
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "internal/keypager.h"
#include "internal/keytree.h"
#include "runtime/base/bytes.h"
#include "runtime/files/errors.h"
#include "runtime/files/keyfile.h"

namespace rt {

using bytes::put32;
using keys::Block;
using keys::Fail;
using keys::fail;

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
    case KeyStart::First: k = leftmostLeaf(); break;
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

}  // namespace rt
