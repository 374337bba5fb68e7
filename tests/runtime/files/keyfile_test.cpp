/*
 * Exercises rt::KeyFile, a tree of sorted key entries in 512-byte nodes, from its exact bytes on
 * disk up to batches, caching and interrupted writes. The usual test creates or builds a file in a
 * fresh TempDir, changes it, and compares it with expected bytes or with a Model, a std::set in
 * the same order that receives the same changes. Damage tests overwrite chosen bytes between
 * readFile and writeFile and open the result. The cache budget and the switch that drops writes
 * belong to the process, so tests that use them set them again afterwards.
 */
#include "runtime/files/keyfile.h"
#include "runtime/files/runsort.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rt::KeyEntry;
using rt::KeyFile;
using rt::KeySpec;
using Bytes = std::vector<std::uint8_t>;

// Gives a test its own directory and removes it with its contents at the end of the scope. A
// KeyFile declared after it is destroyed first, so the directory outlives the object that works in
// it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X in place, so the template has to be a writable
    // string and not a literal.
    std::string tmpl = std::string(VEND_BINARY_DIR) + "/keyfile-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    // The error_code overload of remove_all reports a failure without throwing; an exception
    // leaving this destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator passes raw bytes through, where istream_iterator would skip white space
  // such as the blanks that pad a key. A file that cannot be opened yields an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
  // Little-endian. The top byte is cast before its shift because a uint8_t promotes to int, and a
  // set high bit moved up by 24 would land in the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Counterpart of le32: 0x00000105 is stored as 05 01 00 00. Nothing checks the range, so b must
// already reach at least to at + 4.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Pads with blanks on the right to the fixed key length and cuts off longer text, so the text A at
// length 8 becomes A and seven blanks.
Bytes key(const std::string& text, std::size_t length) {
  Bytes k(length, ' ');
  std::copy_n(text.begin(), std::min(text.size(), length), k.begin());
  return k;
}
KeyEntry entry(const std::string& text, std::uint32_t record, std::size_t length) {
  return KeyEntry{key(text, length), record};
}
// Eight-digit keys that sort like their numbers.
KeyEntry numbered(int n, std::uint32_t record, std::size_t length = 8) {
  // Zero padding makes byte order equal numeric order: 00000009 sorts before 00000010, while a
  // plain 9 would sort after 10. This holds up to 99999999; a ninth digit would break the order.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", n);
  return entry(buf, record, length);
}

// Uses the library's own compareEntries, key first and record second, so the set iterates in the
// order the tree must show, and equal keys under different records stay separate entries.
struct EntryLess {
  bool operator()(const KeyEntry& a, const KeyEntry& b) const {
    return rt::compareEntries(a, b) < 0;
  }
};
using Model = std::set<KeyEntry, EntryLess>;

std::vector<KeyEntry> sortedOf(const Model& m) { return {m.begin(), m.end()}; }

// A node has 512 bytes with its entries from offset 13, which leaves 499. An entry is a 4-byte
// number followed by the key, here 12 bytes in sum, and 499 / 12 gives 41.
constexpr KeySpec kCode{0x20, 8, 1};  // a unique key of 8 bytes: 41 entries a node

// ---------------------------------------------------------------------------------------------

TEST(KeyFileBytes, NewFileIsTheHeaderAndOneEmptyNode) {
  TempDir dir;
  const std::string path = dir.file("VENDORS.K01");
  ASSERT_EQ(KeyFile::create(path, kCode), 0);
  const Bytes b = readFile(path);
  ASSERT_EQ(b.size(), 1024u);
  const Bytes head = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,    0,  1, 0,  0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 41, 1, 12, 0, 1, 0};
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 35), head);
  EXPECT_TRUE(std::all_of(b.begin() + 35, b.end(), [](std::uint8_t c) { return c == 0; }));
}

// The keys go in as B, A, C and must lie in the leaf as A, B, C, each with its own record number.
// The bytes are read after the inner block, when the KeyFile is gone.
TEST(KeyFileBytes, AFewInsertsGiveOneSortedLeaf) {
  TempDir dir;
  const std::string path = dir.file("VENDORS.K01");
  ASSERT_EQ(KeyFile::create(path, kCode), 0);
  {
    KeyFile kf;
    ASSERT_EQ(kf.open(path, kCode, true), 0);
    ASSERT_EQ(kf.insert(entry("B", 2, 8)), 0);
    ASSERT_EQ(kf.insert(entry("A", 5, 8)), 0);
    ASSERT_EQ(kf.insert(entry("C", 1, 8)), 0);
  }
  const Bytes b = readFile(path);
  ASSERT_EQ(b.size(), 1024u);
  const Bytes head = {1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0,    0,  1, 0,  0, 0, 1, 0,
                      0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0x20, 41, 1, 12, 0, 1, 0};
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 35), head);
  // Expected image of node 1: the count in byte 0, then from offset 13 a record number and a key
  // every 12 bytes. The links to neighbours stay zero because a lone leaf has none.
  Bytes node(512, 0);
  node[0] = 3;
  const char* keys[] = {"A", "B", "C"};
  const std::uint32_t records[] = {5, 2, 1};
  for (int i = 0; i < 3; ++i) {
    put32(node, 13 + 12 * i, records[i]);
    const Bytes k = key(keys[i], 8);
    std::copy(k.begin(), k.end(), node.begin() + 13 + 12 * i + 4);
  }
  EXPECT_EQ(Bytes(b.begin() + 512, b.end()), node);
}

// Entry 42 meets a full leaf of 41. An even split would leave two half-empty leaves behind each
// time; here the old leaf must stay full and the new one takes just the new entry. Nodes 1 and 2
// are then the leaves and node 3 is the root above them.
TEST(KeyFileBytes, AscendingInsertsSplitTheFullLeafAndKeepItFull) {
  TempDir dir;
  const std::string path = dir.file("K");
  ASSERT_EQ(KeyFile::create(path, kCode), 0);
  {
    KeyFile kf;
    ASSERT_EQ(kf.open(path, kCode, true), 0);
    for (int i = 1; i <= 42; ++i) ASSERT_EQ(kf.insert(numbered(i, 100 + i)), 0);
  }
  const Bytes b = readFile(path);
  // The header takes the first 512 bytes, so node n starts at 512 * n and three nodes make a file
  // of four blocks.
  ASSERT_EQ(b.size(), 4u * 512);
  EXPECT_EQ(le32(b, 0), 3u);   // root
  EXPECT_EQ(le32(b, 4), 42u);  // entries
  EXPECT_EQ(le32(b, 8), 3u);   // nodes
  EXPECT_EQ(le32(b, 12), 2u);  // last leaf
  // Offsets 16 and 20 follow the record numbers of the highest and the lowest entry: 142 and 101
  // here, 1 and 5 for the three keys A to C above, and 0 for both in an empty file.
  EXPECT_EQ(le32(b, 16), 142u);
  EXPECT_EQ(le32(b, 20), 101u);
  EXPECT_EQ(b[33], 2);  // height
  // node 1: 41 entries, next 2, previous 0; node 2: 1 entry, next 0, previous 1
  EXPECT_EQ(b[512], 41);
  EXPECT_EQ(le32(b, 513), 2u);
  EXPECT_EQ(le32(b, 517), 0u);
  EXPECT_EQ(b[1024], 1);
  EXPECT_EQ(le32(b, 1025), 0u);
  EXPECT_EQ(le32(b, 1029), 1u);
  EXPECT_EQ(le32(b, 1024 + 13), 142u);
  // the root: (1, highest key of node 1), (2, highest key of node 2)
  const std::size_t r = 3 * 512;
  EXPECT_EQ(b[r], 2);
  // The root has no neighbour on its level, so both links are zero.
  EXPECT_EQ(le32(b, r + 1), 0u);
  EXPECT_EQ(le32(b, r + 5), 0u);
  EXPECT_EQ(le32(b, r + 13), 1u);
  EXPECT_EQ(Bytes(b.begin() + r + 17, b.begin() + r + 25), numbered(41, 0).key);
  EXPECT_EQ(le32(b, r + 25), 2u);
  EXPECT_EQ(Bytes(b.begin() + r + 29, b.begin() + r + 37), numbered(42, 0).key);
}

// ---------------------------------------------------------------------------------------------

struct ModelCase {
  std::uint8_t length;
  // Bit 0x10 allows equal keys under different records; without it a key may occur once in the
  // file.
  std::uint8_t flags;
  bool cache;
  bool batch;
  bool runs = false;  // the batch holds entries back, in sorted runs of a few KiB
};

class KeyFileModel : public ::testing::TestWithParam<ModelCase> {};

// Random inserts and removes, with unique and duplicate keys, against a set of entries.
TEST_P(KeyFileModel, MatchesASetOfEntries) {
  const ModelCase mc = GetParam();
  const KeySpec shape{mc.flags, mc.length, 1};
  const bool dups = (mc.flags & 0x10) != 0;
  TempDir dir;
  const std::string path = dir.file("K");
  ASSERT_EQ(KeyFile::create(path, shape), 0);
  KeyFile kf;
  kf.setCache(mc.cache);
  kf.setBatch(mc.batch);
  rt::TempFolder runs(path);
  if (mc.runs) kf.setBatchRuns(&runs, 4096);
  ASSERT_EQ(kf.open(path, shape, true), 0);

  // A fixed seed for each shape keeps the run repeatable, so a failure comes back with the same
  // sequence of operations.
  std::mt19937 rng(1234u + mc.length + mc.flags);
  constexpr std::uint32_t kMaxRecord = 5000;
  // Few distinct values with duplicates, many without; bytes differ at the start, the middle
  // and the end of the key.
  const int values = dups ? 60 : 4000;
  // Spreads v over three bytes so that different values give different keys. 3999 gives V at the
  // start (3999 % 26 = 21), x in the middle (153 % 26 = 23) and 5 at the end (3999 / 676). With
  // fewer than 60 values the last byte is 0 throughout.
  auto randomKey = [&]() {
    const int v = static_cast<int>(rng() % static_cast<unsigned>(values));
    Bytes k(mc.length, ' ');
    if (k.empty()) return k;
    k[0] = static_cast<std::uint8_t>('A' + v % 26);
    k[mc.length / 2] = static_cast<std::uint8_t>('a' + (v / 26) % 26);
    k[mc.length - 1] = static_cast<std::uint8_t>(v / 676);
    return k;
  };
  Model model;
  // Compares the ways of reading with the set. The batch cases call it without flushBatch, so
  // reads have to include changes that may not have reached the file yet.
  auto verify = [&](const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(kf.check(kMaxRecord), std::vector<std::string>{});
    // Starts at -1 so that the comparison with 0 also proves that all() stored a code.
    int error = -1;
    EXPECT_EQ(kf.all(&error), sortedOf(model));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(kf.entries(), model.size());
    // Reads around random points.
    for (int probe = 0; probe < 20; ++probe) {
      // The probe need not be in the file. With entries 3 and 7, a probe of 5 puts both bounds on
      // 7 and the entries before them on 3. A probe of 3 gives 3 for atOrAfter and atOrBefore, 7
      // for after and nothing for before.
      const KeyEntry p{randomKey(), static_cast<std::uint32_t>(rng() % kMaxRecord)};
      auto lower = model.lower_bound(p);
      auto upper = model.upper_bound(p);
      std::optional<KeyEntry> want;
      want = lower == model.end() ? std::nullopt : std::optional<KeyEntry>(*lower);
      EXPECT_EQ(kf.atOrAfter(p), want);
      want = upper == model.end() ? std::nullopt : std::optional<KeyEntry>(*upper);
      EXPECT_EQ(kf.after(p), want);
      want = lower == model.begin() ? std::nullopt : std::optional<KeyEntry>(*std::prev(lower));
      EXPECT_EQ(kf.before(p), want);
      want = upper == model.begin() ? std::nullopt : std::optional<KeyEntry>(*std::prev(upper));
      EXPECT_EQ(kf.atOrBefore(p), want);
      // Records inserted here start at 1, so record 0 sorts below them and lower_bound lands on
      // the first entry with this key. find must return that lowest record, or nothing when the
      // key is absent.
      auto byKey = model.lower_bound(KeyEntry{p.key, 0});
      std::optional<std::uint32_t> rec;
      if (byKey != model.end() && byKey->key == p.key) rec = byKey->record;
      EXPECT_EQ(kf.find(p.key), rec);
    }
    EXPECT_EQ(kf.first(), model.empty() ? std::nullopt : std::optional<KeyEntry>(*model.begin()));
    EXPECT_EQ(kf.last(), model.empty() ? std::nullopt : std::optional<KeyEntry>(*model.rbegin()));
  };

  auto run = [&](int batches, int insertPercent) {
    for (int batch = 0; batch < batches; ++batch) {
      for (int op = 0; op < 150; ++op) {
        // An empty model forces an insert, because the removal branch computes rng() %
        // model.size() and must not divide by zero.
        if (model.empty() || static_cast<int>(rng() % 100) < insertPercent) {
          const KeyEntry e{randomKey(), 1 + static_cast<std::uint32_t>(rng() % kMaxRecord)};
          bool clash = model.count(e) != 0;
          if (!dups) {
            // With unique keys the record makes no difference: any entry with the same key bytes
            // is a clash, so the search goes by key alone.
            auto it = model.lower_bound(KeyEntry{e.key, 0});
            clash = it != model.end() && it->key == e.key;
          } else if (clash && mc.runs) {
            continue;  // an entry held back is refused at the merge (a test of its own)
          }
          // A clash must be refused with 40 at once, and the model takes the entry just when the
          // file did. Otherwise the two would drift apart and later comparisons would fail far
          // from the cause.
          const int rc = kf.insert(e);
          ASSERT_EQ(rc, clash ? 40 : 0);
          if (!clash) model.insert(e);
        } else {
          auto it = model.begin();
          std::advance(it, static_cast<long>(rng() % model.size()));
          ASSERT_EQ(kf.remove(*it), 0);
          model.erase(it);
        }
      }
      verify("batch " + std::to_string(batch));
      // No flushBatch precedes close, so close itself has to write out an open batch and clear the
      // change mark; with the mark left set the open would return 46.
      if (batch % 5 == 4) {  // the file as written must read the same
        kf.close();
        ASSERT_EQ(kf.open(path, shape, true), 0);
        verify("after reopening");
      }
    }
  };
  // Seven inserts to three removals over 3,000 operations add roughly 1,200 entries where keys may
  // repeat. Unique keys gain less, because clashing inserts are refused.
  run(20, 70);  // grow
  run(12, 40);  // shrink
  // Empty it: the tree falls back to one empty leaf and its nodes go to the free list.
  while (!model.empty()) {
    ASSERT_EQ(kf.remove(*model.begin()), 0);
    model.erase(model.begin());
  }
  verify("emptied");
  kf.close();
  Bytes b = readFile(path);
  const std::uint32_t nodes = le32(b, 8);
  EXPECT_EQ(b[33], 1);        // height
  EXPECT_EQ(le32(b, 4), 0u);  // entries
  EXPECT_EQ(le32(b, 16), 0u);
  EXPECT_EQ(le32(b, 20), 0u);
  ASSERT_EQ(kf.open(path, shape, true), 0);
  run(3, 100);  // grow again, to fewer entries than before, from freed nodes
  kf.close();
  b = readFile(path);
  EXPECT_LE(le32(b, 8), nodes + 1) << "freed nodes are taken before the file grows";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFileModel,
    ::testing::Values(ModelCase{8, 0x20, false, false}, ModelCase{8, 0x30, false, false},
                      ModelCase{35, 0x30, false, false}, ModelCase{35, 0x20, true, false},
                      ModelCase{65, 0x30, false, false}, ModelCase{65, 0x20, false, false},
                      ModelCase{8, 0x30, true, true}, ModelCase{65, 0x30, false, true},
                      ModelCase{35, 0x70, true, true}, ModelCase{200, 0x30, false, false},
                      ModelCase{8, 0x30, false, true, true}, ModelCase{65, 0x30, true, true, true},
                      ModelCase{35, 0x20, false, true, true}),
    [](const ::testing::TestParamInfo<ModelCase>& param) {
      // Parameter names have to be unique and alphanumeric, so the options are spelled out:
      // ModelCase{8, 0x30, false, true, true} becomes Length8DupsBatchRuns. Two cases that differ
      // just in a flag other than 0x10 would get the same name.
      const ModelCase& c = param.param;
      return "Length" + std::to_string(c.length) + ((c.flags & 0x10) ? "Dups" : "Unique") +
             (c.cache ? "Cache" : "") + (c.batch ? "Batch" : "") + (c.runs ? "Runs" : "");
    });

// Key bytes order unsigned, whatever byte of the key differs (within the first eight, past
// them, in the last few of a length that is not a multiple of eight).
TEST(KeyFileOrder, KeysDifferingAtAnyByteKeepUnsignedByteOrder) {
  TempDir dir;
  const std::string path = dir.file("K");
  const KeySpec shape{0x10, 13, 1};
  ASSERT_EQ(KeyFile::create(path, shape), 0);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, shape, true), 0);
  Model model;
  std::mt19937 rng(5);
  std::uint32_t record = 0;
  for (int i = 0; i < 3000; ++i) {
    // Record numbers rise with each pass, so entries with equal key bytes still differ and no
    // insert may be refused.
    KeyEntry e{Bytes(13, 0x41), ++record};
    const std::size_t at = rng() % 13;  // one byte differs, from low to high halves
    // About half of these values are 0x80 or higher. Compared as signed bytes they would sort
    // before 0x41 instead of after it, which the comparison with the model would show.
    e.key[at] = static_cast<std::uint8_t>(rng() % 2 ? 0x80 + rng() % 128 : rng() % 128);
    if (rng() % 4 == 0) e.key[(at + 5) % 13] = static_cast<std::uint8_t>(rng() % 256);
    ASSERT_EQ(kf.insert(e), 0);
    model.insert(e);
  }
  EXPECT_EQ(kf.all(), std::vector<KeyEntry>(model.begin(), model.end()));
  EXPECT_EQ(kf.check(record), std::vector<std::string>{});
  for (const KeyEntry& e : model) {
    // Record 0 lies below the records used here, so the search lands on the first entry with this
    // key. Just the key is compared, since a duplicate with a lower record may come first.
    const auto found = kf.atOrAfter(KeyEntry{e.key, 0});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, e.key);
  }
}

// 400 entries at 12 a node need at least 34 leaves. They hold nothing but the key SMITH, so the
// highest keys stored in the nodes above are equal and cannot by themselves tell which leaf a
// given record belongs to.
TEST(KeyFileDuplicates, EqualKeyBytesSpanningManyNodesKeepRecordOrder) {
  const KeySpec shape{0x30, 35, 1};  // 12 entries a node
  TempDir dir;
  const std::string path = dir.file("K");
  ASSERT_EQ(KeyFile::create(path, shape), 0);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, shape, true), 0);
  std::vector<std::uint32_t> records(400);
  // Records run from 7 to 1204 in steps of 3, which keeps them below the 2000 handed to check.
  for (std::uint32_t i = 0; i < records.size(); ++i) records[i] = 3 * i + 7;
  std::mt19937 rng(7);
  std::shuffle(records.begin(), records.end(), rng);
  Model model;
  for (std::uint32_t r : records) {
    ASSERT_EQ(kf.insert(entry("SMITH", r, 35)), 0);
    model.insert(entry("SMITH", r, 35));
  }
  // Allowing duplicates means the same key under another record; the pair of key and record still
  // has to be unique.
  ASSERT_EQ(kf.insert(entry("SMITH", records[10], 35)), 40) << "the same entry twice";
  for (int i = 0; i < 150; ++i) {
    ASSERT_EQ(kf.remove(entry("SMITH", records[static_cast<std::size_t>(i)], 35)), 0);
    model.erase(entry("SMITH", records[static_cast<std::size_t>(i)], 35));
  }
  EXPECT_EQ(kf.check(2000), std::vector<std::string>{});
  EXPECT_EQ(kf.all(), sortedOf(model));
  // Walking backwards from the end gives every record in descending order.
  std::vector<KeyEntry> back;
  for (auto e = kf.last(); e; e = kf.before(*e)) back.push_back(*e);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, sortedOf(model));
  EXPECT_EQ(kf.find(key("SMITH", 35)), model.begin()->record);
}

// ---------------------------------------------------------------------------------------------

TEST(KeyFileBuild, FillsLeavesToTheLimitThenTheLevelsAbove) {
  TempDir dir;
  const std::string path = dir.file("K");
  std::vector<KeyEntry> sorted;
  for (int i = 1; i <= 100; ++i) sorted.push_back(numbered(i, static_cast<std::uint32_t>(i)));
  ASSERT_EQ(KeyFile::build(path, kCode, sorted), 0);
  const Bytes b = readFile(path);
  ASSERT_EQ(b.size(), 5u * 512);
  EXPECT_EQ(le32(b, 0), 4u);    // root: the last node
  EXPECT_EQ(le32(b, 4), 100u);  // entries
  EXPECT_EQ(le32(b, 8), 4u);    // nodes
  EXPECT_EQ(le32(b, 12), 3u);   // last leaf
  EXPECT_EQ(le32(b, 16), 100u);
  EXPECT_EQ(le32(b, 20), 1u);
  EXPECT_EQ(b[33], 2);
  const int counts[] = {41, 41, 18};
  // The leaves are chained both ways with 0 as the end: node 1 has next 2 and previous 0, node 3
  // has next 0 and previous 2.
  for (int n = 1; n <= 3; ++n) {
    const std::size_t at = 512u * n;
    EXPECT_EQ(b[at], counts[n - 1]) << n;
    EXPECT_EQ(le32(b, at + 1), n < 3 ? static_cast<std::uint32_t>(n + 1) : 0u) << n;
    EXPECT_EQ(le32(b, at + 5), static_cast<std::uint32_t>(n - 1)) << n;
  }
  const std::size_t r = 4 * 512;
  EXPECT_EQ(b[r], 3);
  const int highest[] = {41, 82, 100};
  // Root entries lie 12 bytes apart from offset 13, each a child's node number and that child's
  // highest key: 41, 82 and then 100 for the part-filled last leaf.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(le32(b, r + 13 + 12 * i), static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(Bytes(b.begin() + r + 17 + 12 * i, b.begin() + r + 25 + 12 * i),
              numbered(highest[i], 0).key);
  }
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kCode, true), 0);
  EXPECT_EQ(kf.check(100), std::vector<std::string>{});
  EXPECT_EQ(kf.all(), sorted);
}

// 41 full leaves hold 1,681 entries, so one entry more needs a 42nd leaf, and 42 children are too
// many for one node of 41. That gives two nodes above the leaves and a root over those: 45 nodes
// and height 3.
TEST(KeyFileBuild, ThreeLevelsAndChangesAfterwards) {
  TempDir dir;
  const std::string path = dir.file("K");
  Model model;
  for (int i = 0; i < 41 * 41 + 1; ++i)
    model.insert(numbered(2 * i, static_cast<std::uint32_t>(i + 1)));
  // Given out of order: build sorts them.
  std::vector<KeyEntry> shuffled(model.begin(), model.end());
  std::mt19937 rng(3);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  ASSERT_EQ(KeyFile::build(path, kCode, shuffled), 0);
  Bytes b = readFile(path);
  EXPECT_EQ(b[33], 3);
  EXPECT_EQ(le32(b, 8), 42u + 2 + 1);  // 42 leaves, 2 nodes above them, the root
  EXPECT_EQ(le32(b, 12), 42u);
  EXPECT_EQ(b[42 * 512], 1);  // the last leaf holds the one entry left over
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kCode, true), 0);
  EXPECT_EQ(kf.check(5000), std::vector<std::string>{});
  for (int i = 0; i < 300; ++i) {
    // The file holds even keys, so an odd one cannot clash. Entry j was built with key 2j and
    // record j + 1; for j = 2i that is key 4i and record 2i + 1, the pair removed below.
    const KeyEntry e = numbered(2 * i + 1, static_cast<std::uint32_t>(3000 + i));
    ASSERT_EQ(kf.insert(e), 0);
    model.insert(e);
    const KeyEntry gone = numbered(4 * i, static_cast<std::uint32_t>(2 * i + 1));
    ASSERT_EQ(kf.remove(gone), 0);
    model.erase(gone);
  }
  EXPECT_EQ(kf.check(5000), std::vector<std::string>{});
  EXPECT_EQ(kf.all(), sortedOf(model));
  // Building anew replaces the file; the empty build is a new file.
  kf.close();
  ASSERT_EQ(KeyFile::build(path, kCode, {}), 0);
  const std::string fresh = dir.file("NEW");
  ASSERT_EQ(KeyFile::create(fresh, kCode), 0);
  EXPECT_EQ(readFile(path), readFile(fresh));
}

// ---------------------------------------------------------------------------------------------

// A sound file of two levels to spoil.
std::string twoLevelFile(const TempDir& dir) {
  // Node n starts at n * 512, with the count at offset 0, the next and previous links at 1 and 5,
  // and the first entry at 13. The tests below spoil the file by these offsets, so they depend on
  // 100 entries giving three leaves and a root.
  const std::string path = dir.file("K");
  std::vector<KeyEntry> sorted;
  for (int i = 1; i <= 100; ++i) sorted.push_back(numbered(i, static_cast<std::uint32_t>(i)));
  if (KeyFile::build(path, kCode, sorted) != 0) throw std::runtime_error("build failed");
  return path;  // nodes 1 to 3 are leaves, node 4 the root
}

// Each row either spoils one thing in a freshly built file or leaves the file and asks for another
// shape. The expected codes are 38 for a header that does not fit itself or the file size, 27 for
// another entry size, 42 for other key options and 46 for a change mark.
TEST(KeyFileOpen, RefusesFilesThatDoNotFit) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    KeySpec shape;
    int code;
  };
  // Five nodes and the header would need 3,072 bytes and the file has 2,560, so a count of 5 is
  // refused. A key length of 9 means entries of 13 bytes, against the 12 stored in the header.
  const Case cases[] = {
      {"sound", [](Bytes&) {}, kCode, 0},
      {"header shorter than 35 bytes", [](Bytes& b) { b.resize(34); }, kCode, 38},
      {"header only, no node 1", [](Bytes& b) { b.resize(512); }, kCode, 38},
      {"more nodes counted than the file holds", [](Bytes& b) { put32(b, 8, 5); }, kCode, 38},
      {"root 0", [](Bytes& b) { put32(b, 0, 0); }, kCode, 38},
      {"root above the node count", [](Bytes& b) { put32(b, 0, 5); }, kCode, 38},
      {"last leaf 0", [](Bytes& b) { put32(b, 12, 0); }, kCode, 38},
      {"last leaf above the node count", [](Bytes& b) { put32(b, 12, 9); }, kCode, 38},
      {"height 0", [](Bytes& b) { put16(b, 33, 0); }, kCode, 38},
      {"node limit not 499 / entry size", [](Bytes& b) { b[29] = 40; }, kCode, 38},
      {"entry size of another key length", [](Bytes&) {}, KeySpec{0x20, 9, 1}, 27},
      {"entry size spoiled", [](Bytes& b) { put16(b, 31, 13); }, kCode, 27},
      {"duplicates expected", [](Bytes&) {}, KeySpec{0x30, 8, 1}, 42},
      {"blank keys expected", [](Bytes&) {}, KeySpec{0x60, 8, 1}, 42},
      {"case expected to count", [](Bytes&) {}, KeySpec{0x00, 8, 1}, 42},
      {"change mark left set", [](Bytes& b) { b[512 + 12] |= 0x80; }, kCode, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = twoLevelFile(dir);
    Bytes b = readFile(path);
    c.spoil(b);
    writeFile(path, b);
    KeyFile kf;
    EXPECT_EQ(kf.open(path, c.shape, true), c.code);
    EXPECT_EQ(kf.isOpen(), c.code == 0);
    EXPECT_EQ(readFile(path), b) << "a refused file is left as it was";
  }
  TempDir dir;
  KeyFile kf;
  EXPECT_EQ(kf.open(dir.file("MISSING.K01"), kCode, false), 2);
  // 499 / 254 leaves room for a single entry. No file K exists in this new directory, and a
  // missing file gives 2, so the 42 shows that the shape is refused before the file is looked for.
  EXPECT_EQ(kf.open(dir.file("K"), KeySpec{0x20, 250, 1}, false), 42) << "one entry a node";
}

TEST(KeyFileOpen, ReadsAfterReopeningAndRefusesChangesWhenReadOnly) {
  TempDir dir;
  const std::string path = dir.file("K");
  ASSERT_EQ(KeyFile::create(path, kCode), 0);
  Model model;
  {
    KeyFile kf;
    ASSERT_EQ(kf.open(path, kCode, true), 0);
    for (int i = 0; i < 500; ++i) {
      // 7919 and 1000 share no factor, so 500 steps give 500 different keys in scattered order.
      // Step 1 gives key 919 with record 2, the pair looked up below; keys stay under 1000, so
      // 1001 is absent.
      const KeyEntry e = numbered((i * 7919) % 1000, static_cast<std::uint32_t>(i + 1));
      ASSERT_EQ(kf.insert(e), 0);
      model.insert(e);
    }
  }
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kCode, false), 0);
  EXPECT_EQ(kf.all(), sortedOf(model));
  EXPECT_EQ(kf.entries(), 500u);
  EXPECT_EQ(kf.first(), *model.begin());
  EXPECT_EQ(kf.last(), *model.rbegin());
  EXPECT_EQ(kf.find(numbered(7919 % 1000, 0).key), 2u);
  EXPECT_EQ(kf.find(numbered(1001, 0).key), std::nullopt);
  const Bytes before = readFile(path);
  // Each changing call has to return 5, beginChange included, so that not even the change mark is
  // written through a read-only open.
  EXPECT_EQ(kf.insert(numbered(5000, 9)), 5);
  EXPECT_EQ(kf.remove(*model.begin()), 5);
  EXPECT_EQ(kf.beginChange(), 5);
  EXPECT_EQ(readFile(path), before);
}

// The clash has to be found before the change mark or a node is written, or a refused insert would
// alter the file. The keys tried are the highest of the first leaf, the lowest of the file and an
// exact repeat of the last entry.
TEST(KeyFileChanges, RefusedInsertWritesNothing) {
  TempDir dir;
  const std::string path = twoLevelFile(dir);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kCode, true), 0);
  const Bytes before = readFile(path);
  EXPECT_EQ(kf.insert(numbered(41, 500)), 40);  // the highest key of a leaf
  EXPECT_EQ(kf.insert(numbered(1, 500)), 40);
  EXPECT_EQ(kf.insert(numbered(100, 100)), 40);
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(kf.check(100), std::vector<std::string>{});
}

// Even with unique keys, remove has to match the record as well: key 41 is stored with record 41,
// not 7. After such a mismatch endChange must refuse to clear the mark, so the next open returns
// 46.
TEST(KeyFileChanges, RemovingAMissingEntryLeavesTheFileToBeRebuilt) {
  TempDir dir;
  const std::string path = twoLevelFile(dir);
  {
    KeyFile kf;
    ASSERT_EQ(kf.open(path, kCode, true), 0);
    ASSERT_EQ(kf.beginChange(), 0);
    EXPECT_EQ(kf.remove(numbered(41, 7)), 46);  // the key is there, under another record
    EXPECT_EQ(kf.all().size(), 100u) << "nothing else changed";
    EXPECT_EQ(kf.endChange(), 46) << "the change cannot end clean";
  }
  KeyFile kf;
  EXPECT_EQ(kf.open(path, kCode, false), 46);
}

// Node 1's LONG at offset 9 names the first free node. One that names a node of the tree, or
// a node not marked free, must not be taken.
TEST(KeyFileChanges, AFreeListThatDoesNotCheckOutIsLeftAlone) {
  // Nodes 2 and 3 are leaves and node 4 is the root, so taking one of them as free would overwrite
  // live entries.
  for (std::uint32_t head : {2u, 3u, 4u}) {
    SCOPED_TRACE("free list at node " + std::to_string(head));
    TempDir dir;
    const std::string path = twoLevelFile(dir);
    Bytes b = readFile(path);
    put32(b, 512 + 9, head);
    writeFile(path, b);
    KeyFile kf;
    ASSERT_EQ(kf.open(path, kCode, true), 0);
    Model model;
    for (int i = 1; i <= 100; ++i) model.insert(numbered(i, static_cast<std::uint32_t>(i)));
    // The last leaf holds 18 entries and has room for 23 more, so by the 24th insert the tree
    // needs a node and has to get past the bad free list.
    for (int i = 0; i < 120; ++i) {  // splits that need new nodes
      const KeyEntry e = numbered(1000 + i, static_cast<std::uint32_t>(200 + i));
      ASSERT_EQ(kf.insert(e), 0);
      model.insert(e);
    }
    EXPECT_EQ(kf.check(1000), std::vector<std::string>{});
    EXPECT_EQ(kf.all(), sortedOf(model));
  }
}

// ---------------------------------------------------------------------------------------------

TEST(KeyFileDamage, SpoiledNodesGiveErrorsNotCrashesOrEndlessWalks) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  // The header stays as built in these rows, so open returns 0 and the damage shows when a read, a
  // check or a change reaches the spoiled node.
  const Case cases[] = {
      {"leaf count above the limit", [](Bytes& b) { b[2 * 512] = 42; }},
      {"root count above the limit", [](Bytes& b) { b[4 * 512] = 200; }},
      {"child above the node count", [](Bytes& b) { put32(b, 4 * 512 + 13 + 12, 77); }},
      {"child 0", [](Bytes& b) { put32(b, 4 * 512 + 13, 0); }},
      {"leaf links in a circle", [](Bytes& b) { put32(b, 3 * 512 + 1, 1); }},
      {"leaf linked to itself", [](Bytes& b) { put32(b, 2 * 512 + 1, 2); }},
      {"leaf link above the node count", [](Bytes& b) { put32(b, 512 + 1, 99); }},
      {"root names itself", [](Bytes& b) { put32(b, 4 * 512 + 13, 4); }},
      {"file cut inside the last node", [](Bytes& b) { b.resize(4 * 512 + 20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = twoLevelFile(dir);
    Bytes b = readFile(path);
    c.spoil(b);
    writeFile(path, b);
    KeyFile kf;
    ASSERT_EQ(kf.open(path, kCode, true), 0);
    int error = 0;
    const std::vector<KeyEntry> all = kf.all(&error);
    // all() may stop with 46 or return what it could reach. It may not return more than the 100
    // real entries without an error, as following a circle of links would.
    EXPECT_TRUE(error == 46 || all.size() <= 100u) << error;
    EXPECT_FALSE(kf.check(100).empty());
    int steps = 0, e1 = 0;
    // The cap of 1,000 steps is ten times the number of entries, so an endless walk fails the test
    // instead of hanging it.
    for (auto e = kf.first(&e1); e && steps < 1000; e = kf.after(*e, &e1)) ++steps;
    EXPECT_LT(steps, 1000);
    // A change that runs into the damage leaves the file to be rebuilt.
    bool failed = false;
    // Removes in key order until one call meets the damage. After a 46 the mark has to outlast
    // close and make the next open return 46; without a failure, nothing is asserted about
    // reopening.
    for (int i = 1; i <= 100 && !failed; ++i) {
      const int rc = kf.remove(numbered(i, static_cast<std::uint32_t>(i)));
      ASSERT_TRUE(rc == 0 || rc == 46) << rc;
      failed = rc == 46;
    }
    kf.close();
    if (failed) {
      EXPECT_EQ(kf.open(path, kCode, false), 46);
    }
  }
}

// Random bytes in a sound file: opening and reading must give codes, never crash or hang.
TEST(KeyFileDamage, RandomlySpoiledFiles) {
  const KeySpec shape{0x30, 65, 1};  // 7 entries a node
  TempDir dir;
  const std::string path = dir.file("K");
  std::vector<KeyEntry> sorted;
  // Three records share each key from 1000 to 1049. As 7 is no multiple of 3, equal keys also
  // cross from one node to the next.
  for (int i = 0; i < 150; ++i)
    sorted.push_back(entry(std::to_string(1000 + i / 3), static_cast<std::uint32_t>(i + 1), 65));
  ASSERT_EQ(KeyFile::build(path, shape, sorted), 0);
  {  // some free nodes too
    KeyFile kf;
    ASSERT_EQ(kf.open(path, shape, true), 0);
    // Takes the even positions 0 to 118 and leaves 90 entries. Position 77 is odd, so that entry
    // is still in the sound file for the removal that ends each round.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(kf.remove(sorted[static_cast<std::size_t>(i * 2)]), 0);
  }
  const Bytes sound = readFile(path);
  std::mt19937 rng(99);
  const std::set<int> openCodes = {0, 27, 38, 42, 46};
  for (int round = 0; round < 1500; ++round) {
    Bytes b = sound;
    const int spoils = 1 + static_cast<int>(rng() % 8);
    for (int s = 0; s < spoils; ++s) {
      // b cannot be empty here: a cut to length 0 leaves the loop below, because rng() % 0 is
      // undefined.
      const std::size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: b[at] = static_cast<std::uint8_t>(rng() % 24); break;  // small node numbers
        default:
          // Cuts happen in every fifth round at most. With cuts in each round, short files that
          // open refuses would crowd out the ones whose damage lies in the tree.
          if (round % 5 == 0) b.resize(at);
          break;
      }
      if (b.empty()) break;
    }
    writeFile(path, b);
    KeyFile kf;
    const int rc = kf.open(path, shape, true);
    ASSERT_TRUE(openCodes.count(rc)) << rc;
    if (rc != 0) continue;
    int error = 0;
    (void)kf.all(&error);
    ASSERT_TRUE(error == 0 || error == 46) << error;
    (void)kf.check(200);
    int steps = 0;
    // The sound file has 90 entries, so reaching 400 steps points to a walk that goes in a circle.
    for (auto e = kf.first(); e && steps < 400; e = kf.after(*e)) ++steps;
    ASSERT_LT(steps, 400);
    steps = 0;
    for (auto e = kf.last(); e && steps < 400; e = kf.before(*e)) ++steps;
    ASSERT_LT(steps, 400);
    (void)kf.find(key("1010", 65));
    const int ins = kf.insert(entry("1010", 999, 65));
    ASSERT_TRUE(ins == 0 || ins == 40 || ins == 46) << ins;
    const int rem = kf.remove(sorted[77]);
    ASSERT_TRUE(rem == 0 || rem == 46) << rem;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(KeyFileCache, RepeatedReadsCostNoFileReads) {
  TempDir dir;
  const std::string path = dir.file("K");
  std::vector<KeyEntry> sorted;
  // 3,000 entries at 41 a leaf need 74 leaves, 74 leaves need two nodes above them, and a root
  // joins those two.
  for (int i = 0; i < 3000; ++i) sorted.push_back(numbered(i, static_cast<std::uint32_t>(i + 1)));
  ASSERT_EQ(KeyFile::build(path, kCode, sorted), 0);  // 74 leaves, height 3
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kCode, false), 0);

  // Without the cache a walk in key order reads each leaf about once (the last place is
  // remembered), not the whole path for every entry.
  auto walk = [&] {
    std::size_t n = 0;
    for (auto e = kf.first(); e; e = kf.after(*e)) ++n;
    return n;
  };
  std::uint64_t reads = kf.nodeReads();
  EXPECT_EQ(walk(), 3000u);
  // One descent from the root for each entry would cost about 9,000 reads at height 3. The bound
  // allows one read an entry, plus the 74 leaves and one path of three nodes.
  EXPECT_LE(kf.nodeReads() - reads, 3000u + 74 + 3);
  EXPECT_GT(kf.nodeReads() - reads, 0u);

  kf.setCache(true);
  EXPECT_EQ(walk(), 3000u);
  for (int i = 0; i < 3000; i += 7)
    EXPECT_EQ(kf.find(sorted[static_cast<std::size_t>(i)].key), i + 1u);
  // The counter is taken after one walk and one set of lookups with the cache on. From here to the
  // check, a single further read would mean that a node was let go or not kept.
  reads = kf.nodeReads();
  EXPECT_EQ(walk(), 3000u);
  for (int i = 0; i < 3000; i += 7)
    EXPECT_EQ(kf.find(sorted[static_cast<std::size_t>(i)].key), i + 1u);
  for (auto e = kf.last(); e; e = kf.before(*e)) {}
  EXPECT_EQ(kf.nodeReads(), reads) << "everything was in the cache";

  kf.dropCache();
  reads = kf.nodeReads();
  // The three reads are one path: the root, a node below it and the leaf.
  EXPECT_EQ(kf.find(sorted[1234].key), 1235u);
  EXPECT_EQ(kf.nodeReads() - reads, 3u) << "a dropped cache reads the path again";
}

// The key files of the process keep their nodes within one budget: the one in use takes what
// the others do not hold, the one used least recently gives way first (down to the few
// hundred nodes each may always keep), and closing a file gives its nodes back.
TEST(KeyFileCache, AllKeyFilesShareOneBudgetAndTheLeastRecentlyUsedGivesWay) {
  TempDir dir;
  std::vector<KeyEntry> sorted;
  // 61,500 / 41 gives 1,500 leaves; 37 nodes above them and a root make 1,538. The 3,280 entries
  // for C give 80 leaves, two nodes and a root.
  for (int i = 0; i < 61500; ++i) sorted.push_back(numbered(i, static_cast<std::uint32_t>(i + 1)));
  ASSERT_EQ(KeyFile::build(dir.file("A"), kCode, sorted), 0);  // 1,500 leaves, 1,538 nodes
  ASSERT_EQ(KeyFile::build(dir.file("B"), kCode, sorted), 0);
  sorted.resize(3280);
  ASSERT_EQ(KeyFile::build(dir.file("C"), kCode, sorted), 0);  // 83 nodes
  rt::setKeyCacheBytes(std::size_t{1} << 20);
  // The memory one cached node costs is not known here, so it is worked out from the node limit
  // that a budget of 1 MiB yields. Rounding can put the new limit a little above 2,200, hence the
  // range asserted below.
  const std::size_t perNode = (std::size_t{1} << 20) / rt::keyCacheNodeLimit();
  rt::setKeyCacheBytes(2200 * perNode);
  const std::size_t limit = rt::keyCacheNodeLimit();
  ASSERT_GE(limit, 2200u);
  ASSERT_LT(limit, 2210u);

  KeyFile a, b, c;
  for (auto [kf, name] : {std::pair{&a, "A"}, {&b, "B"}, {&c, "C"}}) {
    ASSERT_EQ(kf->open(dir.file(name), kCode, false), 0);
    kf->setCache(true, 0.0);
  }
  // The node reads of one walk over every entry.
  auto readsOfWalk = [limit](KeyFile& kf) {
    const std::uint64_t before = kf.nodeReads();
    std::size_t n = 0;
    // The callback returns true to let the walk go on, and n shows that it was called.
    // keyCacheNodes counts over the open files together, so the limit is checked against their sum
    // after each walk.
    EXPECT_EQ(kf.walk(rt::KeyStart::First, {}, 0,
                      [&](std::span<const std::uint8_t>, std::uint32_t) {
                        ++n;
                        return true;
                      }),
              0);
    EXPECT_GT(n, 0u);
    EXPECT_LE(rt::keyCacheNodes(), limit);
    return kf.nodeReads() - before;
  };
  EXPECT_EQ(readsOfWalk(a), 1502u);  // the leaves and the path to the first
  EXPECT_EQ(readsOfWalk(a), 0u) << "one file takes far more than a third of the budget";
  // A and B together need 1,502 + 1,502 = 3,004 nodes against some 2,200, so B can be held whole
  // only if A gives up about 800.
  EXPECT_EQ(readsOfWalk(b), 1502u);
  EXPECT_EQ(readsOfWalk(b), 0u) << "the file not in use gave way";
  EXPECT_EQ(rt::keyCacheNodes(), limit);
  EXPECT_EQ(readsOfWalk(c), 82u);
  EXPECT_EQ(readsOfWalk(b), 0u) << "the least recently used file gave way first";
  // B holds 1,502 nodes and C 82, which leaves A some 620 at most of the 1,502 it needs. It
  // therefore has to read more than 800 again.
  EXPECT_GT(readsOfWalk(a), 800u) << "the file that gave way reads again what it let go";
  EXPECT_EQ(readsOfWalk(a), 0u);

  const std::size_t held = rt::keyCacheNodes();
  a.close();
  // A was just walked without a read, so it holds its 1,502 nodes. Closing it must give back at
  // least 512 of them.
  EXPECT_LE(rt::keyCacheNodes(), held - 512);
  b.close();
  c.close();
  EXPECT_EQ(rt::keyCacheNodes(), 0u);
  // The budget belongs to the process, so it goes to 16 MiB here; later tests would otherwise run
  // under this small one.
  rt::setKeyCacheBytes(std::size_t{16} << 20);
}

// ---------------------------------------------------------------------------------------------

// The file on disk during a change: marked from the first write to the last.
TEST(KeyFileCrash, TheMarkCoversAnOpenChangeAndABatch) {
  TempDir dir;
  const std::string path = twoLevelFile(dir);
  const std::string copy = dir.file("COPY");
  auto opensWith = [&] {
    // A copy shows what the disk holds at this moment, as a program started after a crash would
    // find it, and leaves the file kf is working on alone.
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    KeyFile other;
    return other.open(copy, kCode, false);
  };
  // Another station's view of the same file, opened once, before any mark.
  KeyFile watcher;
  // Opened while the file is clean, because open refuses a marked file with 46. changeMarked then
  // has to look at the disk each time and not answer from what was there at open.
  ASSERT_EQ(watcher.open(path, kCode, false), 0);
  auto marked = [&] {
    int error = -1;
    const bool m = watcher.changeMarked(&error);
    EXPECT_EQ(error, 0);
    return m;
  };
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kCode, true), 0);
  ASSERT_EQ(kf.beginChange(), 0);
  EXPECT_EQ(opensWith(), 46);
  EXPECT_TRUE(marked());
  ASSERT_EQ(kf.insert(numbered(500, 500)), 0);
  EXPECT_EQ(opensWith(), 46);
  ASSERT_EQ(kf.endChange(), 0);
  EXPECT_EQ(opensWith(), 0);
  EXPECT_FALSE(marked());

  kf.setBatch(true);
  EXPECT_EQ(opensWith(), 0);
  ASSERT_EQ(kf.insert(numbered(501, 501)), 0);
  EXPECT_EQ(opensWith(), 46) << "marked from the first change of a batch";
  EXPECT_TRUE(marked());
  for (int i = 502; i < 900; ++i)
    ASSERT_EQ(kf.insert(numbered(i, static_cast<std::uint32_t>(i))), 0);
  ASSERT_EQ(kf.flushBatch(), 0);
  EXPECT_EQ(opensWith(), 0);
  EXPECT_FALSE(marked());
  {
    KeyFile other;
    ASSERT_EQ(other.open(copy, kCode, false), 0);
    // Key 500 went in before the batch and 501 to 899 during it, which adds 400 to the 100 entries
    // built.
    EXPECT_EQ(other.entries(), 100u + 400u);
    EXPECT_EQ(other.check(1000), std::vector<std::string>{});
  }
  // A change begun and not ended keeps its mark when the file is closed.
  ASSERT_EQ(kf.beginChange(), 0);
  ASSERT_EQ(kf.remove(numbered(600, 600)), 0);
  kf.close();
  EXPECT_EQ(kf.open(path, kCode, false), 46);
  EXPECT_TRUE(marked());
  // Node 1 cut short under the watcher, and the watcher closed.
  fs::resize_file(path, 512 + 11);
  // Byte 12 of node 1 carries the mark, and the file now ends before it, after 512 + 11 bytes. The
  // 38 is needed because a plain false would look like an unmarked file.
  int error = 0;
  EXPECT_FALSE(watcher.changeMarked(&error));
  EXPECT_EQ(error, 38);
  watcher.close();
  EXPECT_FALSE(watcher.changeMarked(&error));
  EXPECT_EQ(error, 37);
}

// A batch far larger than it may hold: it writes nodes out as it goes, under the mark, and
// the file ends sound and equal to the model, with or without the cache.
TEST(KeyFileBatch, OverflowingItsNodesLeavesASoundFile) {
  for (bool cached : {false, true}) {
    TempDir dir;
    const std::string path = dir.file("K");
    const std::string copy = dir.file("COPY");
    ASSERT_EQ(KeyFile::create(path, kCode), 0);
    KeyFile kf;
    ASSERT_EQ(kf.open(path, kCode, true), 0);
    kf.setCache(cached, 0.0);
    rt::setKeyCacheBytes(0);  // the cache keeps its 512 nodes, no more
    kf.setBatchNodes(100);    // the file grows to some 1,500
    kf.setBatch(true);
    std::mt19937 rng(11);
    std::set<KeyEntry, EntryLess> model;
    const std::uint64_t writesBefore = rt::keyFileWrites();
    for (int i = 0; i < 60000; ++i) {
      const int n = static_cast<int>(rng() % 50000);
      // The record follows from the key, so an equal key is also an equal entry and model.count
      // alone tells whether an insert would clash.
      const KeyEntry e = numbered(n, static_cast<std::uint32_t>(n + 1));
      if (model.count(e) != 0 && rng() % 3 == 0) {
        ASSERT_EQ(kf.remove(e), 0);
        model.erase(e);
      } else if (model.count(e) == 0) {
        ASSERT_EQ(kf.insert(e), 0);
        model.insert(e);
      }
    }
    EXPECT_GT(rt::keyFileWrites() - writesBefore, 100u) << "nodes went out during the batch";
    // Copied before flushBatch, so the copy shows the file in the middle of the batch. The reads
    // through kf further down must still see the full model, whether a node is in memory or
    // already written out.
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    {
      KeyFile other;
      EXPECT_EQ(other.open(copy, kCode, false), 46) << "the batch's nodes went out under the mark";
    }
    EXPECT_EQ(kf.all(), std::vector<KeyEntry>(model.begin(), model.end()));
    ASSERT_EQ(kf.flushBatch(), 0);
    kf.close();
    ASSERT_EQ(kf.open(path, kCode, false), 0);
    EXPECT_EQ(kf.all(), std::vector<KeyEntry>(model.begin(), model.end()));
    EXPECT_EQ(kf.check(50001), std::vector<std::string>{});
    rt::setKeyCacheBytes(std::size_t{16} << 20);
  }
}

// A batch that holds its entries back writes nothing but the mark until it merges them,
// sorted in runs beside the file; the merge then reads and writes each leaf once, and
// leaves no run behind. An entry held back that the file already holds gives 46.
TEST(KeyFileBatch, EntriesHeldBackGoInOnceInKeyOrder) {
  const KeySpec shape{0x30, 35, 1};  // duplicates allowed; 12 entries a node
  TempDir dir;
  const std::string path = dir.file("K");
  std::vector<KeyEntry> sorted;
  // These entries have record 1 and the inserts below use records from 2 up, so no insert repeats
  // an entry, even where it hits a key that is a multiple of 4.
  for (int i = 0; i < 6000; ++i) sorted.push_back(numbered(i * 4, 1, 35));
  ASSERT_EQ(KeyFile::build(path, shape, sorted), 0);  // some 500 leaves
  // 6,000 entries at 12 a node make 500 leaves, with 42, 4 and 1 nodes above them: 547 in sum. The
  // bound on reads after the merge is then 547 + 10.
  const std::uint32_t nodes = le32(readFile(path), 8);
  // Declared before kf and so destroyed after it, which keeps the folder in place for as long as
  // kf holds the pointer to it.
  rt::TempFolder runs(path);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, shape, true), 0);
  kf.setBatchNodes(256);
  kf.setBatchRuns(&runs, 4096);
  kf.setBatch(true);
  std::mt19937 rng(5);
  Model model(sorted.begin(), sorted.end());
  const std::uint64_t writesBefore = rt::keyFileWrites();
  const std::uint64_t readsBefore = kf.nodeReads();
  for (std::uint32_t r = 2; r < 6002; ++r) {
    const KeyEntry e = numbered(static_cast<int>(rng() % 24000), r, 35);
    ASSERT_EQ(kf.insert(e), 0);
    model.insert(e);
  }
  // 6,000 entries of 39 bytes are 234,000 bytes, far past the 4,096 given for the runs, so they
  // have to leave memory. Writes to the run folder do not count in keyFileWrites, which leaves the
  // mark as the single write.
  EXPECT_EQ(rt::keyFileWrites() - writesBefore, 1u) << "only the mark before the merge";
  EXPECT_EQ(kf.nodeReads(), readsBefore);
  EXPECT_FALSE(fs::is_empty(runs.path())) << "the entries went out in runs";
  ASSERT_EQ(kf.flushBatch(), 0);
  // Each node read once (the new ones made in memory), where one descent an entry through a
  // store of 256 nodes reads a leaf for nearly every one of the 6,000.
  EXPECT_LE(kf.nodeReads() - readsBefore, nodes + nodes / 50);
  EXPECT_TRUE(fs::is_empty(runs.path())) << "no run left behind";
  EXPECT_EQ(kf.all(), sortedOf(model));
  EXPECT_EQ(kf.check(6002), std::vector<std::string>{});

  // An entry held back that is in the file already.
  ASSERT_EQ(kf.insert(numbered(8, 1, 35)), 0);
  // Key 8 with record 1 is the third entry built above. insert just held it back and returned 0,
  // so the clash comes to light at the merge, when it is too late to refuse the one entry, and the
  // code is 46 instead of 40.
  EXPECT_EQ(kf.flushBatch(), 46);
  kf.close();
  KeyFile again;
  EXPECT_EQ(again.open(path, shape, false), 46) << "left to be rebuilt";
}

// Stops the writes after each possible count: the file left behind is marked, or sound and
// exactly as before or after.
TEST(KeyFileCrash, DyingBetweenAnyTwoWritesNeverLeavesAWrongCleanFile) {
  // Each scenario calls done() after each change it makes.
  using Done = std::function<void()>;
  struct Scenario {
    const char* what;
    // The steps ignore return codes, as they also run with their writes cut off. The file,
    // reopened afterwards, decides whether a run passes.
    std::function<void(KeyFile&, const Done&)> run;
  };
  const Scenario scenarios[] = {
      {"inserts that split a leaf and the root",
       [](KeyFile& kf, const Done& done) {
         // 41 * 41 entries fill each leaf and the root. Key 1681 falls between 1680 and 1682 in a
         // full leaf; splitting it needs a 42nd place in the root, so the root splits too.
         for (int i = 0; i < 3; ++i) {
           (void)kf.insert(numbered(41 * 41 + 2 * i, 9000u + i));
           done();
         }
       }},
      {"removes that rebalance and merge leaves",
       [](KeyFile& kf, const Done& done) {
         // Keys 2 to 82 are the whole first leaf, and going on to 140 takes 29 of the 41 entries
         // of the second, so leaves have to be refilled or merged on the way.
         for (int i = 1; i <= 70; ++i) {
           (void)kf.remove(numbered(i * 2, static_cast<std::uint32_t>(i)));
           done();
         }
       }},
      {"a batch",
       [](KeyFile& kf, const Done& done) {
         // done() comes once, after flushBatch: while the batch is open the file is to be marked,
         // so no state in between may turn up in a clean file.
         kf.setBatch(true);
         for (int i = 0; i < 200; ++i) (void)kf.insert(numbered(5001 + i * 2, 8000u + i));
         for (int i = 1; i <= 40; ++i)
           (void)kf.remove(numbered(i * 2, static_cast<std::uint32_t>(i)));
         (void)kf.flushBatch();
         done();
       }},
      {"an open change",
       [](KeyFile& kf, const Done& done) {
         (void)kf.beginChange();
         (void)kf.insert(numbered(1, 7000));
         (void)kf.remove(numbered(4, 2));
         (void)kf.endChange();
         done();
       }},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    TempDir dir;
    const std::string base = dir.file("BASE");
    std::vector<KeyEntry> sorted;
    for (int i = 1; i <= 41 * 41; ++i)
      sorted.push_back(numbered(i * 2, static_cast<std::uint32_t>(i)));
    ASSERT_EQ(KeyFile::build(base, kCode, sorted), 0);
    const std::string path = dir.file("K");
    // The whole run, to learn the writes and the states after each complete change.
    fs::copy_file(base, path, fs::copy_options::overwrite_existing);
    std::uint64_t writes = 0;
    // The untouched entries count as the first accepted state, for runs cut off before a change
    // was complete.
    std::vector<std::vector<KeyEntry>> states = {sorted};
    {
      KeyFile kf;
      ASSERT_EQ(kf.open(path, kCode, true), 0);
      const std::uint64_t start = rt::keyFileWrites();
      sc.run(kf, [&] { states.push_back(kf.all()); });
      kf.close();
      // Taken after close, so a write made on closing is also among those that can be cut off
      // below.
      writes = rt::keyFileWrites() - start;
      ASSERT_EQ(kf.open(path, kCode, false), 0);
      ASSERT_EQ(kf.all(), states.back());
    }
    ASSERT_GT(writes, 2u);
    int marked = 0;
    // k runs from no write at all to the full count, each time on a new copy of the base file, so
    // the cut falls once between each pair of neighbouring writes.
    for (std::uint64_t k = 0; k <= writes; ++k) {
      SCOPED_TRACE("writes allowed: " + std::to_string(k));
      fs::copy_file(base, path, fs::copy_options::overwrite_existing);
      {
        KeyFile kf;
        ASSERT_EQ(kf.open(path, kCode, true), 0);
        // Set after open, so the limit counts from the same point as the measurement above, which
        // also began once the file was open.
        rt::keyFileDropWritesAfter(static_cast<long>(k));
        sc.run(kf, [] {});
      }  // the object goes as the process would: nothing more reaches the file
      // The limit would go on into the next round and the later scenarios, so it is lifted as soon
      // as the interrupted KeyFile is gone.
      rt::keyFileDropWritesAfter(-1);
      KeyFile kf;
      const int rc = kf.open(path, kCode, false);
      // A marked file is an accepted outcome, since open refuses it and nobody reads wrong entries
      // from it. The count proves at the end that some cuts did fall inside a change.
      if (rc == 46) {
        ++marked;
        continue;
      }
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(kf.check(100000), std::vector<std::string>{});
      const std::vector<KeyEntry> now = kf.all();
      EXPECT_NE(std::find(states.begin(), states.end(), now), states.end())
          << "a clean file holds the entries of a completed change";
      if (k == 0) {
        EXPECT_EQ(now, sorted);
      }
      if (k == writes) {
        EXPECT_EQ(now, states.back());
      }
    }
    EXPECT_GT(marked, 0);
  }
}

}  // namespace
