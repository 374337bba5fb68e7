// The terminal writer's output for small changes, and the terminal backend on a
// pseudo-terminal: raw mode, keys through the decoder, the small-terminal notice, and the
// terminal put back on destruction and on a fatal signal.
#include "runtime/screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace rt;

TEST(Sgr, PcColoursOnSixteenColours) {
  struct Case {
    std::uint8_t attr;
    bool blinkAsBright;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, false, "\x1b[0;37;40m"},    // light grey on black
      {0x1F, false, "\x1b[0;97;44m"},    // bright white on blue: PC blue 1 is ANSI 4
      {0x70, false, "\x1b[0;30;47m"},    // black on light grey
      {0x4E, false, "\x1b[0;93;41m"},    // yellow on red: PC red 4 is ANSI 1
      {0x01, false, "\x1b[0;34;40m"},    // blue
      {0x02, false, "\x1b[0;32;40m"},    // green stays green
      {0x03, false, "\x1b[0;36;40m"},    // cyan
      {0x05, false, "\x1b[0;35;40m"},    // magenta
      {0x06, false, "\x1b[0;33;40m"},    // brown
      {0x0C, false, "\x1b[0;91;40m"},    // light red
      {0x09, false, "\x1b[0;94;40m"},    // light blue
      {0x60, false, "\x1b[0;30;43m"},    // brown background
      {0x8E, false, "\x1b[0;93;40;5m"},  // blinking yellow
      {0x8E, true, "\x1b[0;93;100m"},    // ... or on a bright black background
      {0x9F, true, "\x1b[0;97;104m"},   {0xCF, true, "\x1b[0;97;101m"},
  };
  for (const auto& c : cases) EXPECT_EQ(sgrFor(c.attr, c.blinkAsBright), c.sgr) << int(c.attr);
}

int countOf(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(FrameWriter, FirstFrameWholeThenOnlyChangedCells) {
  FrameWriter w;
  Screen s;
  const std::string first = w.frame(s);
  EXPECT_EQ(first.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden first";
  EXPECT_EQ(countOf(first, "H"), kRows) << "one move per row";
  EXPECT_EQ(countOf(first, " "), kRows * kCols);
  EXPECT_EQ(countOf(first, "\x1b[0;37;40m"), 1) << "one colour change";

  EXPECT_EQ(w.frame(s), "") << "nothing changed, nothing sent";

  s.at(3, 5) = Cell{0x82, 0x1F};  // é in bright white on blue
  EXPECT_EQ(w.frame(s), "\x1b[3;5H\x1b[0;97;44m\xc3\xa9");

  // Two neighbours are one run; a cell further on is a second run; the colour is not
  // repeated while it stays the same.
  s.at(3, 6) = Cell{0xC9, 0x1F};  // ╔
  s.at(3, 7) = Cell{0xCD, 0x1F};  // ═
  s.at(3, 20) = Cell{'x', 0x1F};
  s.at(25, 80) = Cell{0x7F, 0x70};  // the last cell, ⌂
  EXPECT_EQ(w.frame(s),
            "\x1b[3;6H\xe2\x95\x94\xe2\x95\x90\x1b[3;20Hx"
            "\x1b[25;80H\x1b[0;30;47m\xe2\x8c\x82");

  // Writing the same contents back is no change.
  s.at(3, 20) = Cell{'x', 0x1F};
  EXPECT_EQ(w.frame(s), "");

  // A NUL byte shows as a blank.
  s.at(1, 1) = Cell{0x00, 0x07};
  EXPECT_EQ(w.frame(s), "\x1b[1;1H\x1b[0;37;40m ");
}

TEST(FrameWriter, Cursor) {
  FrameWriter w;
  Screen s;
  w.frame(s);
  s.setCursor(10, 20);
  EXPECT_EQ(w.frame(s), "\x1b[10;20H\x1b[?25h");
  EXPECT_EQ(w.frame(s), "");
  // Drawing hides the cursor and puts it back.
  s.at(2, 2) = Cell{'A', 0x07};
  EXPECT_EQ(w.frame(s), "\x1b[?25l\x1b[2;2HA\x1b[10;20H\x1b[?25h");
  s.setCursor(11, 1);
  EXPECT_EQ(w.frame(s), "\x1b[11;1H\x1b[?25h");
  s.hideCursor();
  EXPECT_EQ(w.frame(s), "\x1b[?25l");
  EXPECT_EQ(w.frame(s), "");
}

TEST(FrameWriter, OriginAndInvalidate) {
  FrameWriter w;
  Screen s;
  s.at(1, 1) = Cell{'a', 0x07};
  w.frame(s);
  w.setOrigin(2, 10);  // a larger terminal: the grid moves, everything is drawn again
  std::string moved = w.frame(s);
  EXPECT_NE(moved.find("\x1b[3;11H\x1b[0;37;40ma"), std::string::npos);
  EXPECT_EQ(countOf(moved, "H"), kRows);
  w.invalidate();
  EXPECT_EQ(countOf(w.frame(s), "H"), kRows);

  FrameWriter bright(true);
  Screen b;
  b.at(1, 1) = Cell{'!', 0xCF};
  EXPECT_NE(bright.frame(b).find("\x1b[0;97;101m!"), std::string::npos);
}

// ---- the backend on a pseudo-terminal --------------------------------------------------

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    setSize(25, 80);
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  void setSize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  TerminalOptions options() const {
    TerminalOptions o;
    o.inFd = slave_;
    o.outFd = slave_;
    return o;
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the program wrote so far (waits until the terminal has been quiet for a moment).
  std::string output() {
    std::string out;
    char buf[8192];
    for (;;) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 200) <= 0) break;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool sameSettings() {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_iflag == original_.c_iflag && now.c_oflag == original_.c_oflag &&
           now.c_lflag == original_.c_lflag && now.c_cflag == original_.c_cflag;
  }
  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

const char* const kEnter[] = {"\x1b[?1049h", "\x1b=",      "\x1b[?7l",
                              "\x1b[>31u",   "\x1b[>4;2m", "\x1b[?9001h"};
const char* const kLeave[] = {"\x1b[?9001l", "\x1b[>4m", "\x1b[<u",    "\x1b[?25h",
                              "\x1b[?7h",    "\x1b>",    "\x1b[?1049l"};

void expectInOrder(const std::string& out, const char* const* seqs, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = out.find(seqs[i], at);
    ASSERT_NE(p, std::string::npos) << "missing or out of order: " << seqs[i] + 1;
    at = p;
  }
}

TEST_F(Pty, RawModeKeysAndRestore) {
  {
    TerminalBackend term(options());
    termios raw{};
    tcgetattr(slave_, &raw);
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ISIG) << "Ctrl-C and Ctrl-Z must be keys";
    EXPECT_FALSE(raw.c_iflag & IXON) << "Ctrl-S and Ctrl-Q must be keys";
    EXPECT_FALSE(raw.c_iflag & ICRNL) << "Enter must stay CR";
    expectInOrder(output(), kEnter, std::size(kEnter));

    EXPECT_FALSE(term.keyWaiting());
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(0)), std::nullopt);
    type("\x03\x1a\x13\x11\r");
    EXPECT_TRUE(term.keyWaiting());
    for (KeyCode k : {key::ctrl('C'), key::ctrl('Z'), key::ctrl('S'), key::ctrl('Q'), key::Enter})
      EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), k);

    type("\x1b[1;5H\x1b[13;5u");
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), key::CtrlHome);
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), key::CtrlEnter);

    // A lone Esc comes out once the Esc delay has passed without another byte.
    type("\x1b");
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), key::Esc);
    type("\x1bx");
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), key::alt('X'));

    Screen s;
    s.put(1, 1, "Hello", 0x1F);
    term.present(s);
    const std::string drawn = output();
    EXPECT_NE(drawn.find("\x1b[1;1H\x1b[0;97;44mHello"), std::string::npos);
    term.present(s);
    EXPECT_EQ(output(), "") << "an unchanged frame sends nothing";
    s.put(1, 1, "J", 0x1F);
    term.present(s);
    EXPECT_EQ(output(), "\x1b[1;1H\x1b[0;97;44mJ");
    term.beep(150, 160);
    term.beep(150, 160);
    EXPECT_EQ(output(), "\a") << "two beeps at once sound once";
  }
  expectInOrder(output(), kLeave, std::size(kLeave));
  EXPECT_TRUE(sameSettings());
}

// A Latin-1 terminal that terminfo calls linux: no request the console does not know, the
// boxes through its line-drawing set, é as its one byte both ways, and the screen cleared
// at the end for want of an alternate screen.
TEST_F(Pty, ALatin1LinuxConsole) {
  bool known = false;
  TerminalOptions o = options();
  o.type = TerminalType::lookUp("linux", known);
  ASSERT_TRUE(known);
  o.charset = ScreenCharset::latin1();
  {
    TerminalBackend term(o);
    EXPECT_EQ(output(), "\x1b[?7l\x1b[?25l\x1b)0\x1b[0m\x1b[2J");
    Screen s;
    s.put(1, 1, "Caf\x82", 0x1F);
    s.at(2, 1) = Cell{0xC9, 0x1F};
    s.at(2, 2) = Cell{0xCD, 0x1F};
    term.present(s);
    const std::string drawn = output();
    EXPECT_NE(drawn.find("\x1b[1;1H\x1b[0;1;37;44mCaf\xe9"), std::string::npos);
    EXPECT_NE(drawn.find("\x1b[2;1H\x1b[0;1;37;44m\x0elq\x0f"), std::string::npos);
    type("\xe9\xfc");
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), 0x82);
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), 0x81);
  }
  EXPECT_EQ(output(), "\x0f\x1b[0m\x1b[?25h\x1b[?7h\x1b[2J\x1b[H");
  EXPECT_TRUE(sameSettings());
}

TEST_F(Pty, RestoreTerminalIsIdempotent) {
  TerminalBackend term(options());
  output();
  restoreTerminal();
  expectInOrder(output(), kLeave, std::size(kLeave));
  EXPECT_TRUE(sameSettings());
  restoreTerminal();
  EXPECT_EQ(output(), "") << "a second restore writes nothing";
  EXPECT_THROW(TerminalBackend second(options()), std::runtime_error)
      << "only one terminal backend at a time";
}

TEST_F(Pty, NotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalOptions o;
  o.inFd = fds[0];
  o.outFd = fds[1];
  EXPECT_THROW(TerminalBackend term(o), std::runtime_error);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Pty, SmallTerminalShowsANoticeAndResizeRedraws) {
  setSize(20, 70);
  TerminalBackend term(options());
  output();
  Screen s;
  s.put(1, 1, "Main menu", 0x1F);
  term.present(s);
  const std::string notice = output();
  EXPECT_NE(notice.find("needs a terminal of 80 x 25"), std::string::npos);
  EXPECT_NE(notice.find("This one is 70 x 20"), std::string::npos);
  EXPECT_EQ(notice.find("Main menu"), std::string::npos);
  // Keys pressed while the screen is hidden are dropped: nothing happens unseen.
  type("\x1b[3~\r");  // Del, Enter
  EXPECT_EQ(term.waitKey(std::chrono::milliseconds(50)), std::nullopt);

  setSize(27, 90);
  kill(getpid(), SIGWINCH);
  EXPECT_EQ(term.waitKey(std::chrono::milliseconds(50)), std::nullopt);
  const std::string redrawn = output();
  // Centred: row 1 of the grid on terminal row 2, column 1 on column 6.
  EXPECT_NE(redrawn.find("\x1b[2;6H\x1b[0;97;44mMain menu"), std::string::npos) << redrawn.size();
  type("\r");
  EXPECT_EQ(term.waitKey(std::chrono::milliseconds(200)), key::Enter);
}

TEST_F(Pty, FatalSignalRestoresTheTerminal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalBackend term(options());
    raise(SIGTERM);
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "the signal takes its normal course";
  const std::string out = output();
  expectInOrder(out, kEnter, std::size(kEnter));
  expectInOrder(out.substr(out.find("\x1b[?9001h")), kLeave, std::size(kLeave));
  EXPECT_TRUE(sameSettings());
}

}  // namespace

// In a larger terminal the margin around the centred screen is the PC screen's black; and
// where the terminal's erase character is DEL, BS arrives as Ctrl-Backspace and LF as Enter.
TEST_F(Pty, BlackMarginAndTheBytesOfRealTerminals) {
  termios t = original_;
  t.c_cc[VERASE] = 0x7F;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  setSize(30, 100);
  {
    TerminalBackend term(options());
    output();
    Screen s;
    s.put(1, 1, "Main menu", 0x1F);
    term.present(s);
    const std::string drawn = output();
    EXPECT_NE(drawn.find("\x1b[0;40m\x1b[2J"), std::string::npos) << "the margin is black";
    EXPECT_NE(drawn.find("\x1b[3;11H"), std::string::npos) << "the screen is centred";
    type("\x08\x7f\n");
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), key::CtrlBackspace);
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), key::Backspace);
    EXPECT_EQ(term.waitKey(std::chrono::milliseconds(-1)), key::Enter);
  }
  output();
  tcsetattr(slave_, TCSANOW, &original_);
}
