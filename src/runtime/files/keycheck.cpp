// The check of a key file: every node reached from the root once, in key order, the links of
// each level, the header's counts and ends, node 1's mark and the free list.
#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal/keypager.h"
#include "internal/keytree.h"
#include "runtime/base/bytes.h"
#include "runtime/files/io.h"
#include "runtime/files/keyfile.h"

namespace rt {

using keys::Block;
using keys::Fail;
using keys::Header;
using keys::kBlock;
using keys::kFreeTag;
using keys::kLinkMask;
using keys::kMark;
using keys::kMetaOffset;

namespace {

constexpr std::size_t kMaxProblems = 200;

std::string num(std::uint64_t v) { return std::to_string(v); }

}  // namespace

// One check of a key file's tree, in four parts: the walk from the root (each node once, the
// entries in key order, each inner key the highest key under its child), the links of each
// level, the header's counts and ends against what the walk found, and node 1's LONG with
// the free list. Problems are collected, up to a bound, as sentences that name the node.
class KeyFile::Impl::TreeCheck {
 public:
  TreeCheck(Impl& m, std::uint32_t maxRecord, std::vector<std::string>& out)
      : m_(m), h_(m.hdr()), maxRecord_(maxRecord), out_(out), levels_(h_.height) {}

  void run() {
    walk(h_.root, 0, 0, 0);
    links();
    counts();
    freeList();
  }

 private:
  // A node as the walk found it, for the check of its level's links.
  struct Seen {
    std::uint32_t no, next, prev;
  };

  void add(std::string s) {
    if (++problems_ <= kMaxProblems) out_.push_back(std::move(s));
    else if (problems_ == kMaxProblems + 1) out_.push_back("and more problems");
  }
  static std::string entry(std::uint32_t n, int i) {
    return "node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1);
  }

  std::optional<KeyEntry> walk(std::uint32_t n, int depth, std::uint32_t parent, int slot);
  std::optional<KeyEntry> leaf(const Block* k);
  std::optional<KeyEntry> inner(const Block* k, int depth);
  void links();
  void counts();
  void freeList();

  Impl& m_;
  const Header h_;
  const std::uint32_t maxRecord_;
  std::vector<std::string>& out_;
  std::size_t problems_ = 0;

  std::vector<std::vector<Seen>> levels_;
  std::unordered_set<std::uint32_t> reached_;
  std::uint64_t total_ = 0;
  bool haveFirst_ = false;
  KeyEntry firstEntry_, prevEntry_, lastEntry_;
  bool havePrev_ = false;
  std::size_t visitedSinceTrim_ = 0;
};

// Walks the subtree of node n at depth; gives its highest entry, or nothing when it is
// unsound.
std::optional<KeyEntry> KeyFile::Impl::TreeCheck::walk(std::uint32_t n, int depth,
                                                       std::uint32_t parent, int slot) {
  const std::string from = parent == 0 ? std::string("the header") : entry(parent, slot);
  if (n == 0 || n > h_.nodes) {
    add(from + " names node " + num(n) + ", outside the file's " + num(h_.nodes) + " nodes");
    return std::nullopt;
  }
  if (!reached_.insert(n).second) {
    add(from + " names node " + num(n) + ", reached once already");
    return std::nullopt;
  }
  std::array<std::uint8_t, kBlock> copy{};
  try {
    copy = m_.node(n)->b;
  } catch (const Fail&) {
    add("node " + num(n) + " cannot be read, is short or holds more than " +
        num(static_cast<std::uint64_t>(m_.limit())) + " entries");
    return std::nullopt;
  }
  if (++visitedSinceTrim_ >= 4096) {
    visitedSinceTrim_ = 0;
    m_.pg.trim();
  }
  Block view;
  view.no = n;
  view.b = copy;
  const Block* k = &view;
  levels_[static_cast<std::size_t>(depth)].push_back(Seen{n, Impl::nextOf(k), Impl::prevOf(k)});
  const bool isLeaf = depth == h_.height - 1;
  if (Impl::cnt(k) == 0 && !(isLeaf && depth == 0)) add("node " + num(n) + " is empty");
  return isLeaf ? leaf(k) : inner(k, depth);
}

// A leaf's entries: each record within the data file's, each entry beyond the one before it
// (the one before may lie in the leaf before), and no key twice where duplicates are not
// allowed.
std::optional<KeyEntry> KeyFile::Impl::TreeCheck::leaf(const Block* k) {
  const int c = Impl::cnt(k);
  total_ += static_cast<std::uint64_t>(c);
  for (int i = 0; i < c; ++i) {
    KeyEntry e = m_.entryAt(k, i);
    if (e.record == 0 || e.record > maxRecord_)
      add(entry(k->no, i) + ": record " + num(e.record) + " is outside 1 to " + num(maxRecord_));
    if (!haveFirst_) {
      firstEntry_ = e;
      haveFirst_ = true;
    }
    if (havePrev_) {
      const int order = compareEntries(prevEntry_, e);
      if (order >= 0) add(entry(k->no, i) + ": out of key order");
      else if (!m_.dups() && prevEntry_.key == e.key)
        add(entry(k->no, i) + ": the key value of record " + num(prevEntry_.record) +
            " again, in a key without duplicates");
    }
    prevEntry_ = e;
    havePrev_ = true;
  }
  if (c == 0) return std::nullopt;
  lastEntry_ = m_.entryAt(k, c - 1);
  return lastEntry_;
}

// A node above the leaves: its keys in order, each the highest key under its child.
std::optional<KeyEntry> KeyFile::Impl::TreeCheck::inner(const Block* k, int depth) {
  const int c = Impl::cnt(k);
  std::optional<KeyEntry> high;
  for (int i = 0; i < c; ++i) {
    if (i > 0 && m_.cmpKey(m_.keyAt(k, i - 1), m_.keyAt(k, i)) > 0)
      add(entry(k->no, i) + ": out of key order");
    const std::uint32_t child = m_.lng(k, i);
    std::optional<KeyEntry> sub = walk(child, depth + 1, k->no, i);
    if (sub && m_.cmpKey(sub->key.data(), m_.keyAt(k, i)) != 0)
      add(entry(k->no, i) + ": the key is not the highest key under node " + num(child));
    high = sub;
  }
  if (!high) return std::nullopt;
  const std::uint8_t* key = m_.keyAt(k, c - 1);
  return KeyEntry{std::vector<std::uint8_t>(key, key + m_.len()), high->record};
}

// Each level's nodes, in the order the walk met them, linked to their neighbours and to
// nothing at the ends.
void KeyFile::Impl::TreeCheck::links() {
  for (std::size_t d = 0; d < levels_.size(); ++d) {
    const auto& row = levels_[d];
    const std::string level = "level " + num(d + 1);
    if (row.empty()) {
      add(level + " holds no node: the height " + num(h_.height) + " is wrong");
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
}

// The header's last leaf, entry count and first and last records against the tree's.
void KeyFile::Impl::TreeCheck::counts() {
  const auto& leaves = levels_.back();
  if (!leaves.empty() && leaves.back().no != h_.lastLeaf)
    add("the header's last leaf is node " + num(h_.lastLeaf) + ", the rightmost leaf is node " +
        num(leaves.back().no));
  if (total_ != h_.entries)
    add("the header counts " + num(h_.entries) + " entries, the leaves hold " + num(total_));
  const std::uint32_t wantFirst = haveFirst_ ? firstEntry_.record : 0;
  const std::uint32_t wantLast = haveFirst_ ? lastEntry_.record : 0;
  if (h_.firstRecord != wantFirst)
    add("the header's first record is " + num(h_.firstRecord) + ", the first entry's is " +
        num(wantFirst));
  if (h_.lastRecord != wantLast)
    add("the header's last record is " + num(h_.lastRecord) + ", the last entry's is " +
        num(wantLast));
}

// Node 1's LONG: the mark and the head of the free list; then the list, node by node, each
// free node marked free, within the file, on the list once and not in the tree.
void KeyFile::Impl::TreeCheck::freeList() {
  keys::Pager& pager = m_.pg;
  std::uint8_t b[4];
  if (io::readAt(pager.fd(), b, 4, kMetaOffset) != 4) {
    add("node 1 is missing");
    return;
  }
  const std::uint32_t meta = pager.markOnDisk() ? pager.metaNow() : bytes::get32(b);
  if ((meta & kMark) != 0 && !pager.markOnDisk())
    add("the file carries the mark of an unfinished change");
  std::uint32_t f = pager.markOnDisk() || pager.metaValid() ? pager.freeHead() : (meta & kLinkMask);
  if (!pager.markOnDisk() && !pager.metaValid() && (meta & kFreeTag) != 0)
    add("node 1 holds an unknown value at offset 9");
  std::unordered_set<std::uint32_t> onList;
  while (f != 0) {
    if (f > h_.nodes || f == 1) {
      add("the free list names node " + num(f) + ", which cannot be free");
      break;
    }
    if (!onList.insert(f).second) {
      add("the free list runs in a circle at node " + num(f));
      break;
    }
    if (reached_.count(f) != 0) add("node " + num(f) + " is on the free list and in the tree");
    Block* k = nullptr;
    try {
      k = m_.node(f);
    } catch (const Fail&) {
      add("free node " + num(f) + " cannot be read");
      break;
    }
    if (!k->markedFree()) {
      add("node " + num(f) + " is on the free list but not marked free");
      break;
    }
    f = k->ours() & kLinkMask;
  }
}

std::vector<std::string> KeyFile::check(std::uint32_t maxRecord) {
  std::vector<std::string> out;
  if (fd_ < 0) {
    out.push_back("the key file is not open");
    return out;
  }
  Impl& m = impl();
  if (m.mergeHeld() != 0) {
    out.push_back("the entries a batch held back cannot be put in");
    return out;
  }
  try {
    m.pg.refresh(false);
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
    m.pg.settle();
  } catch (const Fail&) {
    m.pg.damaged = true;
  }
  return out;
}
void KeyFile::Impl::checkTree(std::uint32_t maxRecord, std::vector<std::string>& out) {
  TreeCheck(*this, maxRecord, out).run();
}

}  // namespace rt
