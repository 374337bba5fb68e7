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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "data/files.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/io.h"
#include "support/records_child.h"
#include "support/vendor_file_fixture.h"

namespace {

using recordstest::Child;
using rt::text::trimRight;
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
  Vendor r{std::string(trimRight(v.text(vend::ven::CODE))),
           std::string(trimRight(v.text(vend::ven::NAME)))};
  if (r.code.empty() || r.value.empty() ||
      trimRight(v.text(vend::ven::ADDRESS)) != r.value + " " + r.code)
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
        if (!before)
          return fail("a held record is not whole: " +
                      std::string(trimRight(v->text(vend::ven::NAME))));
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
                      std::string(trimRight(v->text(vend::ven::CODE))) + " / " +
                      std::string(trimRight(v->text(vend::ven::ADDRESS))));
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
    stations.push_back(std::make_unique<Child>([&, s](Child& me) { return work(me, s, seconds); }));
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
  EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()), std::vector<std::string>{});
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

// Stations go on while one of them is killed again and again (VEND_KILL_SECONDS for a
// longer run): five stations add, change under a HOLD and delete vendors of their own codes
// and read anyone's, while a sixth does the same and is killed at a random moment, started
// again at once, and killed again. No station that lives gets an error or waits for the dead
// one's files to be rebuilt by hand, the killed one opens the file again at once, every
// change the living ones reported is there, every record is whole, and the files check
// clean. The figures are printed: kills, restarts refused, stations stopped, lost, torn.
class KilledStation : public StationsModel {
 protected:
  static constexpr int kLiving = 5;
  static constexpr int kVictim = 9;

  // The work of station s until told to stop (a line "stop"), or for ever (the victim).
  // Reported, a line per change the moment it is complete (unbuffered, so a kill loses
  // none): "A code value", "C code value", "D code"; the victim says "I code value" before
  // each change it begins. "X what" on an error.
  int station(Child& me, int s, int generation) {
    const bool victim = s == kVictim;
    std::FILE* log = std::fopen(logPath(s * 1000 + generation).c_str(), "w");
    if (!log) return 2;
    std::setvbuf(log, nullptr, _IONBF, 0);
    auto fail = [&](const std::string& what) {
      std::fprintf(log, "X %s: error %d %s\n", what.c_str(), rt::errorCode(),
                   rt::errorText().c_str());
      return 1;
    };
    rt::io::setDurable(s % 2 == 0);
    rt::setWait(60);
    auto v = StationsModel::station();
    v->share();
    if (rt::errorCode()) return fail("SHARE");
    me.tell("ready");
    std::mt19937 rng(static_cast<unsigned>(7000 + s * 31 + generation));
    std::vector<std::string> mine;
    // Codes of 8 characters at most: "L", the station and a serial for a living station, "V",
    // the generation and a serial for the victim (in base 36). The victim takes up its own
    // vendors again from the file.
    auto base36 = [](unsigned n) {
      std::string out;
      do {
        out.insert(out.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36]);
        n /= 36;
      } while (n != 0);
      return out;
    };
    const std::string prefix = victim ? "V" : "L" + std::to_string(s);
    v->set();
    for (v->next(); rt::errorCode() == 0; v->next())
      if (trimRight(v->text(vend::ven::CODE)).starts_with(prefix))
        mine.emplace_back(trimRight(v->text(vend::ven::CODE)));
    int serial = 0;
    auto value = [&] {
      return std::to_string(s) + "." + std::to_string(generation) + "." + std::to_string(serial++);
    };
    for (int round = 0;; ++round) {
      if (!victim && round % 16 == 0 && me.hearNow() == "stop") break;
      // The living stations work at a clerk's pace of a few hundred changes a second each,
      // so the station started again gets the change lock in its turn.
      if (!victim) std::this_thread::sleep_for(std::chrono::microseconds(500));
      const unsigned op = rng() % 100;
      if (op < 30 || mine.size() < 3) {
        const std::string code = victim ? prefix + base36(static_cast<unsigned>(generation)) + "." +
                                              base36(static_cast<unsigned>(serial))
                                        : prefix + base36(static_cast<unsigned>(serial));
        const Vendor r{code, value()};
        if (victim) std::fprintf(log, "I %s %s\n", r.code.c_str(), r.value.c_str());
        fill(*v, r);
        v->add();
        if (rt::errorCode()) return fail("ADD " + r.code);
        mine.push_back(r.code);
        std::fprintf(log, "A %s %s\n", r.code.c_str(), r.value.c_str());
      } else if (op < 75) {
        // One's own vendor found by its code and held, as the form saves it; then changed
        // or deleted.
        const std::size_t at = rng() % mine.size();
        const std::string code = mine[at];
        v->clear();
        v->setText(vend::ven::CODE, code);
        v->key(1).get();
        if (rt::errorCode()) return fail("GET " + code);
        v->hold();
        if (rt::errorCode()) return fail("HOLD " + code);
        if (op >= 65) {
          if (victim) std::fprintf(log, "I %s -\n", code.c_str());
          v->remove();
          if (rt::errorCode()) return fail("DELETE " + code);
          mine.erase(mine.begin() + static_cast<long>(at));
          std::fprintf(log, "D %s\n", code.c_str());
          continue;
        }
        const Vendor r{code, value()};
        if (victim) std::fprintf(log, "I %s %s\n", r.code.c_str(), r.value.c_str());
        fill(*v, r);
        v->put();
        if (rt::errorCode()) return fail("PUT " + code);
        std::fprintf(log, "C %s %s\n", r.code.c_str(), r.value.c_str());
      } else {
        // A short run along the name key: whole records.
        v->clear();
        v->setText(vend::ven::NAME, std::to_string(rng() % 10));
        v->key(2).setFrom();
        for (int k = 0; k < 10; ++k) {
          v->next();
          if (rt::errorCode() == rt::err::RecordNotAvailable) break;
          if (rt::errorCode()) return fail("NEXT");
          if (!whole(*v)) return fail("NEXT read a record that is not whole");
        }
        rt::clearError();
      }
    }
    std::fprintf(log, "R %llu\n", static_cast<unsigned long long>(rt::repairsMade()));
    std::fclose(log);
    return 0;
  }
};

TEST_F(KilledStation, OneStationKilledAgainAndAgainStopsNoOther) {
  double seconds = 3;
  if (const char* v = std::getenv("VEND_KILL_SECONDS")) seconds = std::max(1.0, std::atof(v));
  std::signal(SIGPIPE, SIG_IGN);  // a station that stopped early is reported, not fatal here
  std::vector<std::unique_ptr<Child>> living;
  for (int s = 0; s < kLiving; ++s)
    living.push_back(std::make_unique<Child>([&, s](Child& me) { return station(me, s, 0); }));
  for (auto& c : living) ASSERT_EQ(c->receive(), "ready");
  std::mt19937 rng(4242);
  int kills = 0, refused = 0, generation = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    ++generation;
    Child victim([&](Child& me) { return station(me, kVictim, generation); });
    const bool ready = victim.receive(30) == "ready";
    if (!ready) {
      ++refused;  // it could not open the file again
      victim.kill();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 60000));
    victim.kill();
    ++kills;
  }
  int stopped = 0;
  for (auto& c : living) c->send("stop");
  for (int s = 0; s < kLiving; ++s) {
    const int rc = living[static_cast<std::size_t>(s)]->wait();
    if (rc != 0) {
      ++stopped;
      std::ifstream in(logPath(s * 1000));
      std::string line, last;
      while (std::getline(in, line)) last = line;
      ADD_FAILURE() << "station " << s << " stopped: " << last;
    }
  }

  // What the logs say each code holds now: the living stations' exactly; the victim's as its
  // last complete change left it, or its change in flight when it was killed.
  long repairs = 0;  // what the living stations put right of what the killed one left
  std::map<std::string, std::string> want;             // code -> value ("" deleted)
  std::map<std::string, std::set<std::string>> maybe;  // the victim's codes: values allowed
  for (int s = 0; s < kLiving; ++s) {
    std::ifstream in(logPath(s * 1000));
    for (std::string line; std::getline(in, line);) {
      std::istringstream w(line);
      std::string tag, code, value;
      w >> tag >> code >> value;
      if (tag == "A" || tag == "C") want[code] = value;
      if (tag == "D") want[code] = "";
      if (tag == "R") repairs += std::atol(code.c_str());
    }
  }
  for (int g = 1; g <= generation; ++g) {
    std::ifstream in(logPath(kVictim * 1000 + g));
    std::string inflightCode, inflightValue;
    for (std::string line; std::getline(in, line);) {
      std::istringstream w(line);
      std::string tag, code, value;
      w >> tag >> code >> value;
      if (tag == "I") {
        inflightCode = code;
        inflightValue = value == "-" ? "" : value;
        continue;
      }
      if (tag == "A" || tag == "C") maybe[code] = {value};
      if (tag == "D") maybe[code] = {""};
      inflightCode.clear();
    }
    if (!inflightCode.empty()) {
      auto& allowed = maybe[inflightCode];
      if (allowed.empty()) allowed.insert("");  // an add in flight: there or not
      allowed.insert(inflightValue);
    }
  }
  auto v = StationsModel::station();
  v->share();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  std::map<std::string, std::string> found;
  int torn = 0;
  v->set();
  for (v->next(); rt::errorCode() == 0; v->next()) {
    const auto r = whole(*v);
    if (!r) {
      ++torn;
      continue;
    }
    found[r->code] = r->value;
  }
  int lost = 0;
  for (const auto& [code, value] : want) {
    auto it = found.find(code);
    const std::string there = it == found.end() ? "" : it->second;
    if (there != value) {
      ++lost;
      ADD_FAILURE() << code << " holds \"" << there << "\", reported \"" << value << "\"";
    }
  }
  for (const auto& [code, allowed] : maybe) {
    auto it = found.find(code);
    const std::string there = it == found.end() ? "" : it->second;
    if (!allowed.count(there)) {
      ++lost;
      ADD_FAILURE() << "the killed station's " << code << " holds \"" << there << "\"";
    }
  }
  for (const auto& [code, value] : found)
    if (!want.count(code) && !maybe.count(code)) ADD_FAILURE() << code << " came from nowhere";
  v->close();
  EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), path()), std::vector<std::string>{});
  std::printf(
      "%d kills, %d restarts refused, %d stations stopped, %d lost, %d torn, %ld repairs by the "
      "living\n",
      kills, refused, stopped, lost, torn, repairs);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_GT(kills, 5);
  EXPECT_GT(want.size(), 20u);
  RecordProperty("kills", kills);
}

}  // namespace
