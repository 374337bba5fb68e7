// Eight stations at once on one shared file, each a process of its own, doing random adds,
// changes, deletes, batches and reads for a few seconds (VEND_STATIONS_SECONDS for a longer
// run): what they leave passes the check and is exactly what their own reports add up to.
//
// Each station adds and deletes vendors of its own codes, changes any vendor (its own or
// another's) under a HOLD, and reads any. Every value written is new (station and serial),
// and a change reports the value it found under its hold as well as the one it wrote, so the
// changes of one record form a chain in the order the holds allowed them: a value taken over
// by two changes is a lost update, a value no one wrote is a record from nowhere, and the
// values at the chains' ends are the file's contents.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "data/filecheck.h"
#include "data/files.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "support/records_child.h"
#include "support/vendor_file_fixture.h"

namespace {

using recordstest::Child;
using recordstest::trim;
constexpr int kStations = 8;

double runSeconds() {
  const char* v = std::getenv("VEND_STATIONS_SECONDS");
  const double s = v ? std::atof(v) : 0;
  return s > 0 ? s : 3;
}

std::string codeOf(int station, int serial) {
  return "P" + std::to_string(station) + "-" + std::to_string(serial);
}

// A vendor as the stations write it: the name is the value, the address repeats it with the
// code, so a record read half of one write and half of another shows.
struct Vendor {
  std::string code, value;
  bool operator==(const Vendor&) const = default;
};

void fill(rt::RecordFile& v, const Vendor& r) {
  v.clear();
  v.setText(vend::ven::CODE, r.code);
  v.setText(vend::ven::NAME, r.value);
  v.setText(vend::ven::ADDRESS, r.value + " " + r.code);
}

// The vendor in the buffer, or nothing when it is not one the stations could have written.
std::optional<Vendor> whole(const rt::RecordFile& v) {
  Vendor r{trim(v.text(vend::ven::CODE)), trim(v.text(vend::ven::NAME))};
  if (r.code.empty() || r.value.empty() ||
      trim(v.text(vend::ven::ADDRESS)) != r.value + " " + r.code)
    return std::nullopt;
  return r;
}

class StationsModel : public recordstest::VendorFileTest {
 protected:
  std::string logPath(int s) const { return dir.file("station" + std::to_string(s) + ".log"); }

  // One station's work until the deadline. Its report, a line per completed change:
  //   A record code value          added (alone or in a batch)
  //   C record code before after   changed under a hold: the value found, the value written
  //   D record code before         deleted under a hold
  //   X what went wrong            (and a failing exit status)
  int work(Child& me, int s, double seconds) {
    std::FILE* log = std::fopen(logPath(s).c_str(), "w");
    if (!log) return 2;
    auto fail = [&](const std::string& what) {
      std::fprintf(log, "X %s: error %d %s\n", what.c_str(), rt::errorCode(),
                   rt::errorText().c_str());
      std::fclose(log);
      return 1;
    };
    rt::io::setDurable(s % 2 == 1);  // durable and fast stations side by side
    rt::setWait(60);
    auto v = station();
    v->share();
    if (rt::errorCode()) return fail("SHARE");
    me.tell("ready");
    me.hear();
    std::mt19937 rng(static_cast<unsigned>(1000 + s));
    int serial = 0, values = 0, reads = 0;
    std::map<std::string, std::int32_t> mine;  // own live codes and their records
    auto fresh = [&] { return std::to_string(s) + "." + std::to_string(values++); };
    auto anyCode = [&] {
      const int station = static_cast<int>(rng() % kStations);
      return codeOf(station, static_cast<int>(rng() % static_cast<unsigned>(serial + 5)));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const unsigned op = rng() % 100;
      if (op < 22 || mine.size() < 3) {
        Vendor r{codeOf(s, serial++), fresh()};
        fill(*v, r);
        v->add();
        if (rt::errorCode()) return fail("ADD " + r.code);
        mine[r.code] = v->pointer();
        std::fprintf(log, "A %d %s %s\n", v->pointer(), r.code.c_str(), r.value.c_str());
      } else if (op < 25) {
        v->stream();
        std::vector<Vendor> batch;
        for (int k = 0; k < 3; ++k) {
          batch.push_back({codeOf(s, serial++), fresh()});
          fill(*v, batch.back());
          v->add();
          if (rt::errorCode()) return fail("ADD in a batch");
          mine[batch.back().code] = v->pointer();
        }
        v->flush();
        if (rt::errorCode()) return fail("FLUSH");
        for (const auto& r : batch)
          std::fprintf(log, "A %d %s %s\n", mine[r.code], r.code.c_str(), r.value.c_str());
      } else if (op < 55) {
        // A change of one's own vendor or of anyone's: found by code, held, read again.
        v->clear();
        if (rng() % 2) {
          auto it = mine.begin();
          std::advance(it, static_cast<long>(rng() % mine.size()));
          v->setText(vend::ven::CODE, it->first);
        } else {
          v->setText(vend::ven::CODE, anyCode());
        }
        v->key(1).get();
        if (rt::errorCode() == rt::err::RecordNotFound) continue;
        if (rt::errorCode()) return fail("GET for a change");
        const std::int32_t at = v->pointer();
        v->hold();
        if (rt::errorCode() == rt::err::RecordNotFound) continue;  // deleted meanwhile
        if (rt::errorCode()) return fail("HOLD");
        v->get(at);
        if (rt::errorCode()) return fail("GET of a held record");
        const auto before = whole(*v);
        if (!before) return fail("a held record is not whole: " + trim(v->text(vend::ven::NAME)));
        const Vendor after{before->code, fresh()};
        fill(*v, after);
        v->put();
        if (rt::errorCode()) return fail("PUT " + after.code);
        std::fprintf(log, "C %d %s %s %s\n", at, after.code.c_str(), before->value.c_str(),
                     after.value.c_str());
      } else if (op < 65) {
        auto it = mine.begin();
        std::advance(it, static_cast<long>(rng() % mine.size()));
        const auto [code, at] = *it;
        v->get(at);
        if (rt::errorCode()) return fail("GET of one's own " + code);
        v->hold();
        if (rt::errorCode()) return fail("HOLD of one's own " + code);
        v->get(at);
        if (rt::errorCode()) return fail("GET of one's own held " + code);
        const auto before = whole(*v);
        if (!before || before->code != code)
          return fail("record " + std::to_string(at) + " of " + code + " holds " +
                      trim(v->text(vend::ven::CODE)) + " / " + trim(v->text(vend::ven::ADDRESS)));
        v->remove();
        if (rt::errorCode()) return fail("DELETE " + code);
        mine.erase(code);
        std::fprintf(log, "D %d %s %s\n", at, code.c_str(), before->value.c_str());
      } else if (op < 90) {
        const std::string code = anyCode();
        v->clear();
        v->setText(vend::ven::CODE, code);
        v->key(1).get();
        if (rt::errorCode() == rt::err::RecordNotFound) continue;
        const auto r = whole(*v);
        if (rt::errorCode() || !r || r->code != code) return fail("GET by code " + code);
        ++reads;
      } else {
        // A short run along the name key from anywhere: whole records, in key order.
        v->clear();
        const auto from = rng() % kStations;
        v->setText(vend::ven::NAME, std::to_string(from) + "." + std::to_string(rng() % 50));
        v->key(2).setFrom();
        std::string last;
        for (int k = 0; k < 20; ++k) {
          v->next();
          if (rt::errorCode()) break;
          const auto r = whole(*v);
          if (!r) return fail("NEXT read a record that is not whole");
          if (v->text(vend::ven::NAME) < last) return fail("NEXT went back: " + r->value);
          last = v->text(vend::ven::NAME);
          ++reads;
        }
        rt::clearError();
      }
    }
    std::fclose(log);
    me.tell(std::to_string(reads));
    return 0;
  }
};

TEST_F(StationsModel, EightStationsLeaveWhatTheirReportsAddUpTo) {
  const double seconds = runSeconds();
  std::vector<std::unique_ptr<Child>> stations;
  for (int s = 0; s < kStations; ++s)
    stations.push_back(
        std::make_unique<Child>([&, s](Child& me) { return work(me, s, seconds); }));
  for (auto& c : stations) ASSERT_EQ(c->receive(), "ready");
  for (auto& c : stations) c->send("go");
  long reads = 0;
  for (int s = 0; s < kStations; ++s) {
    auto said = stations[static_cast<std::size_t>(s)]->receive(seconds + 300);
    const int rc = stations[static_cast<std::size_t>(s)]->wait();
    if (said) reads += std::atol(said->c_str());
    std::ifstream in(logPath(s));
    std::string line, lastLine;
    while (std::getline(in, line)) lastLine = line;
    EXPECT_EQ(rc, 0) << "station " << s << ": " << lastLine;
  }
  if (HasFailure()) return;

  // The chains: every value written once (by an add or a change), taken over at most once
  // (by a change or a delete), by a change of the same record and code.
  struct Written {
    std::int32_t record;
    std::string code;
  };
  std::map<std::string, Written> written;
  std::map<std::string, std::string> takenBy;
  struct Taking {
    std::int32_t record;
    std::string code, before, line;
  };
  std::vector<Taking> takings;
  int adds = 0, changes = 0, foreign = 0, deletes = 0;
  for (int s = 0; s < kStations; ++s) {
    std::ifstream in(logPath(s));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string tag, code, value, after;
      std::int32_t record = 0;
      words >> tag >> record >> code >> value;
      if (tag == "A") {
        ++adds;
        EXPECT_TRUE(written.emplace(value, Written{record, code}).second) << line;
      } else if (tag == "C" || tag == "D") {
        takings.push_back({record, code, value, line});
        if (tag == "C") {
          words >> after;
          ++changes;
          if (code.rfind("P" + std::to_string(s) + "-", 0) != 0) ++foreign;
          EXPECT_TRUE(written.emplace(after, Written{record, code}).second) << line;
        } else {
          ++deletes;
        }
      } else {
        ADD_FAILURE() << "station " << s << " reported " << line;
      }
    }
  }
  for (const auto& t : takings) {
    auto it = written.find(t.before);
    ASSERT_NE(it, written.end()) << "a change found a value no one wrote: " << t.line;
    EXPECT_EQ(it->second.record, t.record) << t.line;
    EXPECT_EQ(it->second.code, t.code) << t.line;
    auto [at, first] = takenBy.emplace(t.before, t.line);
    EXPECT_TRUE(first) << "lost update: " << at->second << " and " << t.line << " both changed "
                       << t.before;
  }
  std::map<std::int32_t, Vendor> expected;
  for (const auto& [value, w] : written) {
    if (takenBy.count(value)) continue;
    EXPECT_TRUE(expected.emplace(w.record, Vendor{w.code, value}).second)
        << "two live values for record " << w.record;
  }
  if (HasFailure()) return;

  // The file holds exactly the values at the chains' ends, reachable by their codes.
  auto v = station();
  v->share();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  std::map<std::int32_t, Vendor> found;
  v->set();
  for (v->next(); rt::errorCode() == 0; v->next()) {
    const auto r = whole(*v);
    ASSERT_TRUE(r) << "record " << v->pointer() << " is not whole";
    found[v->pointer()] = *r;
  }
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_TRUE(found == expected) << "the file differs from the model";
  EXPECT_EQ(v->records(), static_cast<std::int32_t>(expected.size()));
  for (const auto& [record, r] : expected) {
    v->clear();
    v->setText(vend::ven::CODE, r.code);
    v->key(1).get();
    ASSERT_EQ(rt::errorCode(), 0) << r.code;
    EXPECT_EQ(v->pointer(), record) << r.code;
  }
  v->close();
  EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()),
            std::vector<std::string>{});
  // The run did what it is for: every kind of work, changes of other stations' vendors too.
  EXPECT_GT(adds, 50);
  EXPECT_GT(changes, 50);
  EXPECT_GT(foreign, 5);
  EXPECT_GT(deletes, 10);
  EXPECT_GT(reads, 50);
  RecordProperty("adds", adds);
  RecordProperty("changes", changes);
  RecordProperty("deletes", deletes);
}

}  // namespace
