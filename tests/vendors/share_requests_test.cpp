// The vendor table on a simulated file share, counted in the requests the share answers: a
// table key on a file nobody changed costs one proof of what the station holds (the change
// lock, the header, the unlock), and a change on another station shows at the next key.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/screen/ui.h"
#include "support/browse_fixture.h"
#include "support/share_fixture.h"
#include "vendors/vendor_form.h"
#include "vendors/vendor_table.h"

namespace {

using sharesim::Kind;

sharesim::Counts plus(sharesim::Counts a, const sharesim::Counts& b) {
  for (std::size_t k = 0; k < a.n.size(); ++k) a.n[k] += b.n[k];
  return a;
}

class ShareRequests : public sharetest::OnShare<testing_browse::BrowseTest> {
 protected:
  // Runs the table on the script; the idle procedure notes the share's count each time the
  // table waits through a "wait:1100" step, after running what `atWait` holds for that wait
  // (another station's work, whose requests are not the table's). The first note is the
  // opening's cost, each later one the cost of the keys before it.
  std::vector<sharesim::Counts> costs(const std::string& script,
                                      std::map<std::size_t, std::function<void()>> atWait = {}) {
    std::vector<sharesim::Counts> notes;
    sharesim::Counts aside{};
    const sharesim::Counts start = share.counts();
    ui().setIdle(
        [&] {
          const sharesim::Counts before = share.counts();
          if (auto it = atWait.find(notes.size()); it != atWait.end()) it->second();
          const sharesim::Counts after = share.counts();
          aside = plus(aside, after - before);
          notes.push_back(after - start - aside);
        },
        std::chrono::milliseconds(1000));
    run(script);
    ui().setIdle(nullptr, std::chrono::milliseconds(1000));
    std::vector<sharesim::Counts> out;
    sharesim::Counts prev{};
    for (const auto& n : notes) {
      out.push_back(n - prev);
      prev = n;
    }
    return out;
  }
};

TEST_F(ShareRequests, ATableKeyOnAFileNobodyChangedCostsThreeRequests) {
  testing_browse::writeNumbered(3000);
  const std::vector<std::string> keys = {"open", "Down",      "Down",      "Up",       "PgDn",
                                         "PgUp", "Ctrl-PgDn", "Ctrl-PgUp", "Ctrl-PgDn"};
  std::string script = "wait:1100";
  for (std::size_t i = 1; i < keys.size(); ++i) script += " " + keys[i] + " wait:1100";
  const auto cost = costs(script);
  ASSERT_GE(cost.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    std::printf("%-10s %s\n", keys[i].c_str(), cost[i].text().c_str());
  // What the screen shows after these keys was read before.
  for (std::size_t i : {1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
    EXPECT_EQ(cost[i].total(), 3) << keys[i] << ": " << cost[i].text();
    EXPECT_EQ(cost[i][Kind::Lock], 2) << keys[i];
    EXPECT_EQ(cost[i][Kind::Read], 1) << keys[i];
  }
}

TEST_F(ShareRequests, AChangeOnAnotherStationShowsAtTheNextKey) {
  testing_browse::writeNumbered(3000);
  std::unique_ptr<rt::RecordFile> other;
  const auto cost = costs("wait:1100 Down wait:1100 Down wait:1100",
                          {{1, [&] {
                              // While the bar is on the second row: the third vendor renamed.
                              other = testing_browse::station();
                              other->clear();
                              other->setText(vend::ven::CODE, testing_browse::codeOf(2));
                              other->key("VEN:VEND_KEY").get();
                              ASSERT_EQ(rt::errorCode(), 0);
                              other->setText(vend::ven::NAME, "Renamed Elsewhere");
                              other->put();
                              ASSERT_EQ(rt::errorCode(), 0);
                            }}});
  ASSERT_GE(cost.size(), 3u);
  EXPECT_EQ(bar(), 3);
  EXPECT_EQ(shown().text(9, 30, 17), "Renamed Elsewhere") << screenDump();
  std::printf("the key after the change: %s\n", cost[2].text().c_str());
  // The header, the journal's head and the changed slot: not the page over again.
  EXPECT_LE(cost[2][Kind::Read], 6) << cost[2].text();
  EXPECT_LE(cost[2].total(), 12) << cost[2].text();
}

}  // namespace

// The vendor form on the highlighted vendor, opened (Enter) and left (Esc) three times from
// one table, every request of each counted: the first opens the terms file the form checks
// its terms code against, which the table keeps open for the later ones, so these cost the
// vendor's read and the table's proof on return, each one change lock and its header.
TEST_F(ShareRequests, OpeningTheVendorFormCostsAtMostNRequests) {
  testing_browse::writeNumbered(3000);
  {
    rt::RecordFile terms(vend::files::netcode());
    terms.create();
    ASSERT_EQ(rt::errorCode(), 0);
    terms.clear();
    terms.setText(vend::net::CODE, "N3");
    terms.setText(vend::net::TERMS, "Net 30 days");
    terms.setNumber(vend::net::DAYS, 30);
    terms.add();
    ASSERT_EQ(rt::errorCode(), 0);
    terms.close();
  }
  vend::vendorForm() = vend::VENDOR_UPD;
  const auto cost = costs(
      "wait:1100 Enter wait:1100 Esc wait:1100 Enter wait:1100 Esc wait:1100 Enter wait:1100 "
      "Esc wait:1100");
  ASSERT_GE(cost.size(), 7u);
  for (std::size_t i = 1; i < 7; ++i)
    std::printf("%s %s\n", i % 2 ? "Enter" : "Esc  ", cost[i].text().c_str());
  // The first: the terms file opened (its path looked up, its folder listed once).
  EXPECT_LE((plus(cost[1], cost[2])).total(), 32) << cost[1].text() << " / " << cost[2].text();
  for (std::size_t i : {3u, 5u}) {
    const sharesim::Counts both = plus(cost[i], cost[i + 1]);
    EXPECT_EQ(both.total(), 6) << cost[i].text() << " / " << cost[i + 1].text();
    EXPECT_EQ(both[Kind::Lock], 4) << both.text();
    EXPECT_EQ(both[Kind::Read], 2) << both.text();
  }
}
