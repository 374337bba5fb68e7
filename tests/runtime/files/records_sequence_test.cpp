// Reading in sequence, by position and by key; the deleted chain, the live bounds and the
// stamps that the changes leave in the header.
#include <gtest/gtest.h>

#include "data/files.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "support/records_support.h"

namespace {

using recordstest::readBytes;

// Each test works on a newly created NETCODE.DAT in a directory of its own. Records go in through
// addTerm and are read back through terms, by position or by key(1), while header32 looks past the
// record layer at the bytes on disk. So a test can check both what a read reports and what a
// change left in the header.
class Sequences : public ::testing::Test {
 protected:
  void SetUp() override {
    terms = vend::files::makeFile(vend::files::netcode());
    terms->setName(dir.file("NETCODE.DAT"));
    terms->create();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  // Clears the record first so that nothing from the one last read or added gets into the new one.
  // The added record is then the current one, which is why tests can ask pointer() for its slot
  // straight after.
  void addTerm(const std::string& code, int days = 0) {
    terms->clear();
    terms->setText(vend::net::CODE, code);
    terms->setNumber(vend::net::DAYS, days);
    terms->add();
    ASSERT_EQ(rt::errorCode(), 0) << code << ": " << rt::errorText();
  }
  std::string code() const { return terms->text(vend::net::CODE); }
  // Reads forward (or back) to the end; the codes read.
  std::vector<std::string> readAll(bool forward) {
    std::vector<std::string> out;
    // The limit ends the loop should the end never be reported; the last error is then 0 and the
    // check below fails. It therefore suits only files of fewer than 100 records.
    for (int i = 0; i < 100; ++i) {
      forward ? terms->next() : terms->previous();
      if (rt::errorCode()) break;
      out.push_back(code());
    }
    EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
    return out;
  }
  // Reads the file anew on each call, so the value is the one on disk at that moment; offset
  // counts bytes from 0.
  std::uint32_t header32(int offset) {
    auto b = readBytes(dir.file("NETCODE.DAT"));
    return rt::datafile::get32(&b[static_cast<std::size_t>(offset)]);
  }
  // Declared before terms and so destroyed after it: the file object goes before the directory
  // that holds its file.
  recordstest::ScratchDir dir;
  std::unique_ptr<rt::RecordFile> terms;
};

using V = std::vector<std::string>;

TEST_F(Sequences, KeyOrderFromTheStartAPointAndARecord) {
  // Added out of order, so record order (30, 10, 50, 20, 40) differs from key order and a read by
  // position would fail the checks.
  for (auto c : {"30", "10", "50", "20", "40"}) addTerm(c);
  rt::Key& k = terms->key(1);

  k.set();
  EXPECT_FALSE(terms->eof());
  EXPECT_EQ(readAll(true), (V{"10", "20", "30", "40", "50"}));
  EXPECT_TRUE(terms->eof());
  terms->previous();  // the point stays on the last record read
  EXPECT_EQ(code(), "40");

  // A plain set() favours no direction: NEXT after it starts at the lowest key, PREVIOUS at the
  // highest.
  k.set();
  EXPECT_EQ(readAll(false), (V{"50", "40", "30", "20", "10"}));
  EXPECT_TRUE(terms->bof());

  // SET(key, key): NEXT gives the first at or after the value, PREVIOUS the last at or
  // before it.
  struct Case {
    const char* value;
    const char* next;
    const char* previous;
  };
  const Case cases[] = {
      {"25", "30", "20"}, {"30", "30", "30"}, {"05", "10", nullptr}, {"99", nullptr, "50"}};
  for (const auto& c : cases) {
    terms->clear();
    terms->setText(vend::net::CODE, c.value);
    k.setFrom();
    terms->next();
    if (c.next) EXPECT_EQ(code(), c.next) << c.value;
    else EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable) << c.value;
    // The NEXT above replaced the code with that of the record it found. For "25" it is now "30",
    // and without setting it again PREVIOUS would give "30" and not "20".
    terms->setText(vend::net::CODE, c.value);
    k.setFrom();
    // Asked before any read: the point alone decides. Nothing lies before "05", so bof() is
    // already true there, and likewise eof() at "99".
    EXPECT_EQ(terms->bof(), c.previous == nullptr) << c.value;
    EXPECT_EQ(terms->eof(), c.next == nullptr) << c.value;
    terms->previous();
    if (c.previous) EXPECT_EQ(code(), c.previous) << c.value;
    else EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable) << c.value;
  }
  // After a read, NEXT and PREVIOUS move on from that record.
  terms->setText(vend::net::CODE, "30");
  k.setFrom();
  terms->next();
  terms->previous();
  EXPECT_EQ(code(), "20");
  terms->next();
  EXPECT_EQ(code(), "30");

  // Highest and lowest values put the point at the end and the start.
  terms->clear(1);
  k.setFrom();
  terms->previous();
  EXPECT_EQ(code(), "50");
  terms->clear(-1);
  k.setFrom();
  terms->next();
  EXPECT_EQ(code(), "10");

  // Lower case finds the same entries.
  terms->clear();
  // The shorter "4" sorts after "30" and before "40", so the first entry at or after it is "40".
  terms->setText(vend::net::CODE, "4");
  k.setFrom();
  terms->next();
  EXPECT_EQ(code(), "40");
}

TEST_F(Sequences, SkipKeepsTheRecordsBeforeALocatedOne) {
  for (auto c : {"10", "20", "30", "40", "50", "60"}) addTerm(c);
  rt::Key& k = terms->key(1);
  struct Case {
    const char* located;
    int skip;
    const char* first;
  };
  // The count starts at the located record itself: from "20", 2 passes "20" and "30", so NEXT
  // gives "40"; from "50", -3 goes back over "40", "30" and "20", so NEXT gives "20". Too large a
  // count stops at the first or last record without an error, as "50" with 5 still gives "60".
  const Case cases[] = {
      {"50", -3, "20"}, {"20", -3, "10"}, {"10", -3, "10"},
      {"10", -1, "10"}, {"20", 2, "40"},  {"50", 5, "60"},
  };
  for (const auto& c : cases) {
    terms->clear();
    terms->setText(vend::net::CODE, c.located);
    k.setFrom();
    terms->next();
    ASSERT_EQ(code(), c.located);
    const auto reads = terms->slotReads();
    terms->skip(c.skip);
    EXPECT_EQ(rt::errorCode(), 0);
    EXPECT_EQ(terms->slotReads(), reads) << "SKIP reads no record";
    terms->next();
    EXPECT_EQ(code(), c.first) << c.located << " " << c.skip;
  }
  // From the start, SKIP passes n records.
  k.set();
  terms->skip(2);
  terms->next();
  EXPECT_EQ(code(), "30");
}

TEST_F(Sequences, DuplicateKeysAreOrderedByRecordAndFoundByPosition) {
  auto v = vend::files::makeFile(vend::files::vendors());
  v->setName(dir.file("VENDORS.DAT"));
  v->create();
  for (int i = 1; i <= 4; ++i) {
    v->clear();
    v->setText(vend::ven::CODE, "V" + std::to_string(i));
    v->setText(vend::ven::NAME, i == 4 ? "Zed" : "same");
    v->add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  rt::Key& byName = v->key("VEN:VNAME_KEY");
  v->setText(vend::ven::NAME, "SAME");
  // Records 1 to 3 share the name, so the record number picks the entry among them. That entry
  // itself is the first one read in either direction: 2 then 3 forward, 2 then 1 back.
  byName.setAt(2);
  v->next();
  EXPECT_EQ(v->pointer(), 2);
  v->next();
  EXPECT_EQ(v->pointer(), 3);
  v->setText(vend::ven::NAME, "SAME");
  byName.setAt(2);
  v->previous();
  EXPECT_EQ(v->pointer(), 2);
  v->previous();
  EXPECT_EQ(v->pointer(), 1);
  // A key that allows duplicates never reports one; the unique key does, but not for the
  // record it came from.
  v->get(1);
  EXPECT_FALSE(byName.duplicate());
  EXPECT_FALSE(v->key(1).duplicate());
  // Leaves no current record but keeps the fields, so the code is still "V1". With no record of
  // its own to except, duplicate() now finds record 1.
  v->get(0);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(v->pointer(), 0);
  EXPECT_TRUE(v->key(1).duplicate());
  v->setText(vend::ven::CODE, "V9");
  EXPECT_FALSE(v->key(1).duplicate());
}

TEST_F(Sequences, RecordOrderPassesDeletedSlots) {
  for (auto c : {"10", "20", "30", "40", "50"}) addTerm(c);
  for (int n : {2, 4}) {
    terms->get(n);
    terms->remove();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  terms->set();
  EXPECT_EQ(readAll(true), (V{"10", "30", "50"}));
  terms->set();
  EXPECT_EQ(readAll(false), (V{"50", "30", "10"}));
  // A deleted slot can still serve as the starting point: from 2 NEXT passes on to 3, and from 4
  // PREVIOUS passes back to 3.
  terms->set(2);
  terms->next();
  EXPECT_EQ(terms->pointer(), 3);
  terms->set(4);
  terms->previous();
  EXPECT_EQ(terms->pointer(), 3);
  terms->set(1);
  terms->skip(1);
  terms->next();
  EXPECT_EQ(terms->pointer(), 3);
  terms->set(5);
  terms->next();
  EXPECT_TRUE(terms->eof());
  EXPECT_FALSE(terms->bof());

  // GET by position and by key.
  terms->get(2);
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  terms->get(6);
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  terms->clear();
  terms->setText(vend::net::CODE, "30");
  terms->key(1).get();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(terms->pointer(), 3);
  // This code was in slot 4; removing the record took its key entry away too.
  terms->setText(vend::net::CODE, "40");
  terms->key(1).get();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound);
  EXPECT_EQ(terms->records(), 3);
}

TEST_F(Sequences, EmptyFile) {
  terms->key(1).set();
  EXPECT_TRUE(terms->eof());
  EXPECT_TRUE(terms->bof());
  terms->next();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  terms->set();
  terms->previous();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  // No read has succeeded, so there is no current record to change or remove.
  terms->put();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  terms->remove();
  EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
  EXPECT_EQ(terms->records(), 0);
}

TEST_F(Sequences, TheMostRecentlyDeletedSlotIsReusedFirst) {
  for (auto c : {"10", "20", "30", "40", "50", "60"}) addTerm(c);
  terms->get(3);
  terms->remove();
  terms->get(5);
  terms->remove();
  EXPECT_EQ(header32(33), 5u);  // chain head
  EXPECT_EQ(header32(9), 2u);   // deleted count
  auto b = readBytes(dir.file("NETCODE.DAT"));
  auto link = [&](int n) {
    // Slots of 29 bytes start at byte 191, and the link follows the slot's first byte: for slot 5
    // it is at 191 + 116 + 1 = 308. It is read from the copy taken above, before the adds below
    // reuse the slots.
    return rt::datafile::get32(&b[191 + 29 * static_cast<std::size_t>(n - 1) + 1]);
  };
  EXPECT_EQ(link(5), 3u);
  EXPECT_EQ(link(3), 0u);
  addTerm("70");
  EXPECT_EQ(terms->pointer(), 5);
  addTerm("80");
  EXPECT_EQ(terms->pointer(), 3);
  // The chain is empty after slots 5 and 3 are taken, so the file grows by a slot.
  addTerm("90");
  EXPECT_EQ(terms->pointer(), 7);
  EXPECT_EQ(header32(5), 7u);
  EXPECT_EQ(header32(9), 0u);
  EXPECT_EQ(header32(33), 0u);
  terms->key(1).set();
  EXPECT_EQ(readAll(true), (V{"10", "20", "40", "60", "70", "80", "90"}));
}

TEST_F(Sequences, LiveBoundsMovePastDeletedSlots) {
  for (auto c : {"10", "20", "30", "40", "50"}) addTerm(c);
  auto del = [&](int n) {
    terms->get(n);
    terms->remove();
    ASSERT_EQ(rt::errorCode(), 0);
  };
  // The highest live slot, then the lowest; both are 0 when no record is left.
  auto bounds = [&]() { return std::make_pair(header32(25), header32(29)); };
  EXPECT_EQ(bounds(), std::make_pair(5u, 1u));
  del(4);
  EXPECT_EQ(bounds(), std::make_pair(5u, 1u));
  del(5);
  EXPECT_EQ(bounds(), std::make_pair(3u, 1u));  // past the deleted 4
  del(1);
  EXPECT_EQ(bounds(), std::make_pair(3u, 2u));
  del(2);
  EXPECT_EQ(bounds(), std::make_pair(3u, 3u));
  del(3);
  EXPECT_EQ(bounds(), std::make_pair(0u, 0u));
  EXPECT_EQ(terms->records(), 0);
  // Slot 3 was deleted last and so is reused first, which makes it both bounds.
  addTerm("60");
  EXPECT_EQ(terms->pointer(), 3);
  EXPECT_EQ(bounds(), std::make_pair(3u, 3u));
}

TEST_F(Sequences, EveryChangeLeavesAStampOfItsOwn) {
  rt::fixClock(72687, 4500001);
  // Created again under the fixed clock, as the file from SetUp carries a stamp of the real time.
  terms->close();
  terms->create();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stamps;
  auto stamp = [&]() { stamps.emplace_back(header32(75), header32(79)); };
  stamp();
  addTerm("10");
  stamp();
  terms->setNumber(vend::net::DAYS, 5);
  terms->put();
  stamp();
  // A stamp must not repeat or go back, so while the clock is not past the last one, the next is
  // that plus one: 4500004 here. A later day counts as past it even with a smaller time, so the
  // last add takes 10 as it is.
  rt::fixClock(72687, 4400000);  // the clock went back
  terms->remove();
  stamp();
  rt::fixClock(72688, 10);  // the next day
  addTerm("20");
  stamp();
  rt::fixClock(0, 0);
  EXPECT_EQ(stamps[0], std::make_pair(4500001u, 72687u));
  EXPECT_EQ(stamps[1], std::make_pair(4500002u, 72687u));
  EXPECT_EQ(stamps[2], std::make_pair(4500003u, 72687u));
  EXPECT_EQ(stamps[3], std::make_pair(4500004u, 72687u));
  EXPECT_EQ(stamps[4], std::make_pair(10u, 72688u));
}

TEST_F(Sequences, BrowsingReadsOneSlotPerRecordAndACachedKeyNoNodes) {
  std::string alphabet;  // the key ignores case: no lower-case letters
  for (char c = '!'; c <= '~'; ++c)
    if (c < 'a' || c > 'z') alphabet.push_back(c);
  const auto n = alphabet.size();
  terms->stream();
  // The 68 characters taken in pairs give 900 different codes: the second changes each time, the
  // first after every 68.
  for (std::size_t i = 0; i < 900; ++i) addTerm({alphabet[i / n], alphabet[i % n]});
  terms->flush();
  ASSERT_EQ(rt::errorCode(), 0);
  ASSERT_EQ(terms->records(), 900);
  rt::Key& k = terms->key(1);
  k.cache(0.25);
  auto page = [&]() {
    k.set();
    for (int i = 0; i < 900; ++i) terms->next();
    EXPECT_EQ(rt::errorCode(), 0);
  };
  const auto slots = terms->slotReads();
  page();
  EXPECT_EQ(terms->slotReads() - slots, 900u);
  // Taken after the first pass has brought the nodes into memory, so that the second has none left
  // to read.
  const auto nodes = terms->nodeReads();
  page();
  EXPECT_EQ(terms->nodeReads(), nodes) << "a cached key reads no node twice";
  k.free();
}

}  // namespace
