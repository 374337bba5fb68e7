// Several stations on the same files, each a process of its own: shared and exclusive opens,
// holds, the file lock and its wait, what a killed station leaves behind, and stations
// changing the file at the same time.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "data/files.h"
#include "runtime/base/text.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/io.h"
#include "support/records_child.h"
#include "support/vendor_file_fixture.h"

namespace {

using recordstest::Child;
using rt::text::trimRight;
namespace df = rt::datafile;

// While one lives, this process can open no file: the limit is its lowest free descriptor.
class NoNewFiles {
 public:
  NoNewFiles() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe");
    ::close(p[0]);
    ::close(p[1]);
    rlimit none = saved_;
    none.rlim_cur = static_cast<rlim_t>(std::min(p[0], p[1]));
    ::setrlimit(RLIMIT_NOFILE, &none);
  }
  ~NoNewFiles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoNewFiles(const NoNewFiles&) = delete;
  NoNewFiles& operator=(const NoNewFiles&) = delete;

 private:
  rlimit saved_{};
};

class Stations : public recordstest::VendorFileTest {
 protected:
  void SetUp() override {
    VendorFileTest::SetUp();
    addVendors(3);
  }
  void TearDown() override {
    VendorFileTest::TearDown();
    rt::setReadAheadAge(-1);
  }
  std::string code() { return std::to_string(rt::errorCode()); }
  std::vector<std::uint8_t> bytes() { return recordstest::readBytes(path()); }
};

TEST_F(Stations, SharedOpensAndTheExclusiveOpenRefused) {
  auto mine = station();
  mine->share();
  ASSERT_EQ(rt::errorCode(), 0);
  {
    Child c([&](Child& me) {
      auto a = station();
      a->share();
      me.tell(code());
      auto b = station();
      b->open();
      me.tell(code());
      b->build();
      me.tell(code());
      me.tell(std::to_string(a->records()));
      return 0;
    });
    EXPECT_EQ(c.receive(), "0");   // shared with this station
    EXPECT_EQ(c.receive(), "5");   // ACCESS DENIED: this station has it
    EXPECT_EQ(c.receive(), "63");  // EXCLUSIVE ACCESS REQUIRED
    EXPECT_EQ(c.receive(), "3");
    EXPECT_EQ(c.wait(), 0);
  }
  mine->close();
  Child c([&](Child& me) {
    auto a = station();
    a->open();
    me.tell(code());
    me.hear();
    return 0;
  });
  ASSERT_EQ(c.receive(), "0");
  mine->share();
  EXPECT_EQ(rt::errorCode(), rt::err::AccessDenied);
  mine->build();
  EXPECT_EQ(rt::errorCode(), rt::err::ExclusiveAccessRequired);
  c.send("done");
  EXPECT_EQ(c.wait(), 0);
  mine->share();
  EXPECT_EQ(rt::errorCode(), 0);
}

TEST_F(Stations, AHoldIsSeenByTheOtherStation) {
  auto mine = station();
  mine->share();
  mine->get(1);
  mine->hold();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(bytes()[814] & 0x40, 0x40);
  Child c([&](Child& me) {
    auto v = station();
    v->share();
    v->get(1);
    v->hold();
    me.tell(code());
    v->setText(vend::ven::NAME, "Changed elsewhere");
    v->put();
    me.tell(code());
    v->remove();
    me.tell(code());
    v->get(2);
    v->hold();  // another record is free
    me.tell(code());
    v->release();
    // Now wait for record 1 while the parent lets it go.
    v->get(1);
    me.tell("waiting");
    v->hold(30);
    me.tell(code());
    v->setText(vend::ven::NAME, "Changed elsewhere");
    v->put();
    me.tell(code());
    return 0;
  });
  EXPECT_EQ(c.receive(), "43");
  EXPECT_EQ(c.receive(), "43");
  EXPECT_EQ(c.receive(), "43");
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.receive(), "waiting");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  mine->release();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.wait(), 0);
  mine->get(1);
  EXPECT_EQ(mine->text(vend::ven::NAME).substr(0, 17), "Changed elsewhere");
  EXPECT_EQ(bytes()[814], 0x05);  // the rewrite let the hold go
}

TEST_F(Stations, TheFileLockAndItsWait) {
  auto mine = station();
  mine->share();
  Child c([&](Child& me) {
    auto open = station();
    open->share();
    me.tell(code());
    me.hear();  // the parent has locked the file
    auto late = station();
    late->share();
    me.tell(code());
    open->clear();
    open->setText(vend::ven::CODE, "V9");
    open->add();
    me.tell(code());
    open->lock();
    me.tell(code());
    open->get(1);  // reading goes on
    me.tell(code());
    rt::setWait(30);
    me.tell("waiting");
    late->share();
    me.tell(code());
    open->clear();
    open->setText(vend::ven::CODE, "V9");
    open->add();
    me.tell(code());
    return 0;
  });
  ASSERT_EQ(c.receive(), "0");
  mine->lock();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(bytes()[2] & 0x01, 0x01);
  c.send("locked");
  EXPECT_EQ(c.receive(), "32");  // opening a locked file: FILE IS ALREADY LOCKED
  EXPECT_EQ(c.receive(), "32");  // changing it
  EXPECT_EQ(c.receive(), "32");  // locking it
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.receive(), "waiting");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  mine->unlock();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.wait(), 0);
  EXPECT_EQ(mine->records(), 4);
  EXPECT_EQ(bytes()[2] & 0x01, 0);
}

TEST_F(Stations, AHoldAndALockLeftByAKilledStationDoNotBlock) {
  Child c([&](Child& me) {
    auto v = station();
    v->share();
    v->get(2);
    v->hold();
    v->lock();
    me.tell(code());
    me.hear();  // killed while waiting here
    return 0;
  });
  ASSERT_EQ(c.receive(), "0");
  EXPECT_EQ(bytes()[814 + 261] & 0x40, 0x40);
  EXPECT_EQ(bytes()[2] & 0x01, 0x01);
  c.kill();

  auto mine = station();
  mine->share();
  ASSERT_EQ(rt::errorCode(), 0);  // the lock flag of a station that is gone
  mine->get(2);
  mine->hold();
  EXPECT_EQ(rt::errorCode(), 0);  // the hold bit of a station that is gone
  mine->setText(vend::ven::NAME, "After the crash");
  mine->put();
  EXPECT_EQ(rt::errorCode(), 0);
  mine->lock();
  EXPECT_EQ(rt::errorCode(), 0);
  mine->unlock();
  EXPECT_EQ(bytes()[814 + 261] & 0x40, 0);
  EXPECT_EQ(bytes()[2] & 0x01, 0);
  mine->close();
  EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()), std::vector<std::string>{});
}

TEST_F(Stations, StationsChangingTheFileTogether) {
  constexpr int kStations = 3, kEach = 150;
  std::vector<std::unique_ptr<Child>> children;
  for (int s = 0; s < kStations; ++s) {
    children.push_back(std::make_unique<Child>([&, s](Child& me) {
      const int rc = [&]() -> int {
        auto v = station();
        v->share();
        if (rt::errorCode()) return 1;
        me.hear();
        std::vector<std::int32_t> mine;
        for (int i = 0; i < kEach; ++i) {
          v->clear();
          v->setText(vend::ven::CODE, "S" + std::to_string(s) + "-" + std::to_string(i));
          v->setText(vend::ven::NAME, "Station " + std::to_string(i % 7));
          v->add();
          if (rt::errorCode()) return 2;
          mine.push_back(v->pointer());
          if (i % 5 == 4) {  // change one of its own and delete another
            v->get(mine[static_cast<std::size_t>(i - 2)]);
            v->setText(vend::ven::NAME, "Changed " + std::to_string(s));
            v->put();
            if (rt::errorCode()) return 3;
            v->get(mine[static_cast<std::size_t>(i - 4)]);
            v->remove();
            if (rt::errorCode()) return 4;
          }
        }
        return 0;
      }();
      me.tell("done");  // what it reported, whatever the outcome
      return rc;
    }));
  }
  // A station reading the file through its keys meanwhile (reads ahead, in both directions)
  // sees every record whole and each key in order.
  Child reader([&](Child& me) {
    auto v = station();
    v->share();
    if (rt::errorCode()) return 1;
    me.hear();
    for (int pass = 0; me.hear() == "more"; ++pass) {
      const bool forward = pass % 2 == 0;
      v->key(1).set();
      std::string last;
      for (forward ? v->next() : v->previous(); rt::errorCode() == 0;
           forward ? v->next() : v->previous()) {
        const std::string code{trimRight(v->text(vend::ven::CODE))};
        const std::string name{trimRight(v->text(vend::ven::NAME))};
        if (!last.empty() && (forward ? code <= last : code >= last)) return 5;
        last = code;
        if (code[0] == 'V') continue;
        const std::string station = code.substr(1, code.find('-') - 1);
        const int i = std::stoi(code.substr(code.find('-') + 1));
        if (name != "Station " + std::to_string(i % 7) && name != "Changed " + station) return 6;
      }
      if (rt::errorCode() != rt::err::RecordNotAvailable) return 7;
      me.tell("pass");
    }
    return 0;
  });
  reader.send("go");
  for (auto& c : children) c->send("go");
  std::size_t finished = 0;
  for (int passes = 0; finished < children.size() || passes < 2; ++passes) {
    reader.send("more");
    ASSERT_EQ(reader.receive(), "pass");
    for (auto& c : children)
      if (c->receive(0) == "done") ++finished;
  }
  reader.send("done");
  EXPECT_EQ(reader.wait(), 0);
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);
  auto v = station();
  v->share();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(v->records(), 3 + kStations * (kEach - kEach / 5));
  std::set<std::string> codes;
  v->key(1).set();
  for (v->next(); rt::errorCode() == 0; v->next()) codes.insert(v->text(vend::ven::CODE));
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(v->records()));
  v->close();
  EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()), std::vector<std::string>{});
}

TEST_F(Stations, ChangesElsewhereShowThroughACachedKey) {
  auto mine = station();
  mine->share();
  mine->key(1).cache(1.0);
  auto codes = [&]() {
    std::vector<std::string> out;
    mine->key(1).set();
    for (mine->next(); rt::errorCode() == 0; mine->next())
      out.push_back(mine->text(vend::ven::CODE).substr(0, 2));
    return out;
  };
  EXPECT_EQ(codes(), (std::vector<std::string>{"V1", "V2", "V3"}));
  Child c([&](Child& me) {
    auto v = station();
    v->share();
    v->get(2);
    v->remove();
    v->clear();
    v->setText(vend::ven::CODE, "V0");
    v->add();
    me.tell(code());
    return 0;
  });
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.wait(), 0);
  EXPECT_EQ(codes(), (std::vector<std::string>{"V0", "V1", "V3"}));
}

// A change of the record a station read goes from the record as the file holds it now:
// another station renamed it in between, and the keys follow both changes.
TEST_F(Stations, AChangeStartsFromTheRecordAsTheFileHoldsItNow) {
  auto mine = station();
  mine->share();
  mine->clear();
  mine->setText(vend::ven::CODE, "V2");
  mine->key(1).get();
  ASSERT_EQ(rt::errorCode(), 0);
  {
    auto other = station();
    other->share();
    other->clear();
    other->setText(vend::ven::CODE, "V2");
    other->key(1).get();
    other->setText(vend::ven::NAME, "Renamed elsewhere");
    other->put();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  mine->setText(vend::ven::CONTACT1, "Changed here");
  mine->put();
  ASSERT_EQ(rt::errorCode(), 0);
  mine->close();
  EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()), std::vector<std::string>{});
}

// SYNC is a station's own setting. The key files a durable change left unsynced stay named by
// the journal (so the first open after a power cut rebuilds them) when a station that does
// not sync changes the file next.
TEST_F(Stations, KeysLeftUnsyncedStayNamedAfterAnotherStationsChangeWithoutSync) {
  rt::io::setDurable(true);
  auto mine = station();
  mine->share();
  mine->clear();
  mine->setText(vend::ven::CODE, "V1");
  mine->key(1).get();
  mine->setText(vend::ven::NAME, "Renamed durably");
  mine->put();
  ASSERT_EQ(rt::errorCode(), 0);
  auto named = [&] {
    const auto jnl = recordstest::readBytes(dir.file("VENDORS.JNL"));
    if (jnl.size() < 16 || std::string(jnl.begin(), jnl.begin() + 8) != "QDJRNL01") return 0u;
    return rt::datafile::get32(&jnl[8]);
  };
  const std::uint32_t before = named();
  ASSERT_NE(before, 0u);
  Child c([&](Child& me) {
    rt::io::setDurable(false);
    auto v = station();
    v->share();
    v->clear();
    v->setText(vend::ven::CODE, "V2");
    v->key(1).get();
    v->setText(vend::ven::NAME, "Renamed without sync");
    v->put();
    me.tell(code());
    return 0;
  });
  EXPECT_EQ(c.receive(), "0");
  EXPECT_EQ(c.wait(), 0);
  EXPECT_EQ(named() & before, before);
}

// NEXT and PREVIOUS read ahead. What they serve from memory is never older than the
// read-ahead age: past it, a change made elsewhere shows. A new SET reads from the file, and
// a station's own changes show at once.
TEST_F(Stations, ReadAheadShowsChangesElsewhereAfterItsAgeAndOwnChangesAtOnce) {
  auto mine = station();
  mine->share();
  for (int i = 10; i < 40; ++i) {
    mine->clear();
    mine->setText(vend::ven::CODE, "C" + std::to_string(i));
    mine->setText(vend::ven::NAME, "Name " + std::to_string(i));
    mine->add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  auto elsewhere = [&](const std::string& which, bool remove) {
    Child c([&](Child& me) {
      auto v = station();
      v->share();
      v->clear();
      v->setText(vend::ven::CODE, which);
      v->key(1).get();
      if (remove) {
        v->remove();
      } else {
        v->setText(vend::ven::NAME, "Changed");
        v->put();
      }
      me.tell(code());
      return 0;
    });
    EXPECT_EQ(c.receive(), "0");
    EXPECT_EQ(c.wait(), 0);
  };
  auto read = [&](bool forward) {
    if (forward) mine->next();
    else mine->previous();
    EXPECT_EQ(rt::errorCode(), 0);
    return std::string(trimRight(mine->text(vend::ven::CODE))) + " " +
           std::string(trimRight(mine->text(vend::ven::NAME)));
  };
  auto own = [&](const std::string& code, bool remove) {
    mine->clear();
    mine->setText(vend::ven::CODE, code);
    mine->key(1).get();  // the sequence stays where it was
    ASSERT_EQ(rt::errorCode(), 0);
    if (remove) {
      mine->remove();
    } else {
      mine->setText(vend::ven::NAME, "Mine");
      mine->put();
    }
    ASSERT_EQ(rt::errorCode(), 0);
  };

  rt::setReadAheadAge(3600);  // what was read ahead is served until something drops it
  mine->key(1).set();
  EXPECT_EQ(read(true), "C10 Name 10");
  elsewhere("C11", false);
  EXPECT_EQ(read(true), "C11 Name 11") << "served from what was read ahead";
  mine->key(1).setFrom();  // from C11 again
  EXPECT_EQ(read(true), "C11 Changed");
  own("C12", false);
  own("C13", true);
  mine->clear();
  mine->setText(vend::ven::CODE, "C12");
  mine->key(1).setFrom();
  EXPECT_EQ(read(true), "C12 Mine");
  elsewhere("C14", false);
  own("C15", false);  // any change of this station drops what was read ahead
  EXPECT_EQ(read(true), "C14 Changed");
  mine->clear();
  mine->setText(vend::ven::CODE, "C145");
  mine->setText(vend::ven::NAME, "Added");
  mine->add();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(read(true), "C145 Added");
  EXPECT_EQ(read(true), "C15 Mine");
  // PREVIOUS turns back from the middle of what was read ahead.
  EXPECT_EQ(read(false), "C145 Added");
  EXPECT_EQ(read(false), "C14 Changed");
  EXPECT_EQ(read(false), "C12 Mine");

  rt::setReadAheadAge(-1);  // the station's own bound
  mine->key(1).set();
  EXPECT_EQ(read(true), "C10 Name 10");
  elsewhere("C11", true);
  elsewhere("C12", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read(true), "C12 Changed");
  elsewhere("C14", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read(true), "C14 Changed");
  // The last ones, to the end and back.
  mine->key(1).set();
  EXPECT_EQ(read(false), "V3 Vendor 3");
  elsewhere("C39", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read(false), "V2 Vendor 2");
  EXPECT_EQ(read(false), "V1 Vendor 1");
  EXPECT_EQ(read(false), "C39 Changed");
  EXPECT_FALSE(mine->bof());
  EXPECT_FALSE(mine->eof());
  // Record order: slots 4 on are C10 on, C145 in the slot C13 left.
  mine->set(4);
  EXPECT_EQ(read(true), "C10 Name 10");
  elsewhere("C16", true);  // slot 10
  elsewhere("C15", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(read(true));
  EXPECT_EQ(seen, (std::vector<std::string>{"C12 Changed", "C145 Added", "C14 Changed",
                                            "C15 Changed", "C17 Name 17"}));
}

// A key file marked by a station that died in the middle of a change is seen by a station
// that had the file open before, through the key files it has open (a change opens no file),
// and repaired by it in place: the change then goes through, and so do the next.
TEST_F(Stations, AMarkLeftOnAKeyFileIsSeenWithoutOpeningItAndRepaired) {
  auto mine = station();
  mine->share();
  ASSERT_EQ(rt::errorCode(), 0);
  auto other = station();
  other->share();
  ASSERT_EQ(rt::errorCode(), 0);
  auto change = [&] {
    mine->get(1);
    mine->setText(vend::ven::NAME, "Changed");
    mine->put();
    return rt::errorCode();
  };
  {
    NoNewFiles none;  // a change opens no file while nothing needs repairing
    EXPECT_EQ(change(), 0);
  }
  {
    rt::KeyFile dying;
    ASSERT_EQ(dying.open(recordstest::keyPath(path(), 2),
                         recordstest::keySpec(vend::files::vendors(), 2), true),
              0);
    ASSERT_EQ(dying.beginChange(), 0);
    dying.close();  // the change never ended: the mark stays
  }
  const auto repairs = rt::repairsMade();
  EXPECT_EQ(change(), 0);
  EXPECT_EQ(rt::repairsMade(), repairs + 1);
  mine->clear();
  mine->setText(vend::ven::CODE, "V9");
  mine->add();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(rt::repairsMade(), repairs + 1);
  mine->get(3);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(mine->text(vend::ven::CODE).substr(0, 2), "V3");
  EXPECT_EQ(mine->records(), 4);
  // The other station reads the rebuilt key through the descriptor it had.
  other->clear();
  other->setText(vend::ven::NAME, "Changed");
  other->key(2).setFrom();
  other->next();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(other->pointer(), 1);
  mine->close();
  other->close();
  EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()), std::vector<std::string>{});
}

}  // namespace
