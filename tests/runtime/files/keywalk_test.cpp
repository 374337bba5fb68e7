// Walks through a key file: every start and direction against a sorted model, across leaf
// boundaries, among duplicates, at both ends and in an empty file; a walk that stops; links
// in a circle; and no allocation once the nodes are in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/files/errors.h"
#include "runtime/files/keyfile.h"
#include "support/counting_new.h"
#include "support/records_support.h"

namespace {

using recordstest::readBytes;
using recordstest::ScratchDir;
using recordstest::writeBytes;
using rt::KeyEntry;
using rt::KeyFile;
using rt::KeySpec;
using rt::KeyStart;
using Bytes = std::vector<std::uint8_t>;

constexpr KeySpec kUnique{0x20, 8, 1};       // 41 entries a node
constexpr KeySpec kDups{0x10 | 0x20, 4, 1};  // duplicates allowed, 62 entries a node

// Cuts text to length or fills it up with blanks, so that each key has exactly the length its
// KeySpec asks for: "AAA" at length 4 becomes "AAA ".
Bytes keyOf(const std::string& text, std::size_t length) {
  Bytes k(length, ' ');
  std::copy_n(text.begin(), std::min(text.size(), length), k.begin());
  return k;
}
// Zero padding makes byte order agree with number order, so a model filled with rising numbers is
// already sorted. The substr keeps the last digits: 1 at length 4 gives "0001". The length must
// not exceed 8, since 8 - length would wrap and substr would throw.
Bytes numberKey(int n, std::size_t length) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08d", n);
  return keyOf(std::string(buf).substr(8 - length), length);
}
bool less(const KeyEntry& a, const KeyEntry& b) { return rt::compareEntries(a, b) < 0; }

// What a walk from start must visit, at most `most` entries, read from the sorted model.
std::vector<KeyEntry> expected(const std::vector<KeyEntry>& v, KeyStart start, const KeyEntry& e,
                               std::size_t most) {
  // The two bounds differ by one when the probe is in the model and are equal when it is not. For
  // key 82 with record 1040, at index 40 of the unique model, lower is 40 and upper 41: AtOrAfter
  // and AtOrBefore both begin at 40, After at 41, Before at 39.
  const auto lower = std::lower_bound(v.begin(), v.end(), e, less) - v.begin();
  const auto upper = std::upper_bound(v.begin(), v.end(), e, less) - v.begin();
  // Signed, because a backward start before the first entry, or Last in an empty model, gives -1,
  // which the loop below takes as nothing to visit.
  std::ptrdiff_t at = 0;
  bool ahead = true;
  switch (start) {
    case KeyStart::First: at = 0; break;
    case KeyStart::Last:
      at = static_cast<std::ptrdiff_t>(v.size()) - 1;
      ahead = false;
      break;
    case KeyStart::AtOrAfter: at = lower; break;
    case KeyStart::After: at = upper; break;
    case KeyStart::AtOrBefore:
      at = upper - 1;
      ahead = false;
      break;
    case KeyStart::Before:
      at = lower - 1;
      ahead = false;
      break;
  }
  std::vector<KeyEntry> out;
  while (out.size() < most && at >= 0 && at < static_cast<std::ptrdiff_t>(v.size())) {
    out.push_back(v[static_cast<std::size_t>(at)]);
    at += ahead ? 1 : -1;
  }
  return out;
}

// Gathers what the walk hands over, in the order visited, and passes its return code out through
// rc. The callback stores before it decides, so the entry that reaches the limit is kept, and a
// limit of 0 would still let one through.
std::vector<KeyEntry> walked(KeyFile& kf, KeyStart start, const KeyEntry& e, std::size_t most,
                             int* rc) {
  std::vector<KeyEntry> out;
  *rc = kf.walk(start, e.key, e.record, [&](std::span<const std::uint8_t> k, std::uint32_t r) {
    out.push_back(KeyEntry{Bytes(k.begin(), k.end()), r});
    return out.size() < most;
  });
  return out;
}

const char* name(KeyStart s) {
  switch (s) {
    case KeyStart::First: return "First";
    case KeyStart::Last: return "Last";
    case KeyStart::AtOrAfter: return "AtOrAfter";
    case KeyStart::After: return "After";
    case KeyStart::AtOrBefore: return "AtOrBefore";
    case KeyStart::Before: return "Before";
  }
  return "?";
}
constexpr KeyStart kStarts[] = {KeyStart::First, KeyStart::Last,       KeyStart::AtOrAfter,
                                KeyStart::After, KeyStart::AtOrBefore, KeyStart::Before};

// Every start from every probe, walked for 1, 3, 60 (more than a leaf) and all entries, in a
// file built whole (full leaves) and in one grown by inserts (leaves split in halves).
void compareAll(const KeySpec& shape, const std::vector<KeyEntry>& model,
                const std::vector<KeyEntry>& probes) {
  // Both files hold the same entries but differ in how their leaves are filled, so a fault at a
  // leaf boundary in either layout shows up against the one model.
  ScratchDir dir;
  for (bool grown : {false, true}) {
    const std::string path = dir.file(grown ? "GROWN" : "BUILT");
    if (grown) {
      ASSERT_EQ(KeyFile::create(path, shape), 0);
      KeyFile kf;
      ASSERT_EQ(kf.open(path, shape, true), 0);
      std::vector<KeyEntry> shuffled = model;
      // A fixed seed repeats the same insert order from run to run with a given library, so a
      // failure can be reproduced.
      std::srand(7);
      for (std::size_t i = shuffled.size(); i > 1; --i)
        std::swap(shuffled[i - 1], shuffled[static_cast<std::size_t>(std::rand()) % i]);
      for (const auto& e : shuffled) ASSERT_EQ(kf.insert(e), 0);
    } else {
      ASSERT_EQ(KeyFile::build(path, shape, model), 0);
    }
    for (bool cached : {false, true}) {
      KeyFile kf;
      ASSERT_EQ(kf.open(path, shape, false), 0);
      kf.setCache(cached);
      for (const auto& p : probes)
        for (KeyStart start : kStarts)
          for (std::size_t most :
               {std::size_t{1}, std::size_t{3}, std::size_t{60}, model.size() + 1}) {
            // Starts at a value no passing walk returns, so a result left unset cannot look like
            // success.
            int rc = -1;
            const auto got = walked(kf, start, p, most, &rc);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, expected(model, start, p, most))
                << (grown ? "grown" : "built") << (cached ? ", cached" : "") << ": " << name(start)
                << " from " << std::string(p.key.begin(), p.key.end()) << "/" << p.record
                << ", at most " << most;
          }
    }
  }
}

TEST(KeyWalk, EveryStartAcrossLeafBoundaries) {
  std::vector<KeyEntry> model;
  for (int i = 0; i < 300; ++i)  // even numbers only, so odd probes fall between entries
    model.push_back(KeyEntry{numberKey(2 * i + 2, 8), static_cast<std::uint32_t>(1000 + i)});
  std::vector<KeyEntry> probes;
  // With full leaves of 41, keys 2 to 82 fill the first and 84 to 164 the second, so 81 to 83 and
  // 164 to 165 probe around the boundaries. 0, 1, 601 and 9999 lie outside the model. For an even
  // key in the model the middle record number is the entry itself (82 gives 1040); the other two
  // fall below and above it.
  for (int n : {0, 1, 2, 3, 81, 82, 83, 164, 165, 300, 599, 600, 601, 9999})
    for (std::uint32_t r : {0u, 1000u + static_cast<std::uint32_t>(n / 2 - 1), 0xFFFFFFFFu})
      probes.push_back(KeyEntry{numberKey(n, 8), r});
  compareAll(kUnique, model, probes);
}

TEST(KeyWalk, DuplicatesInRecordOrderOverSeveralLeaves) {
  std::vector<KeyEntry> model;
  for (std::uint32_t r = 1; r <= 20; ++r) model.push_back(KeyEntry{keyOf("AAA", 4), r});
  // Odd records 5 to 399 make 198 entries under one key, more than three full leaves of 62, so the
  // record number alone must guide the descent. Even probes such as 124 fall between two
  // duplicates.
  for (std::uint32_t r = 5; r <= 400; r += 2) model.push_back(KeyEntry{keyOf("MMM", 4), r});
  for (std::uint32_t r = 1; r <= 3; ++r) model.push_back(KeyEntry{keyOf("ZZZ", 4), r * 100});
  // The binary searches in expected need the model in the order of less.
  std::sort(model.begin(), model.end(), less);
  std::vector<KeyEntry> probes;
  // NNN is missing between two keys that exist, and the blank key sorts before AAA.
  for (const char* k : {"AAA", "MMM", "NNN", "ZZZ", "   "})
    for (std::uint32_t r : {0u, 1u, 5u, 6u, 123u, 124u, 200u, 399u, 400u, 0xFFFFFFFFu})
      probes.push_back(KeyEntry{keyOf(k, 4), r});
  compareAll(kDups, model, probes);
}

TEST(KeyWalk, AnEmptyFileVisitsNothingFromAnyStart) {
  ScratchDir dir;
  const std::string path = dir.file("EMPTY");
  ASSERT_EQ(KeyFile::create(path, kUnique), 0);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kUnique, false), 0);
  for (KeyStart start : kStarts) {
    // An empty file is not an error: each start must return 0 without calling the callback.
    int rc = -1;
    EXPECT_TRUE(walked(kf, start, KeyEntry{numberKey(5, 8), 1}, 10, &rc).empty()) << name(start);
    EXPECT_EQ(rc, 0) << name(start);
  }
}

TEST(KeyWalk, RefusesAWrongLengthAndAClosedFile) {
  ScratchDir dir;
  const std::string path = dir.file("K");
  ASSERT_EQ(KeyFile::build(path, kUnique, {KeyEntry{numberKey(1, 8), 1}}), 0);
  KeyFile kf;
  int rc = -1;
  // Must come before the open below, as it checks the closed state.
  EXPECT_TRUE(walked(kf, KeyStart::First, KeyEntry{}, 10, &rc).empty());
  EXPECT_EQ(rc, rt::err::FileNotOpen);
  ASSERT_EQ(kf.open(path, kUnique, false), 0);
  // The key is 4 bytes where the file's keys have 8. The next walk shows that the refusal leaves
  // the file usable.
  EXPECT_TRUE(walked(kf, KeyStart::After, KeyEntry{numberKey(1, 4), 1}, 10, &rc).empty());
  EXPECT_EQ(rc, rt::err::DataFileMismatch);
  EXPECT_EQ(walked(kf, KeyStart::Last, KeyEntry{}, 10, &rc).size(), 1u);  // no key needed
  EXPECT_EQ(rc, 0);
}

// A file of 100 entries in leaves 1, 2 and 3 under the root, node 4: its bytes.
Bytes threeLeaves(const std::string& path) {
  std::vector<KeyEntry> model;
  for (int i = 0; i < 100; ++i)
    model.push_back(KeyEntry{numberKey(i, 8), static_cast<std::uint32_t>(i + 1)});
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(KeyFile::build(path, kUnique, model), 0);
  return readBytes(path);
}
// Stores v low byte first: 0x01020304 becomes 04 03 02 01. The caller must leave four bytes of
// room from at.
void putLong(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(KeyWalk, LeafLinksInACircleEndTheWalkWithTheRebuildCode) {
  ScratchDir dir;
  const std::string path = dir.file("K");
  Bytes b = threeLeaves(path);
  auto put32 = [&](std::size_t at, std::uint32_t v) { putLong(b, at, v); };
  // Node n starts at byte n * 512, with the link forward at +1 and the link back at +5. Both sides
  // of the false link are written, so comparing neighbours does not reveal it.
  put32(3 * 512 + 1, 1);  // the last leaf goes on to the first,
  put32(1 * 512 + 5, 3);  // which agrees that it comes after it
  writeBytes(path, b);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kUnique, false), 0);
  int rc = -1;
  // The limit is far above the 100 entries but finite, so a walk that kept circling would fail the
  // checks below instead of hanging the test.
  const auto got = walked(kf, KeyStart::First, KeyEntry{}, 100000, &rc);
  EXPECT_EQ(rc, rt::err::RebuildKeys);
  EXPECT_LT(got.size(), 1000u);
  EXPECT_TRUE(walked(kf, KeyStart::Last, KeyEntry{}, 100000, &rc).size() < 1000u);
  EXPECT_EQ(rc, rt::err::RebuildKeys);
}

TEST(KeyWalk, LeafLinksOutOfKeyOrderEndTheWalkWithTheRebuildCode) {
  ScratchDir dir;
  const std::string path = dir.file("K");
  Bytes b = threeLeaves(path);
  auto put32 = [&](std::size_t at, std::uint32_t v) { putLong(b, at, v); };
  // The links, agreeing with each other, run 1, 3, 2: the lower entries of leaf 2 come after
  // the higher ones of leaf 3. A sequence read walk after walk would go round for ever.
  put32(1 * 512 + 1, 3);
  // Leaf 1 keeps its own back link, as it is still first.
  put32(3 * 512 + 5, 1);
  put32(3 * 512 + 1, 2);
  put32(2 * 512 + 5, 3);
  put32(2 * 512 + 1, 0);
  // Last has to enter at leaf 2, the new end of the chain, for the backward walk to meet the wrong
  // order too.
  put32(12, 2);  // the last leaf
  writeBytes(path, b);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kUnique, false), 0);
  for (KeyStart start : {KeyStart::First, KeyStart::Last}) {
    int rc = -1;
    const auto got = walked(kf, start, KeyEntry{}, 100000, &rc);
    EXPECT_EQ(rc, rt::err::RebuildKeys);
    // All 100 entries would mean that the walk crossed the disorder and finished.
    EXPECT_LT(got.size(), 100u);
  }
}

TEST(KeyWalk, AllocatesNothingOnceTheNodesAreInMemory) {
  ScratchDir dir;
  const std::string path = dir.file("K");
  std::vector<KeyEntry> model;
  for (int i = 0; i < 3000; ++i)
    model.push_back(KeyEntry{numberKey(i, 8), static_cast<std::uint32_t>(i + 1)});
  ASSERT_EQ(KeyFile::build(path, kUnique, model), 0);
  KeyFile kf;
  ASSERT_EQ(kf.open(path, kUnique, false), 0);
  kf.setCache(true, 1.0);
  // The keys are made out here because building a vector inside the counted part would itself
  // allocate. The scan later overwrites at in place, both being 8 bytes.
  const Bytes from = numberKey(1500, 8);
  const Bytes origin = numberKey(0, 8);
  Bytes at = origin;
  std::uint64_t sum = 0;
  auto everything = [&] {
    for (KeyStart start : kStarts)
      EXPECT_EQ(kf.walk(start, from, 1501,
                        [&](std::span<const std::uint8_t> k, std::uint32_t r) {
                          sum += r + k[7];
                          return true;
                        }),
                0);
    // A scan in steps, each walk starting after the last entry the one before reached.
    std::copy(origin.begin(), origin.end(), at.begin());
    // Key 0 with record 1 is the first entry, and After skips it: step one visits keys 1 to 16,
    // step two 17 to 32, and 100 steps reach key 1600.
    std::uint32_t rec = 1;
    for (int step = 0; step < 100; ++step) {
      int seen = 0;
      EXPECT_EQ(kf.walk(KeyStart::After, at, rec,
                        [&](std::span<const std::uint8_t> k, std::uint32_t r) {
                          // Writes into the very vector given as the start key, so the scan relies
                          // on walk no longer needing it once the first entry is handed over.
                          std::copy(k.begin(), k.end(), at.begin());
                          rec = r;
                          return ++seen < 16;
                        }),
                0);
    }
  };
  everything();  // reads the nodes and sizes the buffers
  const long before = countingnew::allocations.load();
  everything();
  EXPECT_EQ(countingnew::allocations.load() - before, 0);
  // Shows that the callbacks really ran, since a walk that visited nothing would allocate nothing
  // either.
  EXPECT_GT(sum, 0u);
}

}  // namespace
