// A station killed at random moments while it changes the file: every change it reported
// complete is there afterwards, the one in flight is there or not, and the files open and
// check clean, after at most a rebuild of the keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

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

// Sixty times over, a child process changes one vendor file at random and is killed after a random
// delay, and the parent then compares the file with its own model. The child announces a change,
// makes it, and reports it done. The parent replays those lines into a map from record number to
// vendor, keeping the last announcement that has no completion. It then opens the file, reads it
// in full and allows a difference only where that announcement explains it. What was read becomes
// the model for the next round, so damage cannot hide behind a fresh file.
const char* const kNames[] = {"Alpha", "alpha", "Beta", "", "Gamma Supply", "Delta"};

// The name is an index into kNames, since reports are split at spaces and "Gamma Supply" or the
// empty name would not survive that. Comparing indexes also tells "Alpha" from "alpha".
struct Vendor {
  std::string code;
  int name = 0;
  bool operator==(const Vendor&) const = default;
};
using Live = std::map<std::uint32_t, Vendor>;

class Crash : public recordstest::VendorFileTest {
 protected:
  static void fill(rt::RecordFile& v, const Vendor& r) {
    v.clear();
    v.setText(vend::ven::CODE, r.code);
    v.setText(vend::ven::NAME, kNames[r.name]);
    v.setText(vend::ven::ADDRESS, r.code + " Road");
  }

  // The writer: reports each change before it starts ("B ...") and once it is complete.
  // Odd rounds write with durable changes (synced, with the journal naming unsynced keys),
  // even rounds without.
  int writer(Child& me, int round, unsigned seed) {
    rt::io::setDurable(round % 2 == 1);
    rt::setSortBudget(4096);  // a long batch's key entries go out in sorted runs
    auto v = station();
    v->share();
    if (rt::errorCode()) return 10 + rt::errorCode() % 100;
    std::vector<std::int32_t> live;
    v->set();
    for (v->next(); rt::errorCode() == 0; v->next()) live.push_back(v->pointer());
    // Sent only after the open and the first scan, so the parent's delay starts when the changes
    // do.
    me.tell("R");
    std::mt19937 rng(seed);
    int serial = 0;
    // The round in the code keeps new codes clear of those left by earlier rounds: the third in
    // round 7 is "R7-2".
    auto fresh = [&]() { return "R" + std::to_string(round) + "-" + std::to_string(serial++); };
    for (int i = 0; i < 3000; ++i) {
      const unsigned op = rng() % 100;
      // With fewer than five live records an add is forced, whatever was drawn, so the modulo by
      // live.size() in the other branches never divides by zero.
      if (op < 45 || live.size() < 5) {
        Vendor r{fresh(), static_cast<int>(rng() % std::size(kNames))};
        // The record number is not known before the add, so the announcement carries the contents
        // and the "A" line brings the number.
        me.tell("B A " + r.code + " " + std::to_string(r.name));
        fill(*v, r);
        v->add();
        if (rt::errorCode()) return 20 + rt::errorCode() % 100;
        live.push_back(v->pointer());
        me.tell("A " + std::to_string(v->pointer()));
      } else if (op < 70) {
        const std::size_t at = rng() % live.size();
        v->get(live[at]);
        if (rt::errorCode()) return 30;
        // About half the changes keep the record's code, so both a changed and an unchanged code
        // are put.
        Vendor r{rng() % 2 ? fresh() : std::string(trimRight(v->text(vend::ven::CODE))),
                 static_cast<int>(rng() % std::size(kNames))};
        me.tell("B P " + std::to_string(live[at]) + " " + r.code + " " + std::to_string(r.name));
        fill(*v, r);
        v->put();
        if (rt::errorCode()) return 40 + rt::errorCode() % 100;
        me.tell("P");
      } else if (op < 93) {
        const std::size_t at = rng() % live.size();
        v->get(live[at]);
        if (rt::errorCode()) return 50;
        me.tell("B D " + std::to_string(live[at]));
        v->remove();
        if (rt::errorCode()) return 60 + rt::errorCode() % 100;
        live.erase(live.begin() + static_cast<long>(at));
        me.tell("D");
      } else {
        me.tell("B S");
        v->stream();
        // Adds in a batch count as complete only after the flush, so their lines are held back
        // until it has succeeded.
        std::vector<std::string> done;
        const int adds = rng() % 2 ? 4 : 100;
        for (int k = 0; k < adds; ++k) {
          Vendor r{fresh(), static_cast<int>(rng() % std::size(kNames))};
          fill(*v, r);
          v->add();
          if (rt::errorCode()) return 70 + rt::errorCode() % 100;
          live.push_back(v->pointer());
          done.push_back("S " + std::to_string(v->pointer()) + " " + r.code + " " +
                         std::to_string(r.name));
        }
        v->flush();
        if (rt::errorCode()) return 80 + rt::errorCode() % 100;
        for (const auto& line : done) me.tell(line);
        me.tell("E");
      }
    }
    return 0;
  }
};

TEST_F(Crash, EveryReportedChangeSurvivesAKill) {
  Live model;
  std::mt19937 rng(99);
  int rebuilds = 0, completed = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The seed comes from a fixed generator, so each round's sequence of choices can be repeated;
    // where the kill lands depends on timing.
    const unsigned seed = static_cast<unsigned>(rng());
    Child child([&](Child& me) { return writer(me, round, seed); });
    ASSERT_EQ(child.receive(), "R") << "the writer could not open the file";
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (round % 2 ? 60000 : 25000)));
    child.kill();

    // What the writer said, in order; the change it had begun and not finished.
    std::string inflight;
    std::vector<std::string> batch;
    // The child is already dead, so this takes what it had sent without waiting for more.
    while (auto line = child.receive(0)) {
      std::istringstream in(*line);
      std::string tag;
      in >> tag;
      if (tag == "B") {
        inflight = *line;
        batch.clear();
        continue;
      }
      std::istringstream begun(inflight);
      std::string b, op;
      begun >> b >> op;
      if (tag == "A") {
        Vendor r;
        begun >> r.code >> r.name;
        std::uint32_t n = 0;
        in >> n;
        model[n] = r;
      } else if (tag == "P") {
        std::uint32_t n = 0;
        Vendor r;
        begun >> n >> r.code >> r.name;
        model[n] = r;
      } else if (tag == "D") {
        std::uint32_t n = 0;
        begun >> n;
        model.erase(n);
      } else if (tag == "S") {
        batch.push_back(*line);  // complete, but the batch's lines may be cut short
        std::uint32_t n = 0;
        Vendor r;
        in >> n >> r.code >> r.name;
        model[n] = r;
        // Skips the clearing below: until "E" arrives the batch stays in flight, because a kill
        // between the "S" lines leaves flushed records unreported. A whole batch therefore counts
        // once in completed.
        continue;
      } else if (tag == "E") {
        batch.clear();
      }
      ++completed;
      inflight.clear();
    }

    // The files open at once: what the kill left is put right by the open itself.
    auto v = station();
    // Read before the open, so that a rise in the count shows that this open made a repair.
    const auto repairs = rt::repairsMade();
    v->share();
    if (rt::repairsMade() != repairs) ++rebuilds;
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    Live live;
    v->set();
    for (v->next(); rt::errorCode() == 0; v->next()) {
      // A name that matches no entry stays -1, which no reported vendor has, so a garbled name
      // fails the comparison.
      Vendor r{std::string(trimRight(v->text(vend::ven::CODE))), -1};
      for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i)
        if (trimRight(v->text(vend::ven::NAME)) == kNames[i]) r.name = i;
      live[static_cast<std::uint32_t>(v->pointer())] = r;
    }
    EXPECT_EQ(v->records(), static_cast<std::int32_t>(live.size()));
    v->close();
    EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), dir.file("VENDORS.DAT")),
              std::vector<std::string>{});
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".DAT.$"), std::string::npos)
          << e.path() << ": the runs of the killed writer's batch are left";

    // Every completed change is there; the one in flight went either way.
    std::istringstream begun(inflight);
    std::string b, op;
    begun >> b >> op;
    // Stays 0 when nothing, an add or a batch was in flight. Record numbers start at 1, so 0
    // exempts no record from the exact comparison.
    std::uint32_t touched = 0;
    Vendor after;
    if (op == "P" || op == "D") begun >> touched;
    if (op == "P" || op == "A") begun >> after.code >> after.name;
    for (const auto& [n, r] : model) {
      // A record being changed or deleted at the kill may differ from the model, so it is left to
      // the checks that follow.
      if (n == touched) continue;
      auto it = live.find(n);
      ASSERT_NE(it, live.end()) << "record " << n << " (" << r.code << ") lost";
      EXPECT_EQ(it->second, r) << "record " << n;
    }
    for (const auto& [n, r] : live) {
      if (model.count(n)) {
        if (n == touched && op == "P") {
          EXPECT_TRUE(r == model[n] || r == after) << n;
        }
        continue;
      }
      // A record unknown to the model must be the announced add with exactly its contents, or come
      // from an unfinished batch, whose announcement names no codes.
      const bool inFlight = (op == "A" && r == after) || op == "S";
      EXPECT_TRUE(inFlight) << "record " << n << " (" << r.code << ") appeared from nowhere";
      // Even then the code must be from this round. The dash in the prefix keeps round 1 from
      // accepting "R12-0".
      EXPECT_EQ(r.code.rfind("R" + std::to_string(round) + "-", 0), 0u) << n;
    }
    // A delete cut short may leave the record, but only with its old contents.
    if (op == "D" && live.count(touched)) {
      EXPECT_EQ(live[touched], model[touched]);
    }
    // Stops at the first bad round, since adopting its file as the model would carry the damage
    // into later rounds.
    if (HasFailure()) return;
    model = live;  // the next round starts from what is there
  }
  // Guards against a run that proves nothing because the kills came before much work was done.
  EXPECT_GT(completed, 100);
  EXPECT_GT(rebuilds, 0) << "no kill landed in the middle of a change";
  RecordProperty("rebuilds", rebuilds);
}

}  // namespace
