// The vendor table's requests to the file system, counted as a network share answers them one
// by one: a key on a table whose file no station changed costs one proof of what memory
// holds (the change lock, the header, the unlock), and a change another station made shows
// at the next key, for the cost of what it changed and what the screen needs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/screen/ui.h"
#include "support/browse_fixture.h"
#include "support/counting_io.h"
#include "vendors/vendor_table.h"

namespace {

using testing_browse::BrowseTest;
using testing_files::CountingIo;

class BrowseRequests : public BrowseTest {
 protected:
  // Runs the table on the script with requests counted; the idle procedure notes the count
  // each time the table waits through a "wait:1100" step (after running what `atWait` holds
  // for that wait, another station's work, whose requests are not the table's). The first
  // note is the opening's cost, each later one the cost of the keys before it.
  std::vector<CountingIo::Counts> costs(const std::string& script,
                                        std::map<std::size_t, std::function<void()>> atWait = {}) {
    CountingIo io;
    std::vector<CountingIo::Counts> notes;
    CountingIo::Counts aside{};  // the other station's requests
    ui().setIdle(
        [&] {
          const CountingIo::Counts before = io.counts();
          if (auto it = atWait.find(notes.size()); it != atWait.end()) it->second();
          aside = aside + (io.counts() - before);
          notes.push_back(io.counts() - aside);
        },
        std::chrono::milliseconds(1000));
    run(script);
    closeFiles();
    ui().setIdle(nullptr, std::chrono::milliseconds(1000));
    std::vector<CountingIo::Counts> out;
    CountingIo::Counts prev{};
    for (const auto& n : notes) {
      out.push_back(n - prev);
      prev = n;
    }
    return out;
  }
};

TEST_F(BrowseRequests, AKeyOnAFileNobodyChangedCostsTheLockTheHeaderAndTheUnlock) {
  testing_browse::writeNumbered(3000);
  const std::vector<std::string> keys = {"open",      "Down",      "Down",      "Up",
                                         "PgDn",      "PgUp",      "Ctrl-PgDn", "Ctrl-PgUp",
                                         "Ctrl-PgDn", "Ctrl-PgUp", "Down"};
  std::string script = "wait:1100";
  for (std::size_t i = 1; i < keys.size(); ++i) script += " " + keys[i] + " wait:1100";
  const auto cost = costs(script);
  ASSERT_GE(cost.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    std::printf("%-10s %s\n", keys[i].c_str(), cost[i].text().c_str());
  // Whatever the screen shows after these keys was read before: each costs one proof.
  for (std::size_t i : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 10u}) {
    EXPECT_EQ(cost[i].total(), 3u) << keys[i] << ": " << cost[i].text();
    EXPECT_EQ(cost[i].locks, 2u) << keys[i];
    EXPECT_EQ(cost[i].reads, 1u) << keys[i];
  }
  EXPECT_EQ(code(1), "V0000000");
  EXPECT_EQ(bar(), 2);
}

TEST_F(BrowseRequests, AChangeOnAnotherStationShowsAtTheNextKey) {
  testing_browse::writeNumbered(3000);
  auto other = testing_browse::station();
  const auto cost = costs("wait:1100 Down wait:1100 Down wait:1100",
                          {{1, [&] {
                              // While the bar is on the second row: the third vendor renamed.
                              other->clear();
                              other->setText(vend::ven::CODE, "V0000002");
                              other->key("VEN:VEND_KEY").get();
                              ASSERT_EQ(rt::errorCode(), 0);
                              other->setText(vend::ven::NAME, "Renamed Elsewhere");
                              other->put();
                              ASSERT_EQ(rt::errorCode(), 0);
                            }}});
  ASSERT_GE(cost.size(), 3u);
  EXPECT_EQ(bar(), 3);
  EXPECT_EQ(shown().text(9, 30, 17), "Renamed Elsewhere");
  std::printf("after the change: %s\n", cost[2].text().c_str());
  // The proof, the slot that changed and the key nodes the page and the bar need: not the
  // page over again.
  EXPECT_LE(cost[2].locks, 4u);
  EXPECT_LE(cost[2].reads, 8u);
}

}  // namespace
