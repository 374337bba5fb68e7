// Tests on a simulated file share (tools/sharesim): a fresh share mounted for each test,
// unmounted after it (also when it failed); a test that needs the share skips, saying why,
// where FUSE cannot mount. share.counts() are the requests the stations made, by kind.
//
// ShareTest is a test on a share; OnShare<Fixture> runs another fixture's tests with the
// share as the drive root and the current directory (the data folder of every station).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/base/dospath.h"
#include "share.h"

namespace sharetest {

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!share.mount(delayMs(), &why)) GTEST_SKIP() << "no simulated share: " << why;
  }
  void TearDown() override { share.unmount(); }
  // The time the share takes to answer each request.
  virtual double delayMs() const { return 0; }

  sharesim::Share share;
};

template <class Fixture>
class OnShare : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    std::string why;
    if (!share.mount(delayMs(), &why)) GTEST_SKIP() << "no simulated share: " << why;
    before_ = std::filesystem::current_path();
    rt::setDriveRoot(share.path());
    std::filesystem::current_path(share.path());
  }
  void TearDown() override {
    share.clear();
    Fixture::TearDown();
    // Out of the share before it goes, whatever the fixture did.
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string();
    if (share.mounted() && here.rfind(share.path(), 0) == 0) {
      std::filesystem::current_path(before_, ec);
      rt::setDriveRoot("");
    }
    share.unmount();
  }
  virtual double delayMs() const { return 0; }

  sharesim::Share share;

 private:
  std::filesystem::path before_;
};

}  // namespace sharetest
