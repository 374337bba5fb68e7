// The DOS routines: the command tail, the program end, clearing the error and key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "runtime/base/program.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

namespace {

// The tail leaves out the program's name and puts one blank before each argument. That blank
// counts: 127 characters make 128 and fit, while 129 make 130 and give an empty tail.
TEST(CommandLine, TheTailAsTheProgramWasStartedWith) {
  // The cases keep pointers into these strings, so the strings must outlive them.
  const std::string long129(129, 'x');
  const std::string long127(127, 'x');
  struct Case {
    std::vector<const char*> argv;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {{"vend"}, ""},
      {{"vend", "#P12345678"}, " #P12345678"},
      {{"vend", "a", "b c"}, " a b c"},
      {{"vend", "x", "   "}, " x"},                // trailing blanks removed
      {{"vend", long127.c_str()}, " " + long127},  // 128 characters in all
      {{"vend", long129.c_str()}, ""},             // longer than 128: empty
  };
  for (const auto& c : cases) {
    vend::setCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(vend::COMMAND_LINE(), c.tail) << c.argv.size();
  }
  // Leaves no arguments of the last case behind for later tests.
  vend::setCommandLine(0, nullptr);
}

TEST(Godos, RunsTheEndHandlersInReverseAndEndsWithTheCode) {
  std::vector<int> ran;
  // The handlers refer to the local `ran`, so they must have run and been dropped before this test
  // returns.
  rt::atProgramEnd([&] { ran.push_back(1); });
  rt::atProgramEnd([&] { ran.push_back(2); });
  // The hook throws in place of ending the process, which lets the test go on after GODOS and read
  // the code.
  rt::setEndHook([](int code) { throw rt::ProgramEnded{code}; });
  try {
    vend::GODOS(1);
    FAIL() << "GODOS returned";
  } catch (const rt::ProgramEnded& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
  // The handlers ran once: a second end runs none.
  ran.clear();
  EXPECT_THROW(vend::GODOS(0), rt::ProgramEnded);
  EXPECT_TRUE(ran.empty());
  rt::setEndHook(nullptr);
}

// Both values are set first, so the zeros afterwards come from the clearing and not from a fresh
// start.
TEST(Clearing, ClrerrAndClrkcdLeaveNoTrace) {
  rt::setError(35);
  vend::CLRERR();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(rt::errorText(), "");
  rt::ui().setKeyCode(rt::key::F10);
  vend::CLRKCD();
  EXPECT_EQ(rt::ui().keyCode(), 0);
}

}  // namespace
