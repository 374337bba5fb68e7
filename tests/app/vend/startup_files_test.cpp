// The main program's start-up file procedure G_OPENFILES: every data file opened (created
// when missing) and closed again.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/vend/vend.h"
#include "data/files.h"
#include "frame/globals.h"
#include "runtime/files/errors.h"
#include "support/open_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_open::OpenFileTest;

TEST_F(OpenFileTest, TheStartUpCheckOpensEveryDataFileAndClosesItAgain) {
  vend::StartupFiles hooks = vend::startupFiles();
  int tagChecks = 0;
  hooks.checkTagFile = [&] { ++tagChecks; };
  vend::STARTUP = 0;
  EXPECT_EQ(endsWith([&] { vend::G_OPENFILES(hooks); }), std::nullopt);
  for (const char* f : {"VENDORS.DAT", "NETCODE.DAT", "PRODUCTS.DAT"})
    EXPECT_TRUE(fs::exists(data(f))) << f;
  EXPECT_TRUE(fs::exists(dir / "PRNCTL_.DAT"));
  for (rt::RecordFile* f : {&vend::VENDORS, &vend::NETCODE, &vend::PRODUCTS, &vend::PRNCTL_})
    EXPECT_FALSE(f->isOpen()) << f->name();
  EXPECT_EQ(tagChecks, 1);
  EXPECT_EQ(rt::waitSeconds(), 0);  // the default retry wait is back
}

}  // namespace
