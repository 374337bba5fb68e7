// The record services under failing file steps: every write, sync, truncation and rename of
// a change made to fail in turn (disk full, an I/O error, a short write), and power cuts at
// random points of random work. The error reaches the caller as its code, nothing reported
// complete is lost, and the files are sound again after at most the rebuild that opening
// does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/files.h"
#include "doubles/faultio.h"
#include "runtime/base/text.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/filelock.h"
#include "runtime/files/io.h"
#include "support/records_support.h"

namespace {

using rt::text::trimRight;

namespace fs = std::filesystem;
using Model = std::map<std::string, std::string>;  // code -> name

// A record's name and, at the other end of its slot, a tax code made from it: a record that
// a cut left half old and half new shows as one whose two do not agree.
std::string tailOf(const std::string& name) {
  unsigned h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return {static_cast<char>('A' + h % 26), static_cast<char>('A' + h / 26 % 26)};
}
void nameRecord(rt::RecordFile& v, const std::string& name) {
  v.setText("VEN:NAME", name);
  v.setText("VEN:TAXCODE", tailOf(name));
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::setWait(-1);
    rt::io::setDurable(true);
  }
  void TearDown() override {
    rt::io::install(nullptr);
    rt::io::setDurable(true);
    rt::setAddLog(true);
  }

  std::string path() const { return dir.file("VENDORS.DAT"); }
  std::unique_ptr<rt::RecordFile> station() {
    auto v = vend::files::makeFile(vend::files::vendors());
    v->setName(path());
    return v;
  }
  static void fill(rt::RecordFile& v, const std::string& code, const std::string& name) {
    v.clear();
    v.setText("VEN:CODE", code);
    nameRecord(v, name);
    v.setText("VEN:ADDRESS", code + " Road");
  }
  // Finds the record of a code through the code key; false when there is none.
  static bool find(rt::RecordFile& v, const std::string& code) {
    v.clear();
    v.setText("VEN:CODE", code);
    v.key(1).get();
    return rt::errorCode() == 0;
  }

  // A file with `n` vendors, made without faults.
  Model seed(int n) {
    Model m;
    auto v = station();
    v->create();
    EXPECT_EQ(rt::errorCode(), 0);
    for (int i = 0; i < n; ++i) {
      const std::string code = "V" + std::to_string(i);
      fill(*v, code, "Name " + std::to_string(i));
      v->add();
      EXPECT_EQ(rt::errorCode(), 0);
      m[code] = "Name " + std::to_string(i);
    }
    v->close();
    return m;
  }

  // Opens the file as the program does (a rebuild when the keys ask for one) and checks it;
  // what it holds.
  Model recover() {
    {
      auto v = station();
      v->share();
      if (rt::errorCode() == rt::err::RebuildKeys) {
        v->build();
        EXPECT_EQ(rt::errorCode(), 0) << "the rebuild failed";
      } else {
        EXPECT_EQ(rt::errorCode(), 0) << "the file does not open";
      }
    }
    const auto problems = vend::filecheck::check(vend::files::vendors(), path());
    for (const auto& p : problems) ADD_FAILURE() << p;
    Model m;
    auto v = station();
    v->share();
    if (rt::errorCode() != 0) return m;
    v->set();
    for (v->next(); rt::errorCode() == 0; v->next()) {
      const std::string name{trimRight(v->text("VEN:NAME"))};
      if (v->text("VEN:TAXCODE") != tailOf(name))
        ADD_FAILURE() << "a record half old and half new: " << name;
      m[std::string(trimRight(v->text("VEN:CODE")))] = name;
    }
    return m;
  }

  void saveFiles(const std::string& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) fs::copy_file(e.path(), to + "/" + e.path().filename().string());
  }
  void restoreFiles(const std::string& from) {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.is_regular_file()) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(from))
      fs::copy_file(e.path(), dir.path() + "/" + e.path().filename().string());
  }

  // The files saved as "base" again, made ready by `prepare` without faults; the model then.
  Model ready(const std::function<void(rt::RecordFile&, Model&)>& prepare, Model model) {
    restoreFiles(saved.path() + "/base");
    auto v = station();
    v->share();
    EXPECT_EQ(rt::errorCode(), 0);
    if (prepare) prepare(*v, model);
    EXPECT_EQ(rt::errorCode(), 0);
    return model;
  }

  recordstest::ScratchDir dir;
  recordstest::ScratchDir saved;
};

struct Step {
  const char* name;
  // Runs the step on an open station; the model after it when it succeeds.
  std::function<void(rt::RecordFile&, Model&)> run;
  // Makes the file ready for the step, without faults.
  std::function<void(rt::RecordFile&, Model&)> prepare = nullptr;
};

const Step kSteps[] = {
    {"add",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "NEW");
       nameRecord(v, "New Vendor");
       v.add();
       m["NEW"] = "New Vendor";
     }},
    {"add into a deleted slot",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "NEW");
       nameRecord(v, "New Vendor");
       v.add();
       m["NEW"] = "New Vendor";
     },
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "V3");
       v.key(1).get();
       v.remove();
       m.erase("V3");
     }},
    {"change",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "V5");
       v.key(1).get();
       v.setText("VEN:CODE", "V5X");
       nameRecord(v, "Changed Name");
       v.put();
       m.erase("V5");
       m["V5X"] = "Changed Name";
     }},
    {"change of a slot across two sectors of the disk",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE",
                 "V2");  // record 3: its slot crosses a 512-byte boundary (V5's does not)
       v.key(1).get();
       nameRecord(v, "Changed In Place");
       v.put();
       m["V2"] = "Changed In Place";
     }},
    {"delete",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "V7");
       v.key(1).get();
       v.remove();
       m.erase("V7");
     }},
    // The form's save: HOLD, then the change. What HOLD and RELEASE (or LOCK and UNLOCK)
    // wrote is the "before" of the change that follows, and must be what a cut can leave.
    {"change after HOLD of a slot across two sectors",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "V2");
       v.key(1).get();
       v.hold();
       if (rt::errorCode() != 0) return;
       nameRecord(v, "Held And Changed In Place");
       v.put();
       m["V2"] = "Held And Changed In Place";
     }},
    {"change after HOLD and RELEASE",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "V2");
       v.key(1).get();
       v.hold();
       if (rt::errorCode() == 0) v.release();
       if (rt::errorCode() != 0) return;
       nameRecord(v, "Released And Changed");
       v.put();
       m["V2"] = "Released And Changed";
     }},
    {"delete after HOLD",
     [](rt::RecordFile& v, Model& m) {
       v.clear();
       v.setText("VEN:CODE", "V7");
       v.key(1).get();
       v.hold();
       if (rt::errorCode() != 0) return;
       v.remove();
       m.erase("V7");
     }},
    {"add between LOCK and UNLOCK",
     [](rt::RecordFile& v, Model& m) {
       v.lock();
       if (rt::errorCode() != 0) return;
       v.clear();
       v.setText("VEN:CODE", "NEW");
       nameRecord(v, "New Vendor");
       v.add();
       const int added = rt::errorCode();
       m["NEW"] = "New Vendor";
       v.unlock();
       if (added != 0) rt::setError(added);
     }},
    {"batch",
     [](rt::RecordFile& v, Model& m) {
       v.stream();
       for (int i = 0; i < 40 && rt::errorCode() == 0; ++i) {
         v.clear();
         v.setText("VEN:CODE", "B" + std::to_string(i));
         nameRecord(v, "Batch " + std::to_string(i));
         v.add();
       }
       const int added = rt::errorCode();
       v.flush();
       if (added != 0 && rt::errorCode() == 0) rt::setError(added);
       for (int i = 0; i < 40; ++i) m["B" + std::to_string(i)] = "Batch " + std::to_string(i);
     }},
    {"batch with its key entries in sorted runs",
     [](rt::RecordFile& v, Model& m) {
       rt::setSortBudget(4096);
       v.stream();
       for (int i = 0; i < 200 && rt::errorCode() == 0; ++i) {
         v.clear();
         v.setText("VEN:CODE", "R" + std::to_string(i * 37 % 200));
         nameRecord(v, "Run " + std::to_string(i * 53 % 200));
         v.add();
       }
       const int added = rt::errorCode();
       v.flush();
       if (added != 0 && rt::errorCode() == 0) rt::setError(added);
       rt::setSortBudget(std::size_t{16} << 20);
       for (int i = 0; i < 200; ++i)
         m["R" + std::to_string(i * 37 % 200)] = "Run " + std::to_string(i * 53 % 200);
     }},
    {"rebuild",
     [](rt::RecordFile& v, Model&) {
       v.close();
       v.build();
     }},
};

struct Failure {
  const char* name;
  int error;
  bool shortWrite;
};
const Failure kFailures[] = {
    {"disk full", ENOSPC, false}, {"I/O error", EIO, false}, {"short write", ENOSPC, true}};

TEST_F(Faults, EveryFileStepOfAChangeFailsInTurn) {
  const Model base = seed(12);
  saveFiles(saved.path() + "/base");
  int reported = 0;
  for (const Step& step : kSteps) {
    for (const Failure& failure : kFailures) {
      for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE(std::string(step.name) + ", " + failure.name + " at call " +
                     std::to_string(n));
        rt::io::FaultIo faults;
        const Model before = ready(step.prepare, base);
        ASSERT_FALSE(HasFailure());
        int code = 0;
        Model after = before;
        {
          auto v = station();
          v->share();
          ASSERT_EQ(rt::errorCode(), 0);
          rt::io::install(&faults);
          faults.failAt(n, failure.error, failure.shortWrite);
          step.run(*v, after);
          code = rt::errorCode();
          v->close();
          rt::io::install(nullptr);
        }
        // A step that fails after the change is complete (clearing the keys' marks) may
        // report success: the marks make the next open rebuild the keys.
        const bool reached = faults.changes() >= n;
        if (reached && code != 0) ++reported;
        const Model now = recover();
        if (code == 0) EXPECT_EQ(now, after) << "a change reported complete is not there";
        else
          EXPECT_TRUE(now == before || now == after) << "the files hold neither before nor after";
        if (!reached || HasFailure()) break;
      }
    }
  }
  EXPECT_GT(reported, 50) << "hardly any failure reached the caller";
}

// A single change is cut in sixteen ways at each call (the writes since the last sync kept,
// dropped or torn); a batch and a rebuild in one.
bool isSingle(const Step& step) {
  return std::string(step.name) != "batch" && std::string(step.name) != "rebuild";
}

// One run of the power-cut test: a step of kSteps, on its own or after another change.
struct CutCase {
  std::size_t step;
  bool warm;
};
std::vector<CutCase> cutCases() {
  std::vector<CutCase> cases;
  for (std::size_t i = 0; i < std::size(kSteps); ++i)
    for (const bool warm : {false, true})
      if (!warm || isSingle(kSteps[i])) cases.push_back({i, warm});
  return cases;
}
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << '"' << kSteps[c.step].name << (c.warm ? "\" after another change" : "\"");
}
// "change_after_HOLD_and_RELEASE", "add_after_another_change": the step a failure is at.
std::string cutCaseName(const ::testing::TestParamInfo<CutCase>& info) {
  std::string name = kSteps[info.param.step].name;
  if (info.param.warm) name += " after another change";
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class PowerCut : public Faults, public ::testing::WithParamInterface<CutCase> {};

// The power cut at each file step of a change in turn (the journal, the key files, the slot,
// the header, their syncs, the journal done), with the writes since the last sync kept,
// dropped or torn in several ways: a change reported complete is there whole, one cut short
// is there whole or not at all, and the files are sound after at most a rebuild. Single
// changes run twice: first on their own, then after a change of every key by the same
// station, whose journal names the keys (the change then syncs its journal only when it
// must).
TEST_P(PowerCut, APowerCutAtEachStepOfAChange) {
  const Step& step = kSteps[GetParam().step];
  const bool warm = GetParam().warm;
  const std::uint32_t ways = isSingle(step) ? 16u : 1u;
  const Model base = seed(12);
  saveFiles(saved.path() + "/base");
  int cuts = 0;
  for (std::uint64_t n = 1;; ++n) {
    bool reached = false;
    for (std::uint32_t way = 0; way < ways; ++way) {
      SCOPED_TRACE(std::string(step.name) + (warm ? " after another change" : "") +
                   ", power off at call " + std::to_string(n) + ", cut " + std::to_string(way));
      Model before = ready(step.prepare, base);
      ASSERT_FALSE(HasFailure());
      rt::io::FaultIo power;
      int code = 0;
      Model after;
      {
        auto v = station();
        v->share();
        ASSERT_EQ(rt::errorCode(), 0);
        if (warm) {
          ASSERT_TRUE(find(*v, "V1"));
          v->setText("VEN:CODE", "V1W");
          nameRecord(*v, "Warm");
          v->put();
          ASSERT_EQ(rt::errorCode(), 0);
          before.erase("V1");
          before["V1W"] = "Warm";
        }
        after = before;
        rt::io::install(&power);
        power.track(true);
        power.powerOffAt(n);
        step.run(*v, after);
        code = rt::errorCode();
        reached = power.powerIsOff();
        v->close();
      }
      power.cut(way * 2654435761u + static_cast<std::uint32_t>(n));
      rt::io::install(nullptr);
      ++cuts;
      const Model now = recover();
      if (code == 0 && reached) EXPECT_EQ(now, after) << "a change reported complete is lost";
      else EXPECT_TRUE(now == before || now == after) << "the files hold neither before nor after";
      if (HasFailure() || !reached) break;
    }
    if (HasFailure() || !reached) break;
  }
  std::printf("%d power cuts at the steps of the change\n", cuts);
  // The last call is past the step's end (one cut that finds the power still on); before it,
  // every call of the step was cut in each of its ways.
  EXPECT_GT(cuts, static_cast<int>(ways)) << "the power never went off during the step";
}

INSTANTIATE_TEST_SUITE_P(Faults, PowerCut, ::testing::ValuesIn(cutCases()), cutCaseName);

// Another program of the suite holds a record the way it does, straight in the data file:
// under the change lock, the slot's status byte and a new stamp in the header, unsynced.
// False when a write failed (the power is off).
bool peerHolds(const std::string& path, std::uint32_t record) {
  rt::io::Io& fs = rt::io::current();
  const int fd = fs.open(path, O_RDWR, 0);
  if (fd < 0) return false;
  bool ok = rt::filelock::tryLock(fd, rt::filelock::kChangeByte, rt::filelock::Mode::Exclusive);
  rt::datafile::Header h;
  ok = ok && fs.pread(fd, h.bytes.data(), h.bytes.size(), 0) == static_cast<long>(h.bytes.size());
  const off_t at =
      static_cast<off_t>(h.firstSlot()) + static_cast<off_t>(record - 1) * h.slotSize();
  std::uint8_t status = 0;
  ok = ok && record <= h.slots() && fs.pread(fd, &status, 1, at) == 1;
  status |= 0x40;
  h.setStamp(h.time() + 1, h.date());
  ok = ok && fs.pwrite(fd, &status, 1, at) == 1 &&
       fs.pwrite(fd, h.bytes.data(), h.bytes.size(), 0) == static_cast<long>(h.bytes.size());
  rt::filelock::unlock(fd, rt::filelock::kChangeByte);
  fs.close(fd);
  return ok;
}

// Durable adds into new slots go into a log of adds with one sync each, while their slots
// and headers go into the data file unsynced. A run of them by two stations, with another
// program's change between, a rewrite and a close (each of which has the log synced in the
// data file), cut at each file step in sixteen ways: every change reported complete is
// there, the one in flight whole or not at all, and another program's hold that reached
// the disk stays.
// The sixteen ways are run in four parts, side by side.
class AddLogCut : public Faults, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(AddLogCut, AddsInTheLogSurviveAPowerCutAtEachStep) {
  const Model base = seed(12);
  saveFiles(saved.path() + "/base");
  int cuts = 0;
  for (std::uint64_t n = 1;; ++n) {
    bool reached = false;
    for (std::uint32_t way = GetParam(); way < 16; way += 4) {
      SCOPED_TRACE("power off at call " + std::to_string(n) + ", cut " + std::to_string(way));
      restoreFiles(saved.path() + "/base");
      Model committed = base, inflight = base;
      rt::io::FaultIo power;
      {
        auto a = station(), b = station();
        a->share();
        b->share();
        ASSERT_EQ(rt::errorCode(), 0);
        rt::io::install(&power);
        power.track(true);
        auto add = [&](rt::RecordFile& v, const std::string& code) {
          inflight = committed;
          inflight[code] = "Added " + code;
          fill(v, code, "Added " + code);
          v.add();
          if (rt::errorCode() == 0) committed = inflight;
          return rt::errorCode() == 0;
        };
        // The first add of the log goes in with the power on.
        ASSERT_TRUE(add(*a, "A0"));
        power.powerOffAt(n);
        bool ok = add(*a, "A1") && add(*a, "A2") && add(*b, "B0") && add(*a, "A3");
        ok = ok && peerHolds(path(), 13);
        ok = ok && add(*a, "A4") && add(*a, "A5");
        if (ok && find(*a, "V4")) {
          inflight = committed;
          nameRecord(*a, "Rewritten after the adds");
          inflight["V4"] = "Rewritten after the adds";
          a->put();
          ok = rt::errorCode() == 0;
          if (ok) committed = inflight;
        }
        ok = ok && add(*a, "A6") && add(*b, "B1");
        a->close();
        ok = ok && add(*b, "B2");
        reached = power.powerIsOff();
        b->close();
      }
      power.cut(way * 2654435761u + static_cast<std::uint32_t>(n));
      rt::io::install(nullptr);
      ++cuts;
      const Model now = recover();
      EXPECT_TRUE(now == committed || now == inflight)
          << "after the cut the file holds " << now.size() << " vendors; " << committed.size()
          << " were reported, " << inflight.size() << " with the change in flight";
      if (HasFailure() || !reached) break;
    }
    if (HasFailure() || !reached) break;
  }
  std::printf("%d power cuts in the adds\n", cuts);
  EXPECT_GT(cuts, 4 * 20);
}

INSTANTIATE_TEST_SUITE_P(Faults, AddLogCut, ::testing::Values(0u, 1u, 2u, 3u));

// A station dies with adds in its log, their slots and header in the data file unsynced;
// another program then holds the first of them, and a cut (as made here) keeps the hold's
// status byte and header but not the slot's record. The next open writes the log again: the
// record goes in, and the hold stays, which a log written again whole would undo.
TEST_F(Faults, ALogWrittenAgainKeepsAnotherProgramsLaterHold) {
  seed(6);
  const pid_t child = fork();
  if (child == 0) {
    auto v = station();
    v->share();
    for (int i = 0; i < 3 && rt::errorCode() == 0; ++i) {
      fill(*v, "L" + std::to_string(i), "Logged " + std::to_string(i));
      v->add();
    }
    _exit(rt::errorCode() == 0 ? 0 : 1);  // dies without closing: the log stays
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(peerHolds(path(), 7));
  auto bytes = recordstest::readBytes(path());
  rt::datafile::Header h;
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(h.bytes.size()), h.bytes.begin());
  ASSERT_EQ(h.slots(), 9u);
  const std::size_t at = h.firstSlot() + 6u * h.slotSize();
  ASSERT_EQ(bytes[at], 0x41);
  std::fill(bytes.begin() + static_cast<long>(at) + 1,
            bytes.begin() + static_cast<long>(at + h.slotSize()), 0);
  recordstest::writeBytes(path(), bytes);
  const Model now = recover();
  EXPECT_EQ(now.size(), 9u);
  EXPECT_EQ(now.count("L0") ? now.at("L0") : "", "Logged 0");
  EXPECT_EQ(recordstest::readBytes(path())[at], 0x41) << "the other program's hold was undone";
}

// A log of adds whose sums pass but whose last entry is no header (a journal damaged, or
// written by something else) is read no further than its whole adds: the open copies
// nothing of it into the data file, and the file is sound with the vendors it had.
TEST_F(Faults, ALogWhoseEntriesAreNotThoseOfAddsIsNotWrittenBack) {
  const Model base = seed(3);
  const auto data = recordstest::readBytes(path());
  rt::datafile::Header h;
  std::copy(data.begin(), data.begin() + static_cast<long>(h.bytes.size()), h.bytes.begin());
  std::vector<std::uint8_t> jnl = {'Q', 'D', 'J', 'R', 'N',  'L',  '0', '1',
                                   7,   0,   0,   0,   0x01, 0xC0, 3,   0};
  std::uint32_t sum = 2166136261u;
  auto entry = [&](std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
    std::uint8_t head[16] = {};
    for (int i = 0; i < 8; ++i) head[i] = static_cast<std::uint8_t>(at >> (8 * i));
    for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<std::uint8_t>(bytes.size() >> (8 * i));
    for (int i = 0; i < 12; ++i) sum = (sum ^ head[i]) * 16777619u;
    for (std::uint8_t b : bytes) sum = (sum ^ b) * 16777619u;
    for (int i = 0; i < 4; ++i) head[12 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    jnl.insert(jnl.end(), head, head + 16);
    jnl.insert(jnl.end(), bytes.begin(), bytes.end());
  };
  const std::uint64_t slot = h.firstSlot() + 3u * h.slotSize();
  entry(0, std::vector<std::uint8_t>(h.bytes.begin(), h.bytes.end()));
  entry(slot, std::vector<std::uint8_t>(h.slotSize(), 0));
  entry(slot, std::vector<std::uint8_t>(h.slotSize(), 0x41));
  entry(0, std::vector<std::uint8_t>(4096, 0x42));  // a "header" far longer than one
  recordstest::writeBytes(dir.file("VENDORS.JNL"), jnl);
  EXPECT_EQ(recover(), base);
  EXPECT_EQ(recordstest::readBytes(path()).size(), data.size());
}

// Counts the syncs of the data and journal files; every call goes to the real system.
class SyncCount final : public rt::io::Io {
 public:
  int open(const std::string& path, int flags, int mode) override {
    return real.open(path, flags, mode);
  }
  int close(int fd) override { return real.close(fd); }
  long pread(int fd, void* buf, std::size_t n, off_t at) override {
    return real.pread(fd, buf, n, at);
  }
  long pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
    return real.pwrite(fd, buf, n, at);
  }
  int fsync(int fd) override {
    ++syncs;
    return real.fsync(fd);
  }
  int ftruncate(int fd, off_t size) override { return real.ftruncate(fd, size); }
  long size(int fd) override { return real.size(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return real.rename(from, to);
  }
  int link(const std::string& from, const std::string& to) override { return real.link(from, to); }
  int unlink(const std::string& path) override { return real.unlink(path); }
  int syncDirectory(const std::string& path) override {
    ++syncs;
    return real.syncDirectory(path);
  }
  int lock(int fd, int command, struct flock& range) override {
    return real.lock(fd, command, range);
  }
  int syncs = 0;

 private:
  rt::io::Io& real = rt::io::real();
};

// A durable add into a new slot syncs once, the journal; the data file is synced once for
// the run of adds, by the change that follows (here a rewrite), which then syncs as before.
// With the log of adds off, each add syncs its journal and the data file, as it used to.
TEST_F(Faults, ADurableAddIntoANewSlotSyncsOnceUnlessTheLogIsOff) {
  for (const bool log : {true, false}) {
    SCOPED_TRACE(log ? "log of adds on" : "log of adds off");
    rt::setAddLog(log);
    seed(6);
    auto v = station();
    v->share();
    ASSERT_EQ(rt::errorCode(), 0);
    SyncCount count;
    rt::io::install(&count);
    for (int i = 0; i < 5; ++i) {
      const int before = count.syncs;
      fill(*v, "S" + std::to_string(i), "Synced once");
      v->add();
      ASSERT_EQ(rt::errorCode(), 0);
      EXPECT_EQ(count.syncs - before, log ? 1 : 2) << "add " << i;
    }
    ASSERT_TRUE(find(*v, "V2"));
    nameRecord(*v, "Rewritten");
    const int before = count.syncs;
    v->put();
    ASSERT_EQ(rt::errorCode(), 0);
    EXPECT_GE(count.syncs - before, 2) << "the rewrite did not sync the adds in the data file";
    v->close();
    rt::io::install(nullptr);
    EXPECT_EQ(recover().size(), 11u);
  }
}

// A station killed at each file step of a change made without sync: what it wrote before
// the kill stays (the system keeps it), nothing after. Its change is there whole or not at
// all once the files are opened again, and they pass the check.
TEST_F(Faults, AKillAtEachStepOfAChangeWithoutSync) {
  rt::io::setDurable(false);
  const Model base = seed(12);
  saveFiles(saved.path() + "/base");
  int kills = 0;
  for (const Step& step : kSteps) {
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(step.name) + ", killed at call " + std::to_string(n));
      const Model before = ready(step.prepare, base);
      ASSERT_FALSE(HasFailure());
      Model after = before;
      rt::io::FaultIo kill;  // tracks nothing: the writes before the kill are on disk
      bool reached = false;
      {
        auto v = station();
        v->share();
        ASSERT_EQ(rt::errorCode(), 0);
        rt::io::install(&kill);
        kill.powerOffAt(n);
        step.run(*v, after);
        reached = kill.powerIsOff();
        v->close();
      }
      rt::io::install(nullptr);
      if (!reached) break;
      ++kills;
      const Model now = recover();
      EXPECT_TRUE(now == before || now == after) << "the files hold neither before nor after";
      if (HasFailure()) break;
    }
  }
  EXPECT_GT(kills, 40);
}

// A batch that rewrote a record in place and then refused a repeated code keeps the journal
// of what it rewrote: when its FLUSH fails, the record is taken back.
TEST_F(Faults, ABatchTakesBackWhatItRewroteAfterARefusedAdd) {
  const Model base = seed(6);
  auto v = station();
  v->share();
  ASSERT_EQ(rt::errorCode(), 0);
  v->stream();
  ASSERT_TRUE(find(*v, "V2"));
  nameRecord(*v, "Rewritten in the batch");
  v->put();
  ASSERT_EQ(rt::errorCode(), 0);
  fill(*v, "V3", "A repeated code");
  v->add();
  EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
  fill(*v, "NEW", "Added in the batch");
  v->add();
  ASSERT_EQ(rt::errorCode(), 0);
  rt::io::FaultIo faults;
  rt::io::install(&faults);
  faults.failFrom(1, EIO);
  v->flush();
  EXPECT_NE(rt::errorCode(), 0);
  v->close();
  rt::io::install(nullptr);
  EXPECT_EQ(recover(), base);
}

// A station dies in the middle of a change (its slot half written, nothing after it) while
// another has the file open: the other's next change takes the dead one's back first, and an
// empty batch leaves nothing that reads as a change cut short.
TEST_F(Faults, AChangeTakesBackWhatADeadStationLeftHalfWritten) {
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable" : "without sync");
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    rt::io::setDurable(durable);
    seed(6);
    auto other = station();
    other->share();
    ASSERT_EQ(rt::errorCode(), 0);
    other->stream();
    other->flush();
    ASSERT_EQ(rt::errorCode(), 0);
    ASSERT_TRUE(find(*other, "V5"));
    other->setText("VEN:CONTACT1", "Changed before");
    other->put();
    ASSERT_EQ(rt::errorCode(), 0);
    {
      auto dying = station();
      dying->share();
      ASSERT_TRUE(find(*dying, "V2"));
      dying->setText("VEN:CONTACT1", "Half of this change");
      rt::io::FaultIo faults;
      rt::io::install(&faults);
      // The journal (and its sync), then the slot: half of it, and nothing after.
      const std::uint64_t slot = durable ? 3 : 2;
      faults.failAt(slot, ENOSPC, true);
      faults.failFrom(slot + 1, EIO);
      dying->put();
      EXPECT_NE(rt::errorCode(), 0);
      dying->close();
      rt::io::install(nullptr);
    }
    ASSERT_TRUE(find(*other, "V4"));
    other->setText("VEN:CONTACT1", "Changed after");
    other->put();
    ASSERT_EQ(rt::errorCode(), 0);
    ASSERT_TRUE(find(*other, "V2"));
    EXPECT_EQ(trimRight(other->text("VEN:CONTACT1")), "");
    other->close();
    EXPECT_EQ(recover().size(), 6u);
  }
}

// Random adds, changes and deletes, with the power cut at a random file step; every change
// reported complete is there after the cut, the one in flight is there whole or not at all.
TEST_F(Faults, EveryReportedChangeSurvivesAPowerCut) {
  int cuts = 300;
  if (const char* n = std::getenv("VEND_POWER_CUTS")) cuts = std::max(1, std::atoi(n));
  unsigned first = 20260;
  if (const char* n = std::getenv("VEND_POWER_SEED")) first = static_cast<unsigned>(std::atol(n));
  std::mt19937 rng(first);
  int rebuilt = 0;
  for (int round = 0; round < cuts; ++round) {
    SCOPED_TRACE("cut " + std::to_string(round));
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    Model committed = seed(static_cast<int>(rng() % 20));
    Model inflight;
    int serial = 0;
    rt::io::FaultIo power;
    {
      auto v = station();
      v->share();
      ASSERT_EQ(rt::errorCode(), 0);
      rt::io::install(&power);
      power.track(true);
      power.powerOffAt(1 + rng() % 300);
      while (!power.powerIsOff()) {
        Model next = committed;
        const unsigned op = static_cast<unsigned>(rng() % 100);
        std::vector<std::string> codes;
        for (const auto& [code, name] : committed) codes.push_back(code);
        if (op < 45 || codes.size() < 3) {
          const std::string code = "N" + std::to_string(serial++);
          const std::string name = "Added " + std::to_string(rng() % 1000);
          fill(*v, code, name);
          next[code] = name;
          inflight = next;
          v->add();
        } else if (op < 75) {
          const std::string code = codes[rng() % codes.size()];
          if (!find(*v, code)) break;
          const std::string name =
              std::string(rng() % 2 ? "Long changed name " : "C ") + std::to_string(rng() % 1000);
          // As the form saves: HOLD first, now and then released and held again.
          const unsigned how = static_cast<unsigned>(rng() % 4);
          if (how != 0) v->hold();
          if (how == 3 && rt::errorCode() == 0) {
            v->release();
            if (rt::errorCode() == 0) v->hold();
          }
          if (rt::errorCode() != 0) break;
          nameRecord(*v, name);
          next[code] = name;
          inflight = next;
          v->put();
        } else {
          const std::string code = codes[rng() % codes.size()];
          if (!find(*v, code)) break;
          if (rng() % 2) v->hold();
          if (rt::errorCode() != 0) break;
          next.erase(code);
          inflight = next;
          v->remove();
        }
        if (rt::errorCode() != 0) break;
        committed = next;
      }
    }
    power.cut(static_cast<std::uint32_t>(rng()));
    rt::io::install(nullptr);
    {
      const auto repairs = rt::repairsMade();
      auto probe = station();
      probe->share();
      if (rt::repairsMade() != repairs) ++rebuilt;
    }
    const Model now = recover();
    ASSERT_TRUE(now == committed || now == inflight)
        << "after the cut the file holds " << now.size() << " vendors; " << committed.size()
        << " were reported, " << inflight.size() << " with the change in flight";
  }
  std::printf("%d power cuts, %d of them needed the keys rebuilt\n", cuts, rebuilt);
}

}  // namespace

namespace {

// What a station that died leaves is put right by the next open, or by BUILD, and the check
// names what is left.
TEST_F(Faults, WhatADeadStationLeftIsPutRight) {
  seed(6);
  const std::string dat = path();
  auto bytes = recordstest::readBytes(dat);

  // A lock flag without its lock.
  bytes[2] |= 0x01;
  recordstest::writeBytes(dat, bytes);
  // Temporary files of a creator that is gone and of a rebuild.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  int status = 0;
  waitpid(gone, &status, 0);
  const std::string temp = dat + ".$" + std::to_string(gone);
  recordstest::writeBytes(temp, {1, 2, 3});
  recordstest::writeBytes(recordstest::keyPath(dat, 1) + ".tmp", {1, 2, 3});
  {
    auto v = station();
    v->share();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  EXPECT_EQ(recordstest::readBytes(dat)[2] & 0x01, 0) << "the stale lock flag stays";
  EXPECT_FALSE(recordstest::exists(temp));
  EXPECT_FALSE(recordstest::exists(recordstest::keyPath(dat, 1) + ".tmp"));

  // Bytes past the last slot: the check names them, BUILD cuts them off.
  bytes = recordstest::readBytes(dat);
  const std::size_t size = bytes.size();
  bytes.resize(size + 300, 0x41);
  recordstest::writeBytes(dat, bytes);
  auto problems = vend::filecheck::check(vend::files::vendors(), dat);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "the file is 300 bytes longer than its 6 slots");
  {
    auto v = station();
    v->build();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  EXPECT_EQ(recordstest::readBytes(dat).size(), size);

  // Absurd header counts: BUILD repairs them, and so does an open, which never trusts them.
  struct Damage {
    std::size_t offset;
    std::uint32_t value;
  };
  for (const bool byOpen : {false, true}) {
    for (const Damage d :
         {Damage{9, 0xFFFFFFFFu}, Damage{25, 0x7FFFFFFFu}, Damage{33, 0xFFFFFFFFu}}) {
      SCOPED_TRACE("offset " + std::to_string(d.offset) + (byOpen ? ", by an open" : ", by BUILD"));
      bytes = recordstest::readBytes(dat);
      for (int i = 0; i < 4; ++i)
        bytes[d.offset + i] = static_cast<std::uint8_t>(d.value >> (8 * i));
      recordstest::writeBytes(dat, bytes);
      auto v = station();
      if (byOpen) {
        v->share();
        EXPECT_EQ(rt::errorCode(), 0);
        EXPECT_EQ(v->records(), 6);
      } else {
        EXPECT_TRUE(v->rebuildRepairs());
        v->build();
        EXPECT_EQ(rt::errorCode(), 0);
      }
      v->close();
      EXPECT_TRUE(vend::filecheck::check(vend::files::vendors(), dat).empty());
      EXPECT_EQ(recover().size(), 6u);
    }
  }
}

}  // namespace

namespace {

// Two stations on one file; one dies at each file step of a form's save (HOLD, then PUT of
// a slot across two sectors): what it wrote before it died stays, nothing after. The other
// station's next save goes through with nothing lost, reads never show the dead one's half
// change, and the dead station starts again at once.
TEST_F(Faults, AStationKilledAtEachStepOfASaveStopsNoOther) {
  for (const bool durable : {true, false}) {
    rt::io::setDurable(durable);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    const Model base = seed(8);
    saveFiles(saved.path() + "/base" + (durable ? "d" : "n"));
    int kills = 0;
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(durable ? "durable" : "without sync") + ", killed at call " +
                   std::to_string(n));
      restoreFiles(saved.path() + "/base" + (durable ? "d" : "n"));
      auto other = station();
      other->share();
      ASSERT_EQ(rt::errorCode(), 0);
      ASSERT_TRUE(find(*other, "V2"));  // read before the other station's save
      bool reached = false;
      {
        auto dying = station();
        dying->share();
        ASSERT_TRUE(find(*dying, "V2"));  // record 3: its slot crosses a sector
        rt::io::FaultIo kill;             // tracks nothing: what was written before the kill stays
        rt::io::install(&kill);
        kill.powerOffAt(n);
        dying->hold();
        if (rt::errorCode() == 0) {
          nameRecord(*dying, "Saved By The Dying Station");
          dying->put();
        }
        reached = kill.powerIsOff();
        dying->close();  // its locks go with it, as with a process that dies
        rt::io::install(nullptr);
      }
      if (!reached) break;
      ++kills;
      // The other station reads V2 whole: old or new, never half of each.
      ASSERT_TRUE(find(*other, "V2"));
      const std::string v2{trimRight(other->text("VEN:NAME"))};
      EXPECT_EQ(other->text("VEN:TAXCODE"), tailOf(v2)) << "a record half old and half new";
      EXPECT_TRUE(v2 == "Name 2" || v2 == "Saved By The Dying Station") << v2;
      // Its own save, as the form makes it, goes through.
      ASSERT_TRUE(find(*other, "V4"));
      other->hold();
      EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
      nameRecord(*other, "Saved By The Other Station");
      other->put();
      EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
      // The dead station starts again at once, while the other is still open.
      {
        auto again = station();
        again->share();
        EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
        ASSERT_TRUE(find(*again, "V4"));
        EXPECT_EQ(trimRight(again->text("VEN:NAME")), "Saved By The Other Station");
        ASSERT_TRUE(find(*again, "V2"));
        EXPECT_EQ(trimRight(again->text("VEN:NAME")), v2);
      }
      other->close();
      Model want = base;
      want["V4"] = "Saved By The Other Station";
      want["V2"] = v2;
      EXPECT_EQ(recover(), want);
      if (HasFailure()) return;
    }
    EXPECT_GT(kills, 8);
  }
}

// A station dies in the middle of a change (at each of its file steps in turn: what it wrote
// before stays, a write cut in half, nothing after), before the header that completes it:
// another station that then reads (before any change of its own) gets every record whole,
// as it was, never the bytes of the change that did not complete.
TEST_F(Faults, AReadAfterADeadStationsHalfChangeGivesTheOldRecord) {
  for (const bool durable : {false, true}) {
    rt::io::setDurable(durable);
    for (std::uint64_t n = 1; n < 16; ++n) {
      SCOPED_TRACE(std::string(durable ? "durable" : "without sync") + ", cut at call " +
                   std::to_string(n));
      for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
      seed(6);
      auto other = station();
      other->share();
      ASSERT_EQ(rt::errorCode(), 0);
      ASSERT_TRUE(find(*other, "V2"));
      int code = 0;
      {
        auto dying = station();
        dying->share();
        ASSERT_TRUE(find(*dying, "V2"));  // record 3: its slot crosses a sector
        nameRecord(*dying, "Half Of This Change");
        rt::io::FaultIo faults;
        rt::io::install(&faults);
        faults.failAt(n, ENOSPC, true);
        faults.failFrom(n + 1, EIO);
        dying->put();
        code = rt::errorCode();
        dying->close();
        rt::io::install(nullptr);
      }
      if (code == 0) break;  // past the change's last step
      // The change was cut short, or (cut after its header) completed: whole either way.
      other->get(3);
      ASSERT_EQ(rt::errorCode(), 0);
      const std::string name{trimRight(other->text("VEN:NAME"))};
      EXPECT_TRUE(name == "Name 2" || name == "Half Of This Change") << name;
      EXPECT_EQ(other->text("VEN:TAXCODE"), tailOf(name)) << "a record half old and half new";
      other->set();
      int read = 0;
      for (other->next(); rt::errorCode() == 0; other->next()) {
        ++read;
        EXPECT_EQ(other->text("VEN:TAXCODE"),
                  tailOf(std::string(trimRight(other->text("VEN:NAME")))));
      }
      EXPECT_EQ(read, 6);
      other->close();
      EXPECT_EQ(recover().size(), 6u);
      if (HasFailure()) return;
    }
  }
}

// A single change, then a batch that changed nothing (empty, or every add refused as a
// repeated code), then another change: every step gives 0 and the files check clean.
TEST_F(Faults, ABatchThatChangedNothingLeavesTheJournalAsItWas) {
  struct Op {
    const char* name;
    std::function<void(rt::RecordFile&)> run;
  };
  const Op changes[] = {
      {"ADD",
       [](rt::RecordFile& v) {
         fill(v, "ADDED", "Added");
         v.add();
       }},
      {"PUT",
       [](rt::RecordFile& v) {
         if (find(v, "V1")) {
           nameRecord(v, "Put");
           v.put();
         }
       }},
      {"DELETE",
       [](rt::RecordFile& v) {
         if (find(v, "V2")) v.remove();
       }},
  };
  const Op batches[] = {
      {"empty batch",
       [](rt::RecordFile& v) {
         v.stream();
         v.flush();
       }},
      {"batch of refused adds",
       [](rt::RecordFile& v) {
         v.stream();
         for (const char* code : {"V3", "V4"}) {
           fill(v, code, "Repeated");
           v.add();
           EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
         }
         v.flush();
       }},
  };
  const Op thens[] = {
      {"HOLD",
       [](rt::RecordFile& v) {
         if (find(v, "V5")) v.hold();
       }},
      {"PUT",
       [](rt::RecordFile& v) {
         if (find(v, "V5")) {
           nameRecord(v, "Then");
           v.put();
         }
       }},
      {"ADD",
       [](rt::RecordFile& v) {
         fill(v, "THEN", "Then");
         v.add();
       }},
  };
  for (const Op& first : changes)
    for (const Op& batch : batches)
      for (const Op& then : thens) {
        SCOPED_TRACE(std::string(first.name) + ", " + batch.name + ", " + then.name);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        seed(6);
        auto v = station();
        v->share();
        auto other = station();
        other->share();
        ASSERT_EQ(rt::errorCode(), 0);
        const auto repairs = rt::repairsMade();
        first.run(*v);
        EXPECT_EQ(rt::errorCode(), 0);
        batch.run(*v);
        EXPECT_EQ(rt::errorCode(), 0);
        then.run(*v);
        EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
        then.run(*other);
        EXPECT_TRUE(rt::errorCode() == 0 || rt::errorCode() == rt::err::DuplicateKey ||
                    rt::errorCode() == rt::err::RecordHeld)
            << rt::errorText();
        EXPECT_EQ(rt::repairsMade(), repairs) << "nothing needed repairing";
        v->close();
        other->close();
        EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()),
                  std::vector<std::string>{});
      }
}

// Damage that an open used to take at its word: bounds and links that the header or a key
// file gives are checked before they are trusted, and the file is repaired, never read as a
// shorter file.
TEST_F(Faults, DamagedBoundsAndLinksAreRepairedNeverReadShort) {
  struct Case {
    const char* what;
    int vendors;
    std::function<void(const std::string& dat)> damage;
  };
  auto patch = [](const std::string& file, std::size_t at, std::uint32_t value) {
    auto b = recordstest::readBytes(file);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    recordstest::writeBytes(file, b);
  };
  const Case cases[] = {
      {"lowest live record 0", 63, [&](const std::string& dat) { patch(dat, 29, 0); }},
      {"highest live record 30 of 60", 60, [&](const std::string& dat) { patch(dat, 25, 30); }},
      {"a link of the deleted chain past the end", 40,
       [&](const std::string& dat) {
         // The second slot of the chain (its head links to it) links past the last slot.
         auto b = recordstest::readBytes(dat);
         const std::uint32_t head =
             b[33] | b[34] << 8 | b[35] << 16 | static_cast<std::uint32_t>(b[36]) << 24;
         const std::uint32_t first =
             b[21] | b[22] << 8 | b[23] << 16 | static_cast<std::uint32_t>(b[24]) << 24;
         const std::uint32_t size = b[19] | b[20] << 8;
         const std::size_t at = first + (head - 1) * size;
         const std::uint32_t second = b[at + 1] | b[at + 2] << 8 | b[at + 3] << 16 |
                                      static_cast<std::uint32_t>(b[at + 4]) << 24;
         patch(dat, first + (second - 1) * size + 1, 999);
       }},
      {"a key leaf that links to itself", 100,
       [&](const std::string& dat) { patch(recordstest::keyPath(dat, 1), 512 + 1, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    Model model = seed(c.vendors);
    {
      // Three deleted slots for the chain.
      auto v = station();
      v->share();
      for (const char* code : {"V10", "V20", "V30"}) {
        ASSERT_TRUE(find(*v, code));
        v->remove();
        ASSERT_EQ(rt::errorCode(), 0);
        model.erase(code);
      }
    }
    c.damage(path());
    auto v = station();
    v->share();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    for (const char* code : {"A1", "A2", "A3"}) {
      fill(*v, code, std::string("Added ") + code);
      v->add();
      EXPECT_EQ(rt::errorCode(), 0) << code << ": " << rt::errorText();
      model[code] = std::string("Added ") + code;
    }
    Model byRecord, byKey;
    v->set();
    for (v->next(); rt::errorCode() == 0; v->next())
      byRecord[std::string(trimRight(v->text("VEN:CODE")))] =
          std::string(trimRight(v->text("VEN:NAME")));
    EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
    v->key(1).set();
    for (v->next(); rt::errorCode() == 0; v->next())
      byKey[std::string(trimRight(v->text("VEN:CODE")))] =
          std::string(trimRight(v->text("VEN:NAME")));
    EXPECT_EQ(rt::errorCode(), rt::err::RecordNotAvailable);
    EXPECT_EQ(byRecord, model) << "a read in record order";
    EXPECT_EQ(byKey, model) << "a read by the code";
    EXPECT_EQ(v->records(), static_cast<std::int32_t>(model.size()));
    v->close();
    EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()), std::vector<std::string>{});
  }
}

}  // namespace
