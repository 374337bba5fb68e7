// Many random additions, changes and deletions against an in-memory model of the file: after
// every batch the records, the header's counts, chain and bounds, and every key file (its
// own structure and exactly the entries the records give) agree with the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>

#include "data/files.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "support/records_support.h"

namespace {

namespace df = rt::datafile;
using Bytes = std::vector<std::uint8_t>;

// Alone goes on with the file as create() left it, while the other modes close it and open it
// again with share(). Batched and BatchedInRuns wrap each batch of changes in stream() and
// flush(), the second with a sort budget of 4096. SharedCached calls cache(1.0) on keys 1 to 3.
enum class Mode { Alone, Shared, Batched, BatchedInRuns, SharedCached };

// A slot number from 1 to slots is in exactly one of live and chain: add() moves it into live and
// remove() moves it back to the chain. Both are matched against the file, so any change here must
// keep that split.
struct Model {
  std::map<std::uint32_t, Bytes> live;
  std::deque<std::uint32_t> chain;  // most recently deleted first
  std::uint32_t slots = 0;
};

class ModelTest : public ::testing::TestWithParam<Mode> {
 protected:
  // The sort budget is set through a free function and not on the file, so the 4096 of
  // BatchedInRuns would stay in force for later tests in the same process.
  void TearDown() override { rt::setSortBudget(std::size_t{16} << 20); }
  void SetUp() override {
    file = vend::files::makeFile(decl);
    file->setName(dir.file("VENDORS.DAT"));
    file->create();
    ASSERT_EQ(rt::errorCode(), 0);
    if (GetParam() != Mode::Alone) {
      file->close();
      file->share();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    if (GetParam() == Mode::SharedCached)
      for (int k = 1; k <= 3; ++k) file->key(k).cache(1.0);
    if (GetParam() == Mode::BatchedInRuns) rt::setSortBudget(4096);  // entries held in runs
    // Keys are numbered from 1 but layouts from 0, so key k is described by layouts[k - 1].
    for (const auto& k : decl.keys) layouts.emplace_back(decl, k);
  }

  // Fills the file's record buffer and writes nothing. Values come from small sets, such as 150
  // code numbers and nine names, so that repeated keys turn up often within 2000 operations.
  void randomRecord() {
    static const char* const kNames[] = {"Acme",   "acme", "Bolt & Nut",  "Cogs", "",
                                         "Zenith", "Apex", "apex supply", "Delta"};
    file->clear();
    // One record in ten keeps the blank code that clear() left, which exercises records that a key
    // may leave out.
    if (rng() % 10) {
      std::string code = "C" + std::to_string(rng() % 150);
      if (rng() % 2) std::transform(code.begin(), code.end(), code.begin(), ::tolower);
      file->setText(vend::ven::CODE, code);
    }
    file->setText(vend::ven::NAME, kNames[rng() % std::size(kNames)]);
    if (rng() % 3) file->setText(vend::ven::ADDRESS, std::to_string(rng() % 20) + " Main St");
    file->setNumber(vend::ven::LIMIT, static_cast<double>(rng() % 1000000) / 100.0);
    file->setNumber(vend::ven::STARTDATE, 70000 + static_cast<double>(rng() % 5000));
  }

  // The record of the model whose unique key repeats `record`'s (other than `self`).
  bool repeatsUnique(const Bytes& record, std::uint32_t self) {
    // A record the unique key leaves out has no entry there, so it can't collide with anything,
    // and two such records may both be live.
    if (layouts[0].leftOut(record)) return false;
    const Bytes key = layouts[0].encode(record);
    // Encoded keys are compared rather than field text, so the layout decides whether codes such
    // as C17 and c17 count as the same.
    for (const auto& [n, r] : model.live)
      if (n != self && !layouts[0].leftOut(r) && layouts[0].encode(r) == key) return true;
    return false;
  }

  void add() {
    randomRecord();
    // The copy is taken before the call, so the model stores what was handed to add() whatever
    // happens to the buffer afterwards.
    const Bytes rec(file->record().begin(), file->record().end());
    file->add();
    // Slot numbers start at 1, so a self of 0 excludes no record. A refused add returns with the
    // model unchanged, and the next check() therefore also shows that the refusal used up no slot
    // and left no key entry.
    if (repeatsUnique(rec, 0)) {
      EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
      return;
    }
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    std::uint32_t n;
    // Deleted slots are reused newest first, and the file grows when none is left. After deleting
    // 4 and then 9 the chain is 9, 4: the next adds take 9, then 4, then slots + 1.
    if (!model.chain.empty()) {
      n = model.chain.front();
      model.chain.pop_front();
    } else {
      n = ++model.slots;
    }
    EXPECT_EQ(file->pointer(), static_cast<std::int32_t>(n));
    model.live[n] = rec;
  }

  // Needs at least one live record, since a remainder by zero is undefined; put() and remove()
  // return early when there are none.
  std::uint32_t pick() {
    auto it = model.live.begin();
    std::advance(it, static_cast<long>(rng() % model.live.size()));
    return it->first;
  }

  void put() {
    if (model.live.empty()) return;
    const std::uint32_t n = pick();
    // The record is read first because put() rewrites the record last read, and the comparison
    // below shows that the read itself agrees with the model.
    file->get(static_cast<std::int32_t>(n));
    ASSERT_EQ(rt::errorCode(), 0);
    ASSERT_EQ(Bytes(file->record().begin(), file->record().end()), model.live[n]);
    // randomRecord() overwrites the buffer, so the old bytes are held here for the copy back of
    // the first 100.
    const Bytes keep = model.live[n];
    randomRecord();
    if (rng() % 3 == 0)  // sometimes only a field outside every key
      std::copy(keep.begin(), keep.begin() + 100, file->record().begin());
    const Bytes rec(file->record().begin(), file->record().end());
    file->put();
    // Passing n lets a record keep its own unique key. On a refused change the model keeps the old
    // bytes, which check() then expects to find in the file.
    if (repeatsUnique(rec, n)) {
      EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
      return;
    }
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    model.live[n] = rec;
  }

  void remove() {
    if (model.live.empty()) return;
    const std::uint32_t n = pick();
    file->get(static_cast<std::int32_t>(n));
    ASSERT_EQ(rt::errorCode(), 0);
    file->remove();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    model.live.erase(n);
    // Pushing to the front gives the order in which add() reuses slots, and also the order of the
    // links that check() follows on disk.
    model.chain.push_front(n);
  }

  // NEXT, PREVIOUS, EOF and BOF along a sequence as a random walk (runs one way that cross
  // the reads ahead, turns, both ends) against the order the model gives.
  void walk(const std::function<void()>& set, const std::vector<std::uint32_t>& order, int key) {
    const long n = static_cast<long>(order.size());
    // The first round sets out forward from the start position and the second backward, so both
    // ways of entering the sequence are tried.
    for (int start = 0; start < 2; ++start) {
      set();
      bool forward = start == 0;
      long at = -1;  // the place in `order` of the record last read; -1: the start
      for (int step = 0; step < 300; ++step) {
        const unsigned what = rng() % 12;
        // Asking for the end must not move the position: the next move is still worked out from
        // the same place. Before the first read eof() holds just for an empty sequence, afterwards
        // on the last record.
        if (what == 0) {
          EXPECT_EQ(file->eof(), at < 0 ? n == 0 : at == n - 1)
              << "key " << key << " step " << step;
          continue;
        }
        if (what == 1) {
          EXPECT_EQ(file->bof(), at < 0 ? n == 0 : at == 0) << "key " << key << " step " << step;
          continue;
        }
        if (rng() % 20 == 0) forward = !forward;
        // From the start position, forward leads to the first record and backward to the last. A
        // move off either end must fail and leave the place alone: with five records and at = 4,
        // next() wants 5 and fails, and a following previous() wants 3.
        const long want = at < 0 ? (forward ? 0 : n - 1) : (forward ? at + 1 : at - 1);
        if (forward) file->next();
        else file->previous();
        if (want < 0 || want >= n) {
          ASSERT_EQ(rt::errorCode(), rt::err::RecordNotAvailable)
              << "key " << key << " step " << step;
          continue;
        }
        ASSERT_EQ(rt::errorCode(), 0) << "key " << key << " step " << step;
        const std::uint32_t r = order[static_cast<std::size_t>(want)];
        ASSERT_EQ(file->pointer(), static_cast<std::int32_t>(r))
            << "key " << key << " step " << step;
        ASSERT_TRUE(Bytes(file->record().begin(), file->record().end()) == model.live[r]);
        at = want;
      }
    }
    // The last move may have run off an end, and its error would otherwise remain set for whatever
    // the caller looks at next.
    rt::clearError();
  }

  bool batched() const { return GetParam() == Mode::Batched || GetParam() == Mode::BatchedInRuns; }

  // The entries of key k the model gives, in key order, and their records.
  std::vector<rt::KeyEntry> wantEntries(int k) {
    const auto& layout = layouts[static_cast<std::size_t>(k - 1)];
    std::vector<rt::KeyEntry> want;
    for (const auto& [n, r] : model.live)
      if (!layout.leftOut(r)) want.push_back(rt::KeyEntry{layout.encode(r), n});
    // The map yields entries by record number, so they have to be sorted by the runtime's own
    // comparison to stand in key order.
    std::sort(want.begin(), want.end(), [](const rt::KeyEntry& a, const rt::KeyEntry& x) {
      return rt::compareEntries(a, x) < 0;
    });
    return want;
  }
  std::vector<std::uint32_t> wantOrder(int k) {
    std::vector<std::uint32_t> order;
    for (const auto& e : wantEntries(k)) order.push_back(e.record);
    return order;
  }

  void check() {
    const std::string path = dir.file("VENDORS.DAT");
    EXPECT_EQ(file->records(), static_cast<std::int32_t>(model.live.size()));
    // The records in record order.
    std::map<std::uint32_t, Bytes> read;
    file->set();
    // The loop stops at any error, so the check after it is what tells a normal end from a failed
    // read.
    for (file->next(); rt::errorCode() == 0; file->next())
      read[static_cast<std::uint32_t>(file->pointer())] =
          Bytes(file->record().begin(), file->record().end());
    EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
    // Comparing the maps covers slot numbers and bytes but not the order of reading, which walk()
    // covers next.
    EXPECT_TRUE(read == model.live);
    std::vector<std::uint32_t> slotOrder;
    for (const auto& [n, r] : model.live) slotOrder.push_back(n);
    walk([&] { file->set(); }, slotOrder, 0);
    // During a batch the checks stop after reading through the file object. After a flush the
    // batched modes stop here too, so their raw key files are compared at the end of the test,
    // before and after the rebuild.
    if (batched()) {
      // The header and keys are written at FLUSH; reading by a key sees the batch's changes.
      for (int k = 1; k <= 3; ++k) {
        std::vector<std::uint32_t> order;
        file->key(k).set();
        for (file->next(); rt::errorCode() == 0; file->next())
          order.push_back(static_cast<std::uint32_t>(file->pointer()));
        EXPECT_EQ(order, wantOrder(k)) << "key " << k;
      }
      return;
    }
    // The header.
    const Bytes b = recordstest::readBytes(path);
    // Offset 5 holds the slots ever used, 9 the deleted ones, 33 the newest deleted slot, and 25
    // and 29 the highest and lowest live record. The last three are 0 when there is nothing to
    // name.
    EXPECT_EQ(df::get32(&b[5]), model.slots);
    EXPECT_EQ(df::get32(&b[9]), model.chain.size());
    EXPECT_EQ(df::get32(&b[33]), model.chain.empty() ? 0u : model.chain.front());
    EXPECT_EQ(df::get32(&b[25]), model.live.empty() ? 0u : model.live.rbegin()->first);
    EXPECT_EQ(df::get32(&b[29]), model.live.empty() ? 0u : model.live.begin()->first);
    for (std::size_t i = 0; i < model.chain.size(); ++i) {
      // Slots of 261 bytes start at 814, so slot 3 lies at 814 + 2 * 261 = 1336. Its first byte
      // has bit 0x10 set when deleted, and the four bytes after it link to the next deleted slot,
      // with 0 ending the chain.
      const std::size_t at = 814 + 261 * static_cast<std::size_t>(model.chain[i] - 1);
      EXPECT_EQ(b[at] & 0x10, 0x10);
      EXPECT_EQ(df::get32(&b[at + 1]), i + 1 < model.chain.size() ? model.chain[i + 1] : 0u);
    }
    // Every key file.
    for (int k = 1; k <= 3; ++k) {
      const std::vector<rt::KeyEntry> want = wantEntries(k);
      int error = 0;
      EXPECT_EQ(recordstest::keyEntries(decl, path, k, &error), want) << "key " << k;
      EXPECT_EQ(error, 0);
      EXPECT_EQ(recordstest::keyProblems(decl, path, k, model.slots), std::vector<std::string>{})
          << "key " << k;
      // Reading through the key gives the same order.
      std::vector<std::uint32_t> order;
      file->key(k).set();
      for (file->next(); rt::errorCode() == 0; file->next())
        order.push_back(static_cast<std::uint32_t>(file->pointer()));
      EXPECT_EQ(order, wantOrder(k)) << "key " << k;
      walk([&] { file->key(k).set(); }, wantOrder(k), k);
    }
  }

  const rt::FileDecl& decl = vend::files::vendors();
  std::vector<df::KeyLayout> layouts;
  recordstest::ScratchDir dir;
  std::unique_ptr<rt::RecordFile> file;
  Model model;
  // The fixed seed makes a failure repeatable. Walks draw from the same generator, so adding or
  // removing a draw anywhere changes all operations after it.
  std::mt19937 rng{20240611};
};

TEST_P(ModelTest, RandomChangesAgreeWithTheModel) {
  for (int batch = 0; batch < 25; ++batch) {
    if (batched()) file->stream();
    for (int i = 0; i < 80; ++i) {
      // In the first 8 batches op gives 60% adds, 10% changes and 30% deletions; later it is 40%,
      // 30% and 30%.
      const unsigned op = rng() % 10;
      // Grow for the first batches, then mostly churn.
      if (op < (batch < 8 ? 6u : 4u)) add();
      else if (op < 7) put();
      else remove();
      // An ASSERT inside a helper returns from that helper alone, so the loop has to stop itself
      // before working on with a model that no longer fits the file.
      if (HasFatalFailure()) return;
    }
    check();
    if (batched()) {
      file->flush();
      ASSERT_EQ(rt::errorCode(), 0);
      check();
    }
    if (HasFailure()) return;
  }
  // The keys rebuilt from the records are the keys kept change by change.
  const std::string path = dir.file("VENDORS.DAT");
  std::vector<std::vector<rt::KeyEntry>> kept;
  // The entries must be read before build() replaces the key files they are compared with.
  for (int k = 1; k <= 3; ++k) kept.push_back(recordstest::keyEntries(decl, path, k));
  // A rebuild needs the file alone, and most modes hold it open shared.
  file->close();
  file->build();
  ASSERT_EQ(rt::errorCode(), 0);
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(recordstest::keyEntries(decl, path, k), kept[static_cast<std::size_t>(k - 1)]);
  EXPECT_FALSE(recordstest::exists(dir.file("VENDORS.BLD")));
  // build() leaves the file open, so it can be read here without another open.
  check();
}

INSTANTIATE_TEST_SUITE_P(Modes, ModelTest,
                         ::testing::Values(Mode::Alone, Mode::Shared, Mode::Batched,
                                           Mode::BatchedInRuns, Mode::SharedCached),
                         [](const ::testing::TestParamInfo<Mode>& p) {
                           // The returned text becomes part of the test's name, so it has to be
                           // unique and made of letters and digits.
                           switch (p.param) {
                             case Mode::Alone: return "Alone";
                             case Mode::Shared: return "Shared";
                             case Mode::Batched: return "Batched";
                             case Mode::BatchedInRuns: return "BatchedInRuns";
                             default: return "SharedCached";
                           }
                         });

}  // namespace
