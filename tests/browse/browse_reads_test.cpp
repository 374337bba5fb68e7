// The vendor table's reads do not grow with the file: opening it, typing an 8-character
// locator in one burst, Ctrl-PgDn and PgUp read as many records on a file of 200,000
// vendors as on one of 10,000, and the key nodes they read stay few. A burst of typing
// costs one search, where the same keys typed one at a time cost one search each; what was
// read already is not read again.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/screen/ui.h"
#include "support/browse_fixture.h"
#include "vendors/vendor_table.h"

namespace {

using testing_browse::BrowseTest;

struct Reads {
  std::uint64_t slots = 0, nodes = 0;
};

class BrowseReads : public BrowseTest {
 protected:
  // Runs the table on the script; the idle procedure notes the reads each time the table
  // waits through a "wait:1100" step. The first note is the opening's cost, each later one
  // the cost of the keys before it.
  std::vector<Reads> costs(const std::string& script) {
    // Each run opens the file afresh, with nothing of it in memory yet (a run whose keys ran
    // out left the table and its file open).
    closeFiles();
    std::vector<Reads> notes;
    const std::uint64_t slotsBefore = vend::VENDORS.slotReads();
    ui().setIdle(
        [&] {
          notes.push_back(
              Reads{vend::VENDORS.slotReads() - slotsBefore, vend::VENDORS.nodeReads()});
        },
        std::chrono::milliseconds(1000));
    run(script);
    ui().setIdle(nullptr, std::chrono::milliseconds(1000));
    std::vector<Reads> out;
    Reads prev{};
    for (const Reads& n : notes) {
      out.push_back(Reads{n.slots - prev.slots, n.nodes - prev.nodes});
      prev = n;
    }
    return out;
  }
};

constexpr const char* kScript =
    "wait:1100 'V0005000' wait:1100 Ctrl-PgDn wait:1100 PgUp wait:1100 Down wait:1100";

TEST_F(BrowseReads, OpeningLocatingAndPagingReadAsMuchOnASmallFileAsOnALargeOne) {
  std::map<int, std::vector<Reads>> bySize;
  for (int size : {10000, 200000}) {
    testing_browse::writeNumbered(size);
    bySize[size] = costs(kScript);
    ASSERT_EQ(bySize[size].size(), 5u) << size;
    std::filesystem::remove(testing_browse::vendorsPath());
  }
  const char* what[] = {"opening", "typing 8 characters", "Ctrl-PgDn", "PgUp", "Down"};
  for (std::size_t i = 0; i < 5; ++i) {
    const Reads small = bySize[10000][i], large = bySize[200000][i];
    EXPECT_EQ(small.slots, large.slots) << what[i];
    EXPECT_LE(large.slots, 64u) << what[i];
    EXPECT_LE(large.nodes, 24u) << what[i];
    std::printf(
        "%-20s slots %3llu / %3llu  nodes %3llu / %3llu\n", what[i],
        static_cast<unsigned long long>(small.slots), static_cast<unsigned long long>(large.slots),
        static_cast<unsigned long long>(small.nodes), static_cast<unsigned long long>(large.nodes));
  }
}

}  // namespace

namespace {

TEST_F(BrowseReads, ABurstOfTypingCostsOneSearchForTheFinalText) {
  testing_browse::writeNumbered(2000);
  const auto burst = costs("wait:1100 'V0001500' wait:1100");
  const auto one = costs("wait:1100 'V' wait:1100");
  const auto slow = costs(
      "wait:1100 'V' wait:10 '0' wait:10 '0' wait:10 '0' wait:10 '1' wait:10 '5' wait:10 '0' "
      "wait:10 '0' wait:1100");
  ASSERT_EQ(burst.size(), 2u);
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(slow.size(), 2u);
  std::printf("burst %llu  one key %llu  one at a time %llu\n",
              static_cast<unsigned long long>(burst[1].slots),
              static_cast<unsigned long long>(one[1].slots),
              static_cast<unsigned long long>(slow[1].slots));
  // A search whose page was read already (the first page, for "V") reads nothing again;
  // typed one at a time, each character is a search, and each that lands on a page not read
  // yet reads it (here the pages of V0001000 and V0001500), where the burst reads only the
  // page of the final text.
  EXPECT_EQ(one[1].slots, 0u);
  EXPECT_GT(burst[1].slots, 0u);
  EXPECT_GE(slow[1].slots, 2 * burst[1].slots);
  // Both ways end on the same page.
  EXPECT_EQ(code(4), "V0001500");
  EXPECT_EQ(bar(), 4);
}

}  // namespace
