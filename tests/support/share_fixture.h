// Tests on a simulated file share (tools/sharesim): a fresh share mounted for each test,
// unmounted after it (also when it failed); a test that needs the share skips, saying why,
// where FUSE cannot mount. share.counts() are the requests the stations made, by kind.
#pragma once
#include <gtest/gtest.h>

#include <string>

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

}  // namespace sharetest
