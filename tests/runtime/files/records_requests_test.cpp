// The requests a shared read makes, counted as a network share answers them one by one: the
// header proves what this station holds in memory, so a read of what it read before costs
// the change lock, the header and the unlock; the journal's head is looked at only by a read
// that goes to disk; within a look a read served from memory costs nothing, and another
// station's change shows at the next look.
#include <gtest/gtest.h>

#include "data/files.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/files/records.h"
#include "support/counting_io.h"
#include "support/vendor_file_fixture.h"

namespace {

using testing_files::CountingIo;

using rt::text::trimRight;

class SharedReads : public recordstest::VendorFileTest {
 protected:
  void SetUp() override {
    VendorFileTest::SetUp();
    addVendors(40);
  }
  void TearDown() override {
    rt::endLook();
    VendorFileTest::TearDown();
  }
  // The requests of f().
  template <class F>
  CountingIo::Counts cost(F&& f) {
    CountingIo io;
    f();
    return io.counts();
  }
};

TEST_F(SharedReads, ARecordReadBeforeCostsTheLockTheHeaderAndTheUnlock) {
  auto v = station();
  v->share();
  ASSERT_EQ(rt::errorCode(), 0);
  const auto first = cost([&] { v->get(7); });
  ASSERT_EQ(rt::errorCode(), 0);
  // From disk: the lock, the header, the journal's head, the slot, the unlock.
  EXPECT_EQ(first.total(), 5u) << first.text();
  EXPECT_EQ(first.reads, 3u) << first.text();
  const auto again = cost([&] { v->get(7); });
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(again.total(), 3u) << again.text();
  EXPECT_EQ(again.locks, 2u) << again.text();
  EXPECT_EQ(again.reads, 1u) << again.text();
  EXPECT_EQ(trimRight(v->text(vend::ven::NAME)), "Vendor 7");
  // Records read in order come many at a time (three reads ahead here, each under a lock of
  // its own) and are served from memory after.
  v->set();
  const auto scan = cost([&] {
    for (v->next(); rt::errorCode() == 0; v->next()) {}
  });
  EXPECT_EQ(scan.locks, 6u) << scan.text();
  EXPECT_LE(scan.reads, 7u) << scan.text();
  const auto some = cost([&] {
    for (int n : {3, 12, 25, 40}) v->get(n);
  });
  EXPECT_EQ(some.total(), 4u * 3u) << some.text();
}

TEST_F(SharedReads, WithinALookAReadServedFromMemoryCostsNothingAndTheNextLookSeesAChange) {
  auto v = station();
  v->share();
  auto other = station();
  other->share();
  ASSERT_EQ(rt::errorCode(), 0);
  v->key(1).set();
  v->next();  // the key's nodes read
  rt::beginLook();
  const auto proof = cost([&] { v->get(2); });
  EXPECT_EQ(trimRight(v->text(vend::ven::NAME)), "Vendor 2");
  EXPECT_EQ(proof.total(), 3u) << proof.text();  // read ahead by the NEXT before
  const auto served = cost([&] {
    v->get(2);
    (void)v->records();
    v->key(1).set();
    v->next();
  });
  EXPECT_EQ(served.total(), 0u) << served.text();
  // Another station renames the vendor; this look still shows the file as it proved it.
  other->get(2);
  other->setText(vend::ven::NAME, "Renamed");
  other->put();
  ASSERT_EQ(rt::errorCode(), 0);
  v->get(2);
  EXPECT_EQ(trimRight(v->text(vend::ven::NAME)), "Vendor 2");
  rt::endLook();
  rt::beginLook();
  v->get(2);
  EXPECT_EQ(trimRight(v->text(vend::ven::NAME)), "Renamed");
  // Outside a look every read proves the header again.
  rt::endLook();
  const auto outside = cost([&] {
    v->get(2);
    v->get(2);
  });
  EXPECT_EQ(outside.total(), 6u) << outside.text();
}

}  // namespace
