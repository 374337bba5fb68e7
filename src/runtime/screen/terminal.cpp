#include "runtime/screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/base/program.h"

namespace rt {

// ---- colours and the frame writer -----------------------------------------------------

namespace {

// PC colour bits are blue 1, green 2, red 4; ANSI counts red 1, green 2, blue 4.
int ansi(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void appendNumber(std::string& out, int n) {
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, "%d", n);
  out.append(buf, static_cast<std::size_t>(len));
}

void appendMove(std::string& out, int row, int col) {  // 1-based terminal position
  out += "\x1b[";
  appendNumber(out, row);
  out.push_back(';');
  appendNumber(out, col);
  out.push_back('H');
}

}  // namespace

std::string sgrFor(std::uint8_t attr, bool blinkAsBright, TerminalType::Colours colours) {
  using Colours = TerminalType::Colours;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool top = (attr & 0x80) != 0;
  const bool blink = top && !blinkAsBright;
  std::string s = "\x1b[0";
  if (colours == Colours::None) {
    // How light a colour of the PC's palette looks: its red, green and blue at two thirds,
    // and a third more of each for the bright ones.
    auto light = [](int c, bool bright) {
      return 2 * (30 * ((c >> 2) & 1) + 59 * ((c >> 1) & 1) + 11 * (c & 1)) + (bright ? 100 : 0);
    };
    if (light(bg, top && blinkAsBright) > light(fg & 7, (fg & 8) != 0)) s += ";7";
    if (fg & 8) s += ";1";
    if (blink) s += ";5";
    s.push_back('m');
    return s;
  }
  s.push_back(';');
  if (colours == Colours::Eight) {
    if (fg & 8) s += "1;";
    appendNumber(s, 30 + ansi(fg & 7));
    s.push_back(';');
    appendNumber(s, 40 + ansi(bg));
  } else {
    appendNumber(s, (fg & 8 ? 90 : 30) + ansi(fg & 7));
    s.push_back(';');
    appendNumber(s, (top && blinkAsBright ? 100 : 40) + ansi(bg));
  }
  if (blink) s += ";5";
  s.push_back('m');
  return s;
}

FrameWriter::FrameWriter(bool blinkAsBright, const TerminalType& type, const ScreenCharset& charset)
    : blinkAsBright_(blinkAsBright),
      colours_(type.colours),
      cursorHide_(type.cursorHide),
      cursorShow_(type.cursorShow),
      drawingOn_(type.lineDrawingOn),
      drawingOff_(type.lineDrawingOff),
      glyphs_(glyphTable(charset, type.acsc)) {}

void FrameWriter::setOrigin(int top, int left) {
  if (top != top_ || left != left_) invalidate();
  top_ = top;
  left_ = left;
}

void FrameWriter::invalidate() {
  last_.reset();
  sgr_ = -1;
  cursorKnown_ = false;
}

std::string FrameWriter::frame(const Screen& screen) {
  std::string cells;
  bool drawing = false;  // the line-drawing set is on
  auto drawingTo = [&](bool on) {
    if (on != drawing) cells += on ? drawingOn_ : drawingOff_;
    drawing = on;
  };
  for (int r = 1; r <= kRows; ++r) {
    int c = 1;
    while (c <= kCols) {
      if (last_ && last_->at(r, c) == screen.at(r, c)) {
        ++c;
        continue;
      }
      drawingTo(false);
      appendMove(cells, top_ + r, left_ + c);
      for (; c <= kCols && !(last_ && last_->at(r, c) == screen.at(r, c)); ++c) {
        const Cell& cell = screen.at(r, c);
        if (sgr_ != cell.attr) {
          drawingTo(false);
          cells += sgrFor(cell.attr, blinkAsBright_, colours_);
          sgr_ = cell.attr;
        }
        const Glyph& glyph = glyphs_[cell.ch];
        drawingTo(glyph.lineDrawing);
        cells.append(glyph.bytes, glyph.size);
      }
    }
  }
  drawingTo(false);

  const bool visible = screen.cursorVisible();
  const bool cursorChanged =
      !cursorKnown_ || visible != cursorShown_ ||
      (visible && (screen.cursorRow() != cursorRow_ || screen.cursorCol() != cursorCol_));
  if (cells.empty() && !cursorChanged) {
    last_ = screen;
    return {};
  }

  std::string out;
  // Hide the cursor while drawing so that it does not run over the screen.
  if (!cells.empty() && (cursorShown_ || !cursorKnown_)) out += cursorHide_;
  else if (!visible && (cursorShown_ || !cursorKnown_)) out += cursorHide_;
  out += cells;
  if (visible) {
    appendMove(out, top_ + screen.cursorRow(), left_ + screen.cursorCol());
    out += cursorShow_;
  }
  cursorShown_ = visible;
  cursorRow_ = screen.cursorRow();
  cursorCol_ = screen.cursorCol();
  cursorKnown_ = true;
  last_ = screen;
  return out;
}

// ---- terminal set-up and restore ------------------------------------------------------

namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL, SIGABRT};

// Everything a restore needs, kept where a signal handler can reach it.
struct Active {
  volatile sig_atomic_t on = 0;
  int inFd = 0;
  int outFd = 1;
  termios saved{};
  char leave[512] = {};
  std::size_t leaveLen = 0;
};
Active g;
int gWake[2] = {-1, -1};
volatile sig_atomic_t gResized = 0;
struct sigaction gOldActions[std::size(kFatalSignals)];
struct sigaction gOldWinch;
bool gAtexitDone = false;
bool gInstance = false;  // a TerminalBackend exists

std::int64_t monoMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void writeRaw(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, 100) > 0) continue;
      }
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Reads and drops what the terminal still sends, until it has been quiet for a moment.
void drainInput(int fd) {
  const std::int64_t start = monoMs();
  char buf[256];
  for (;;) {
    const std::int64_t now = monoMs();
    if (now - start > 250) return;
    pollfd pfd{fd, POLLIN, 0};
    const int n = ::poll(&pfd, 1, 50);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(pfd.revents & POLLIN)) return;
    if (::read(fd, buf, sizeof buf) <= 0) return;
  }
}

void onFatalSignal(int sig) {
  restoreTerminal();
  removeWorkFiles();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onWinch(int) {
  const int saved = errno;
  gResized = 1;
  if (gWake[1] >= 0) {
    const char c = 'w';
    [[maybe_unused]] ssize_t w = ::write(gWake[1], &c, 1);
  }
  errno = saved;
}

void atExitRestore() { restoreTerminal(); }

void uninstallHandlers() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    ::sigaction(kFatalSignals[i], &gOldActions[i], nullptr);
  ::sigaction(SIGWINCH, &gOldWinch, nullptr);
}

void terminalSize(int fd, int& rows, int& cols) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = kRows;
    cols = kCols;
  }
}

}  // namespace

std::string enterSequence(const TerminalOptions& o) {
  const TerminalType& t = o.type;
  std::string enter = t.altScreenOn + t.keypadOn;
  enter += t.autowrapOff;  // so that the last cell can be written
  enter += t.cursorHide;   // until a frame shows it
  if (!o.charset.isUtf8()) enter += t.lineDrawingSetup;
  if (t.keyboardExtensions) {
    enter += "\x1b[>";
    appendNumber(enter, o.kittyFlags);
    enter += "u";            // kitty keyboard flags pushed
    enter += "\x1b[>4;2m";   // modifyOtherKeys level 2
    enter += "\x1b[?9001h";  // win32-input-mode
  }
  enter += "\x1b[0m\x1b[2J";
  return enter;
}

// What switches everything off, in the reverse order of switching it on.
std::string leaveSequence(const TerminalOptions& o) {
  const TerminalType& t = o.type;
  std::string leave;
  if (t.keyboardExtensions) {
    leave += "\x1b[?9001l";  // win32-input-mode off
    leave += "\x1b[>4m";     // modifyOtherKeys back to the terminal's own setting
    leave += "\x1b[<u";      // kitty keyboard flags popped
  }
  if (!o.charset.isUtf8()) leave += t.lineDrawingOff;
  leave += "\x1b[0m";
  leave += t.cursorShow + t.autowrapOn + t.keypadOff;
  // Without an alternate screen the program's last screen would stay: it is cleared.
  leave += t.altScreenOn.empty() ? "\x1b[2J\x1b[H" : t.altScreenOff;
  return leave;
}

// ---- the guardian ----------------------------------------------------------------------

namespace {

pid_t gGuarded = 0;  // the program, as the guardian sees it

// A signal that would end the guardian goes to the program, which restores the terminal
// itself; the guardian waits on.
void forwardSignal(int sig) {
  if (gGuarded > 0) ::kill(gGuarded, sig);
}

}  // namespace

void guardTerminal(const TerminalOptions& options) {
  const int inFd = options.inFd, outFd = options.outFd;
  const std::string leave = leaveSequence(options);
  termios found{};
  if (!::isatty(inFd) || ::tcgetattr(inFd, &found) != 0) return;
  const pid_t child = ::fork();
  if (child < 0) return;  // no guardian: the program runs all the same
  if (child == 0) return;
  gGuarded = child;
  struct sigaction forward {};
  forward.sa_handler = forwardSignal;
  sigemptyset(&forward.sa_mask);
  forward.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::sigaction(sig, &forward, nullptr);
  ::signal(SIGTSTP, SIG_IGN);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) std::_Exit(1);
  }
  if (WIFEXITED(status)) std::_Exit(WEXITSTATUS(status));
  // Ended by a signal (SIGKILL included): nothing of the program restored the terminal.
  writeRaw(outFd, leave.data(), leave.size());
  drainInput(inFd);
  ::tcsetattr(inFd, TCSAFLUSH, &found);
  const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  std::fprintf(stderr, "vend: the program was ended by signal %d (%s)\n", sig, strsignal(sig));
  std::_Exit(128 + sig);
}

void restoreTerminal() {
  if (!g.on) return;
  g.on = 0;
  writeRaw(g.outFd, g.leave, g.leaveLen);
  drainInput(g.inFd);
  ::tcsetattr(g.inFd, TCSAFLUSH, &g.saved);
}

TerminalBackend::TerminalBackend(TerminalOptions options)
    : options_(options), writer_(options.blinkAsBright, options.type, options.charset) {
  if (gInstance || g.on) throw std::runtime_error("the terminal is already in use");
  if (!::isatty(options_.inFd)) throw std::runtime_error("the input is not a terminal");
  termios saved{};
  if (::tcgetattr(options_.inFd, &saved) != 0)
    throw std::runtime_error(std::string("cannot read the terminal settings: ") +
                             std::strerror(errno));

  // A terminal whose Backspace sends DEL sends BS for Ctrl-Backspace.
  decoder_.setEraseIsDel(saved.c_cc[VERASE] == 0x7F);
  if (!options_.charset.isUtf8()) decoder_.setCharset(options_.charset);
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  const std::string leave = leaveSequence(options_);
  g.leaveLen = std::min(leave.size(), sizeof g.leave);
  std::memcpy(g.leave, leave.data(), g.leaveLen);
  g.inFd = options_.inFd;
  g.outFd = options_.outFd;
  g.saved = saved;

  if (gWake[0] < 0 && ::pipe(gWake) == 0) {
    for (int fd : gWake) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }

  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = static_cast<int>(SA_RESETHAND);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    ::sigaction(kFatalSignals[i], &sa, &gOldActions[i]);
  struct sigaction winch {};
  winch.sa_handler = onWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &gOldWinch);
  if (!gAtexitDone) {
    std::atexit(atExitRestore);
    gAtexitDone = true;
  }

  if (::tcsetattr(options_.inFd, TCSAFLUSH, &raw) != 0) {
    const int err = errno;
    uninstallHandlers();
    throw std::runtime_error(std::string("cannot set the terminal to raw mode: ") +
                             std::strerror(err));
  }
  g.on = 1;
  gInstance = true;

  writeAll(enterSequence(options_));
  terminalSize(options_.outFd, rows_, cols_);
  lastByteMs_ = nowMs();
}

TerminalBackend::~TerminalBackend() {
  restoreTerminal();
  uninstallHandlers();
  gInstance = false;
}

void TerminalBackend::writeAll(const std::string& bytes) {
  if (!bytes.empty()) writeRaw(options_.outFd, bytes.data(), bytes.size());
}

void TerminalBackend::present(const Screen& screen) {
  shown_ = screen;
  if (gResized) handleResize();
  draw();
}

void TerminalBackend::handleResize() {
  gResized = 0;
  char buf[64];
  while (gWake[0] >= 0 && ::read(gWake[0], buf, sizeof buf) > 0) {}
  int r = 0, c = 0;
  terminalSize(options_.outFd, r, c);
  if (r != rows_ || c != cols_) {
    rows_ = r;
    cols_ = c;
  }
  layoutDirty_ = true;  // a resize may have disturbed the picture in any case
}

void TerminalBackend::draw() {
  if (!shown_) return;
  std::string out;
  if (tooSmall()) {
    if (!layoutDirty_) return;
    layoutDirty_ = false;
    writer_.invalidate();
    out += options_.type.cursorHide + "\x1b[0m\x1b[2J";
    char line1[96], line2[96];
    std::snprintf(line1, sizeof line1, "This program needs a terminal of 80 x 25.");
    std::snprintf(line2, sizeof line2, "This one is %d x %d: please make it larger.", cols_, rows_);
    const auto width = static_cast<std::size_t>(cols_);
    appendMove(out, 1, 1);
    out += std::string(line1).substr(0, width);
    if (rows_ >= 2) {
      appendMove(out, 2, 1);
      out += std::string(line2).substr(0, width);
    }
    writeAll(out);
    return;
  }
  if (layoutDirty_) {
    layoutDirty_ = false;
    // The margin around the centred screen is the PC screen's black, not the terminal's
    // own background.
    out += options_.type.colours == TerminalType::Colours::None ? "\x1b[0m\x1b[2J"
                                                                : "\x1b[0;40m\x1b[2J";
    writer_.setOrigin((rows_ - kRows) / 2, (cols_ - kCols) / 2);
    writer_.invalidate();
  }
  out += writer_.frame(*shown_);
  writeAll(out);
}

void TerminalBackend::readInput(int waitMs) {
  pollfd fds[2] = {{options_.inFd, POLLIN, 0}, {gWake[0], POLLIN, 0}};
  const int n = ::poll(fds, gWake[0] >= 0 ? 2 : 1, waitMs);
  // A resize wakes the poll through the pipe (or interrupts it); either way, redraw.
  if (gResized || (n > 0 && (fds[1].revents & POLLIN))) {
    handleResize();
    draw();
  }
  if (n <= 0) return;  // time out, or EINTR: the caller looks again
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[4096];
    const ssize_t got = ::read(options_.inFd, buf, sizeof buf);
    if (got > 0) {
      decoder_.feed(std::string_view(buf, static_cast<std::size_t>(got)));
      lastByteMs_ = nowMs();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal is gone: end as a hangup does.
      restoreTerminal();
      removeWorkFiles();
      ::signal(SIGHUP, SIG_DFL);
      ::raise(SIGHUP);
      std::_Exit(1);
    }
  }
}

void TerminalBackend::resolveEsc() {
  if (decoder_.pending() && nowMs() - lastByteMs_ >= options_.escDelayMs) decoder_.timeout();
}

std::optional<KeyCode> TerminalBackend::waitKey(std::chrono::milliseconds timeout) {
  const bool forever = timeout.count() < 0;
  const std::int64_t deadline = nowMs() + (forever ? 0 : timeout.count());
  // While the terminal is too small the screen is hidden behind the size notice: keys
  // pressed then are dropped, so nothing is changed or deleted that the user cannot see.
  auto next = [this]() -> std::optional<KeyCode> {
    for (;;) {
      auto k = decoder_.next();
      if (!k || !tooSmall()) return k;
      beep(0, 0);
    }
  };
  for (;;) {
    if (auto k = next()) return k;
    resolveEsc();
    if (auto k = next()) return k;
    const std::int64_t now = nowMs();
    std::int64_t wait = forever ? -1 : deadline - now;
    if (!forever && wait <= 0) {
      readInput(0);  // take what is there already
      resolveEsc();
      return next();
    }
    if (decoder_.pending()) {
      const std::int64_t escLeft = options_.escDelayMs - (now - lastByteMs_);
      wait = wait < 0 ? escLeft : std::min(wait, escLeft);
      if (wait < 0) wait = 0;
    }
    readInput(static_cast<int>(std::min<std::int64_t>(wait, 1'000'000'000)));
  }
}

bool TerminalBackend::keyWaiting() {
  if (decoder_.hasKey()) return true;
  readInput(0);
  resolveEsc();
  return decoder_.hasKey() || decoder_.pending();
}

void TerminalBackend::beep(int, int) {
  const std::int64_t now = nowMs();
  if (now - lastBeepMs_ < 200) return;  // a burst of refusals sounds once
  lastBeepMs_ = now;
  writeAll("\a");
}

std::int64_t TerminalBackend::nowMs() { return monoMs(); }

}  // namespace rt
