// The tree of a key file, on top of its pager (keypager.h, which draws the bytes): entries in
// nodes, their order, the descent from the root, the walks along the leaves, and how nodes
// split and merge. For the key files' code alone (keyfile.cpp, keytree.cpp, keybuild.cpp and
// keycheck.cpp).
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/keypager.h"
#include "runtime/files/keyfile.h"
#include "runtime/files/runsort.h"

namespace rt {

namespace keys {
// A shape a tree can be made of: keys of at least one byte, at least two entries a node.
inline bool shapeUsable(const KeySpec& shape) { return shape.length > 0 && shape.limit() >= 2; }
}  // namespace keys

struct KeyFile::Impl {
  using Block = keys::Block;
  using Header = keys::Header;

  keys::Pager pg;
  KeySpec shape{};

  struct Step {
    Block* blk;
    int slot;
  };
  std::vector<Step> path;
  std::vector<std::uint8_t> scratch, carry, entryBuf;

  // Where the last entry returned lies, to read on from it without a search.
  struct Hint {
    bool valid = false;
    std::uint32_t leaf = 0;
    int slot = 0;
    std::vector<std::uint8_t> key;
    std::uint32_t record = 0;
    std::uint64_t gen = 0;
    Header shape;
  };
  Hint hint;
  std::uint64_t gen = 0;  // moves on with every change and every cache drop

  // A batch's entries held back (KeyFile::setBatchRuns): each as its key bytes and then its
  // record high byte first, so byte order is entry order.
  TempFolder* runFolder = nullptr;
  std::size_t runBudget = 0;
  std::unique_ptr<RunSorter> held;
  std::vector<std::uint8_t> heldItem;
  KeyEntry heldEntry;
  bool holdsBack() const { return runFolder != nullptr && pg.batch() && dups(); }
  int holdBack(const KeyEntry& e);
  int mergeHeld();

  Header& hdr() { return pg.header(); }
  Block* node(std::uint32_t n) { return pg.node(n); }
  std::size_t len() const { return shape.length; }
  std::size_t es() const { return static_cast<std::size_t>(shape.entrySize()); }
  int limit() const { return shape.limit(); }
  int minFill() const { return std::max(1, limit() / 2); }
  bool dups() const { return (shape.flags & 0x10) != 0; }

  // --- entries in a node ------------------------------------------------------------------
  static int cnt(const Block* k) { return k->cnt(); }
  static std::uint32_t nextOf(const Block* k) { return k->next(); }
  static std::uint32_t prevOf(const Block* k) { return k->prev(); }
  std::uint8_t* ent(Block* k, int i) const {
    return k->b.data() + keys::kNodeHead + static_cast<std::size_t>(i) * es();
  }
  const std::uint8_t* ent(const Block* k, int i) const {
    return k->b.data() + keys::kNodeHead + static_cast<std::size_t>(i) * es();
  }
  std::uint32_t lng(const Block* k, int i) const { return bytes::get32(ent(k, i)); }
  const std::uint8_t* keyAt(const Block* k, int i) const { return ent(k, i) + 4; }
  const std::uint8_t* lastKey(const Block* k) const { return keyAt(k, cnt(k) - 1); }
  // Key bytes in unsigned order, eight at a time: keys are short, and a search compares a
  // few in every node it passes, where a call for each would cost more than the comparing.
  int cmpKey(const std::uint8_t* a, const std::uint8_t* b) const {
    std::size_t n = len();
    for (; n >= 8; n -= 8, a += 8, b += 8) {
      std::uint64_t x = 0, y = 0;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          x = __builtin_bswap64(x);
          y = __builtin_bswap64(y);
        }
        return x < y ? -1 : 1;
      }
    }
    for (; n > 0; --n, ++a, ++b)
      if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
  }
  // Entry i of k against (key, rec).
  int cmpEntry(const Block* k, int i, const std::uint8_t* key, std::uint32_t rec) const {
    const int c = cmpKey(keyAt(k, i), key);
    if (c != 0) return c;
    const std::uint32_t r = lng(k, i);
    return r < rec ? -1 : (r > rec ? 1 : 0);
  }
  bool entryIs(const Block* k, int i, const std::uint8_t* key, std::uint32_t rec) const {
    return i >= 0 && i < cnt(k) && cmpEntry(k, i, key, rec) == 0;
  }
  bool entryIs(const Block* k, int i, const KeyEntry& e) const {
    return entryIs(k, i, e.key.data(), e.record);
  }
  KeyEntry entryAt(const Block* k, int i) const {
    const std::uint8_t* key = keyAt(k, i);
    return KeyEntry{std::vector<std::uint8_t>(key, key + len()), lng(k, i)};
  }
  void setKey(Block* k, int i, const std::uint8_t* key) { std::memmove(ent(k, i) + 4, key, len()); }
  void zeroTail(Block* k) {
    const std::size_t used = keys::kNodeHead + static_cast<std::size_t>(cnt(k)) * es();
    std::memset(k->b.data() + used, 0, keys::kBlock - used);
  }
  void removeAt(Block* k, int i) {
    const int c = cnt(k);
    std::memmove(ent(k, i), ent(k, i + 1), static_cast<std::size_t>(c - i - 1) * es());
    k->setCnt(c - 1);
    zeroTail(k);
  }

  // --- searching and walking (keytree.cpp) ------------------------------------------------
  std::uint32_t highestRecord(std::uint32_t n, int levels);
  int lowerLeaf(const Block* k, const std::uint8_t* key, std::uint32_t rec) const;
  int lowerInner(const Block* k, const std::uint8_t* key) const;
  void descend(const std::uint8_t* key, std::uint32_t rec);
  bool forward(Block*& k, int& slot);
  bool backward(Block*& k, int& slot);
  Block* leftmostLeaf();
  void remember(const Block* k, int slot);
  bool fromHint(const std::uint8_t* key, std::uint32_t rec, Block*& k, int& slot);
  void locate(const std::uint8_t* key, std::uint32_t rec, Block*& k, int& slot);
  void walk(KeyStart start, const std::uint8_t* key, std::uint32_t rec, const KeyVisit& visit);

  // --- changing (keytree.cpp) -------------------------------------------------------------
  void unlinkAndFree(Block* k, bool leaf);
  void propagateHigh(std::size_t lvl);
  void insertEntry(std::size_t lvl, int pos, const std::uint8_t* e);
  int doInsert(const KeyEntry& e);
  void rebalance();
  void collapseRoot();
  std::uint32_t firstRecordFrom(Block* k);
  std::uint32_t lastRecordFrom(Block* k);
  int doRemove(const KeyEntry& e);

  // The frame of every change and every read (keyfile.cpp): the pager brought up to date
  // first, the change undone when it fails, what must be written written and the store
  // trimmed after.
  template <class Body>
  int change(Body&& body);
  template <class R, class Body>
  R reading(int* error, Body&& body);

  void reset() {
    pg.reset();
    hint = Hint{};
    ++gen;
  }

  // keycheck.cpp
  class TreeCheck;
  void checkTree(std::uint32_t maxRecord, std::vector<std::string>& out);
};

}  // namespace rt
