// The check of a key file: every node reached from the root once, in key order, the links of
// each level, the header's counts and ends, node 1's mark and the free list.
#include <array>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/base/bytes.h"
#include "runtime/files/io.h"
#include "runtime/files/keyfile.h"
#include "runtime/files/keypager.h"
#include "runtime/files/keytree.h"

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
// Past this many, one closing line is added and later problems are only counted, so checkTree adds
// at most 201 lines.
constexpr std::size_t kMaxProblems = 200;
}  // namespace


// An empty result means that no problem was found. The held-back entries go in first, then the
// header is refreshed, and only then is the tree walked; a failure in either of the first two
// steps ends the check at once, since the walk depends on both.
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
  // Problems found before a failed read stay in the result, because checkTree appends to the
  // caller's vector.
  try {
    m.checkTree(maxRecord, out);
  } catch (const Fail&) {
    out.push_back("the key file cannot be read");
  }
  // Runs even after a failed walk. A failure here marks the file damaged but adds no line to the
  // result.
  try {
    m.pg.settle();
  } catch (const Fail&) {
    m.pg.damaged = true;
  }
  return out;
}

void KeyFile::Impl::checkTree(std::uint32_t maxRecord, std::vector<std::string>& out) {
  const Header h = hdr();
  std::size_t problems = 0;
  auto add = [&](std::string s) {
    if (++problems <= kMaxProblems) out.push_back(std::move(s));
    else if (problems == kMaxProblems + 1) out.push_back("and more problems");
  };
  auto num = [](std::uint64_t v) { return std::to_string(v); };

  struct Seen {
    std::uint32_t no, next, prev;
  };
  // One row per level, so the height must be at least 1. With a height of 3 the depths are 0 to 2
  // and nodes at depth 2 are read as leaves, which also bounds the recursion.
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
    // A node reached twice is not entered again, so child links that run in a circle end here. The
    // set is used again below to compare the free list with the tree.
    if (!reached.insert(n).second) {
      add(from + " names node " + num(n) + ", reached once already");
      return std::nullopt;
    }
    // The walk works on its own copy of the node, because the trim below and the reads of the
    // children may let the stored block go.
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
      pg.trim();
    }
    Block view;
    view.no = n;
    view.b = copy;
    const Block* k = &view;
    // Nodes are visited depth first and left to right, so each row ends up in the order its links
    // must follow.
    levels[static_cast<std::size_t>(depth)].push_back(Seen{n, nextOf(k), prevOf(k)});
    const int c = cnt(k);
    const bool leaf = depth == h.height - 1;
    // Only a root that is itself a leaf may be empty; that is how a file without entries looks.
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
        // The previous entry carries over from leaf to leaf, so the first entry here is compared
        // with the last one of the leaf before. For equal keys the record decides: 5 then 7
        // passes, while 7 then 5 or 5 twice is out of order.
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
      // Equal neighbours are allowed above the leaves, since entries with one key value can spread
      // over several children.
      if (i > 0 && cmpKey(keyAt(k, i - 1), keyAt(k, i)) > 0)
        add("node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1) +
            ": out of key order");
      const std::uint32_t child = lng(k, i);
      std::optional<KeyEntry> sub = walk(child, depth + 1, n, i);
      if (sub && cmpKey(sub->key.data(), keyAt(k, i)) != 0)
        add("node " + num(n) + " entry " + num(static_cast<std::uint64_t>(i) + 1) +
            ": the key is not the highest key under node " + num(child));
      // Only the last child's result survives the loop. If that child is unsound, this node gives
      // nothing either and its parent skips the comparison of the highest key.
      high = sub;
    }
    if (!high) return std::nullopt;
    const std::uint8_t* key = keyAt(k, c - 1);
    // The key returned is the one this node holds, not the one found below it, so a wrong key is
    // reported here and the parent is still checked against what this node says.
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
      // The outer ends must link to 0. In a row 2, 3, 5, node 3 must link back to 2 and on to 5. A
      // node that could not be read is absent from its row, so its neighbours are reported too.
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
  // Without entries both records in the header must be 0.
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
  if (io::readAt(pg.fd(), b, 4, kMetaOffset) != 4) {
    add("node 1 is missing");
    return;
  }
  // While the pager has its own mark on disk, its value in memory counts instead of the bytes
  // read, and the mark is not reported as a problem.
  const std::uint32_t meta = pg.markOnDisk() ? pg.metaNow() : bytes::get32(b);
  if ((meta & kMark) != 0 && !pg.markOnDisk()) add("the file carries the mark of an unfinished change");
  std::uint32_t f = pg.markOnDisk() || pg.metaValid() ? pg.freeHead() : (meta & kLinkMask);
  if (!pg.markOnDisk() && !pg.metaValid() && (meta & kFreeTag) != 0)
    add("node 1 holds an unknown value at offset 9");
  std::unordered_set<std::uint32_t> onList;
  // The list ends at 0. A node that is also in the tree is reported and the list is followed
  // further; the other problems stop it, as the next link could not be relied on.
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
    if (!k->markedFree()) {
      add("node " + num(f) + " is on the free list but not marked free");
      break;
    }
    f = k->ours() & kLinkMask;
  }
}

}  // namespace rt
