// Test fixture for the main menu: the frame's fixture with the main menu running its real
// items, put back before and after each test.
#pragma once

#include "app/vend/apmenu.h"
#include "support/frame_fixture.h"

namespace testing_frame {

class MainMenuTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    vend::restoreMainMenuItems();
  }
  void TearDown() override {
    vend::restoreMainMenuItems();
    FrameTest::TearDown();
  }
};

}  // namespace testing_frame
