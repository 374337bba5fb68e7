// Who holds a record (SHOW_HOLDER): a station of this program holding a vendor names
// itself in the holders file beside the data file, and a save on another station that
// waits for it says on the message line who holds it and since when; a holder killed in
// the middle of its hold leaves no name; a holder that does not name itself (another program
// of the suite) is said to be not known; and the vendor form's own hold names this station.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data/files.h"
#include "data/holders.h"
#include "frame/globals.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/form_fixture.h"
#include "support/records_child.h"
#include "vendors/vendor_form.h"

namespace {

using recordstest::Child;
using testing_form::FormTest;
using testing_form::today;

class Holders : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    testing_form::writeTerms({{"N3", "NET 30 DAYS", 30}});
    testing_form::writeVendors(
        {{"ACME", "Acme Supply", "N3", 5551234567, today() - 1, "1 Main St"}});
  }
  // A child station that holds ACME (naming itself as `user`, or not at all) until told.
  static std::function<int(Child&)> holding(std::optional<std::string> user) {
    return [user](Child& me) {
      auto f = testing_form::vendorStation();
      if (!testing_form::storedVendor("ACME", *f)) return 2;
      f->hold();
      if (rt::errorCode() != 0) return 3;
      std::unique_ptr<vend::HolderEntry> named;
      if (user)
        named = std::make_unique<vend::HolderEntry>(f->hostPath(), 'R', f->pointer(), *user);
      me.tell("held " + std::to_string(f->pointer()));
      if (me.hear() != "release") return 4;
      named.reset();
      f->release();
      return 0;
    };
  }
  // The vendor form saving a change of ACME, waiting one second for a hold.
  bool saveWithShortWait() {
    openVendors();
    loadVendor("ACME");
    keys("Enter Enter Enter Ctrl-End 'My Address' Enter F10");
    vend::FormDef def = vend::vendorFormDef();
    def.holdWait = 1;
    return runProc(
        [&] {
          vend::ACTION = 2;
          vend::UpdateForm form(std::move(def));
          form.run();
        },
        "");
  }
  bool shown(const std::string& line) const {
    for (const std::string& l : input.messageLines)
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
  std::string lines() const {
    std::string all;
    for (const std::string& l : input.messageLines) all += "[" + l + "]\n";
    return all;
  }
};

TEST_F(Holders, ASaveWaitingForAHeldVendorNamesItsHolder) {
  Child other(holding("Mary Jones"));
  ASSERT_EQ(other.receive().value_or("").rfind("held", 0), 0u);
  EXPECT_FALSE(saveWithShortWait());
  const auto h = vend::holderOf(testing_form::dataPath("VENDORS.DAT"), 'R', 1);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->user, "Mary Jones");
  EXPECT_EQ(h->station, vend::stationName());
  EXPECT_EQ(h->since.size(), 5u);
  EXPECT_TRUE(shown("Held by Mary Jones at " + vend::stationName() + " since " + h->since))
      << lines();
  // The wait ran out: nothing written, the form's own message says so.
  EXPECT_EQ(std::string(rt::text::trim(input.shown().text(2, 24, 30))), "RECORD IS ALREADY HELD");
  other.send("release");
  EXPECT_EQ(other.wait(), 0);
  // Released: no name is left.
  EXPECT_FALSE(vend::holderOf(testing_form::dataPath("VENDORS.DAT"), 'R', 1).has_value());
}

TEST_F(Holders, AHolderKilledInTheMiddleOfItsHoldLeavesNoName) {
  Child other(holding("Mary Jones"));
  ASSERT_TRUE(other.receive().has_value());
  const std::string path = testing_form::dataPath("VENDORS.DAT");
  ASSERT_TRUE(vend::holderOf(path, 'R', 1).has_value());
  other.kill();
  // Its line is still in the file, but no station stands behind it.
  std::ifstream in(vend::holdersPath(path));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Mary Jones"), std::string::npos);
  EXPECT_FALSE(vend::holderOf(path, 'R', 1).has_value());
  // A save goes through at once, and names no one.
  EXPECT_TRUE(saveWithShortWait());
  EXPECT_FALSE(shown("Held by")) << lines();
}

TEST_F(Holders, AHolderThatNamesNoOneIsNotKnown) {
  Child other(holding(std::nullopt));
  ASSERT_TRUE(other.receive().has_value());
  EXPECT_FALSE(saveWithShortWait());
  EXPECT_TRUE(shown("Held by another station (who is not known)")) << lines();
  other.send("release");
  EXPECT_EQ(other.wait(), 0);
}

TEST_F(Holders, WithTheSettingOffTheWaitNamesNoOne) {
  Child other(holding("Mary Jones"));
  ASSERT_TRUE(other.receive().has_value());
  setenv("VEND_SHOW_HOLDER", "0", 1);
  EXPECT_FALSE(saveWithShortWait());
  unsetenv("VEND_SHOW_HOLDER");
  EXPECT_FALSE(shown("Held by")) << lines();
  other.send("release");
  EXPECT_EQ(other.wait(), 0);
}

TEST_F(Holders, TheFormsOwnHoldNamesThisStationWhileItLasts) {
  // A delete that asks before it writes holds the vendor while the question waits.
  openVendors();
  loadVendor("ACME");
  vend::FormDef def = vend::vendorFormDef();
  def.deleteQuestion = "Sure?";
  const std::string path = testing_form::dataPath("VENDORS.DAT");
  std::optional<vend::Holder> during;
  keys("Enter");
  then([&] { during = vend::holderOf(path, 'R', 1); });
  keys("Enter");
  ASSERT_TRUE(runProc(
      [&] {
        vend::ACTION = 3;
        vend::UpdateForm form(std::move(def));
        form.run();
      },
      ""))
      << screenDump();
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(during->station, vend::stationName());
  EXPECT_EQ(during->user, "");  // the logon is off
  EXPECT_FALSE(vend::holderOf(path, 'R', 1).has_value());
  EXPECT_EQ(testing_form::vendorCodes(), std::vector<std::string>{});
}

TEST_F(Holders, AFileLockedElsewhereIsSeenAndItsLockerNamed) {
  const std::string path = testing_form::dataPath("VENDORS.DAT");
  EXPECT_FALSE(vend::fileLockedElsewhere(path));
  auto other = testing_form::vendorStation();
  other->lock();
  ASSERT_EQ(rt::errorCode(), 0);
  {
    vend::HolderEntry named(path, 'F', 0, "Mary Jones");
    EXPECT_TRUE(vend::fileLockedElsewhere(path));
    const auto h = vend::holderOf(path, 'F');
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(vend::holderMessage(h, 'F'),
              "Locked by Mary Jones at " + vend::stationName() + " since " + h->since);
    EXPECT_FALSE(vend::holderOf(path, 'R', 0).has_value());
  }
  other->unlock();
  EXPECT_FALSE(vend::fileLockedElsewhere(path));
  EXPECT_FALSE(vend::holderOf(path, 'F').has_value());
}

TEST(HolderMessage, NamesTheUserOrTheStationOrNoOne) {
  EXPECT_EQ(vend::holderMessage(vend::Holder{'R', 4, "10:42", "Mary Jones", "station2"}),
            "Held by Mary Jones at station2 since 10:42");
  EXPECT_EQ(vend::holderMessage(vend::Holder{'R', 4, "09:05", "", "station2 pts/3"}),
            "Held at station2 pts/3 since 09:05");
  EXPECT_EQ(vend::holderMessage(std::nullopt, 'F'), "Locked by another station (who is not known)");
}

}  // namespace
