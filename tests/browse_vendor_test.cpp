// The vendor table on small files: its screen, the list with its arrows and blank rows,
// moving, scrolling and paging, the locator, add, copy, multiple add, change, delete,
// select mode, and records changed by another station while the table is open.
#include <gtest/gtest.h>

#include "browse/vendor_table.h"
#include "data/files.h"
#include "frame/globals.h"
#include "runtime/errors.h"
#include "support/browse_fixture.h"

namespace {

using testing_browse::BrowseTest;
using testing_browse::codeOf;
using testing_browse::Vendor;

// The four strings are the four cells where the arrows show, as indicators() gives them: two for
// up, then two for down. In the PC character set 0x18 and 0x19 are the up and down arrows and 0xB3
// is the plain vertical border, so a direction with no more records shows border instead of an
// arrow.
const std::string kUp = "\x18\x18\xB3\xB3";
const std::string kDown = "\xB3\xB3\x19\x19";
const std::string kBoth = "\x18\x18\x19\x19";
const std::string kNone = "\xB3\xB3\xB3\xB3";

std::vector<std::string> expectCodes(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < 13; ++i) out.push_back(i < count ? codeOf(first + i) : "");
  return out;
}

TEST_F(BrowseTest, OneVendorShowsOneRowNoArrowsAndTheBarStays) {
  testing_browse::writeNumbered(1);
  EXPECT_FALSE(run("Down Down Up"));
  EXPECT_EQ(codes(), expectCodes(0, 1)) << screenDump();
  EXPECT_EQ(indicators(), kNone);
  EXPECT_EQ(bar(), 1);
}

}  // namespace
