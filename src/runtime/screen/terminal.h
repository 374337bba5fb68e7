// The terminal backend: shows the 25 x 80 grid in the terminal the program runs in and
// reads its keys through the key decoder.
//
// At start it puts the terminal into raw mode (Ctrl-C, Ctrl-Z, Ctrl-S, Ctrl-Q and Ctrl-V
// are keys; Enter stays CR) and switches on what the terminal type has of the alternate
// screen, the application keypad, autowrap off and a hidden cursor, and, where the type
// takes them, the extended key reports (kitty keyboard flags, modifyOtherKeys level 2,
// win32-input-mode). The glyphs go out in the terminal's character set (charset.h) and
// typed bytes are read in it. At every way out it switches them off again in reverse
// order (a terminal without an alternate screen is cleared), lets late replies
// of the terminal drain for a moment and restores the terminal settings: when the backend
// is destroyed, at exit(), in restoreTerminal() (call it before _exit), and on the fatal
// signals SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// (after which the signal takes its normal course).
//
// The writer keeps the last frame and sends only the cells that changed, in one write per
// frame. The grid is centred in a larger terminal; a smaller one shows a notice with the
// size needed and the size it has, and the grid comes back when the terminal is resized.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/screen/charset.h"
#include "runtime/screen/keydecoder.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/termtype.h"

namespace rt {

struct TerminalOptions {
  // Milliseconds of silence after an Esc before it counts as the Esc key (ESC_DELAY).
  int escDelayMs = 25;
  // Shows the attribute's top bit as a bright background instead of blinking
  // (BLINK_AS_BRIGHT).
  bool blinkAsBright = false;
  // Kitty keyboard protocol flags pushed at start: disambiguate (1), event types (2: the
  // release of Alt ends a code typed on the keypad; other releases are passed over),
  // alternate keys (4), all keys as escape codes (8) and the text they type (16), so that
  // Shift-Space and the keypad keys are told apart and typed text still arrives.
  int kittyFlags = 1 | 2 | 4 | 8 | 16;
  // What the terminal takes (TERM through terminfo) and its character set (SCREEN_CHARSET,
  // else the locale's).
  TerminalType type = TerminalType::xterm();
  ScreenCharset charset = ScreenCharset::utf8();
  int inFd = 0;
  int outFd = 1;
};

// The colours of a PC text attribute as an SGR sequence. On a 16-colour terminal: the PC
// numbers red and blue the other way round; foregrounds 8-15 are 90-97, backgrounds 40-47,
// and the top bit blinks (5) or, with blinkAsBright, gives backgrounds 100-107. With eight
// colours a bright foreground is bold and a bright background is shown plain; without
// colours a background lighter than the foreground is reverse video and a bright
// foreground bold.
std::string sgrFor(std::uint8_t attr, bool blinkAsBright,
                   TerminalType::Colours colours = TerminalType::Colours::Sixteen);

// The sequences that set the terminal up at start and put it back at the end.
std::string enterSequence(const TerminalOptions& options);
std::string leaveSequence(const TerminalOptions& options);

// Turns frames into terminal output, knowing what the terminal shows already. Line-drawing
// glyphs go out between the terminal's switches of its line-drawing set, which is off again
// at the end of each run of them.
class FrameWriter {
 public:
  explicit FrameWriter(bool blinkAsBright = false, const TerminalType& type = TerminalType::xterm(),
                       const ScreenCharset& charset = ScreenCharset::utf8());
  // Where screen row 1, column 1 is on the terminal (0-based offsets).
  void setOrigin(int top, int left);
  // The terminal's contents are unknown (cleared, resized): the next frame is drawn whole.
  void invalidate();
  // The bytes that bring the terminal from the last frame to this one: the changed cells,
  // then the cursor. Empty when nothing changed.
  std::string frame(const Screen& screen);

 private:
  bool blinkAsBright_;
  TerminalType::Colours colours_;
  std::string cursorHide_, cursorShow_, drawingOn_, drawingOff_;
  std::array<Glyph, 256> glyphs_;
  int top_ = 0, left_ = 0;
  std::optional<Screen> last_;
  int sgr_ = -1;        // attribute the terminal writes with now; -1 unknown
  int cursorRow_ = -2;  // cursor as last shown; -2 unknown
  int cursorCol_ = -2;
  bool cursorShown_ = true;
  bool cursorKnown_ = false;
};

class TerminalBackend : public Backend {
 public:
  // Sets up the terminal; throws std::runtime_error when the input is not a terminal or a
  // terminal backend is already running.
  explicit TerminalBackend(TerminalOptions options = {});
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Screen& screen) override;
  std::optional<KeyCode> waitKey(std::chrono::milliseconds timeout) override;
  bool keyWaiting() override;
  void beep(int hz, int ms) override;
  std::int64_t nowMs() override;

  // Terminal size as last seen (rows, columns).
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool tooSmall() const { return rows_ < kRows || cols_ < kCols; }

 private:
  void readInput(int waitMs);
  void handleResize();
  void draw();
  void writeAll(const std::string& bytes);
  void resolveEsc();

  TerminalOptions options_;
  KeyDecoder decoder_;
  FrameWriter writer_;
  std::optional<Screen> shown_;
  int rows_ = 0, cols_ = 0;
  bool layoutDirty_ = true;
  std::int64_t lastByteMs_ = 0;
  std::int64_t lastBeepMs_ = -1'000'000;
};

// Starts the program under a guardian: forks, and returns in the child, which goes on as the
// program. The parent waits for it and ends with its exit code; when the program ends by a
// signal, SIGKILL included, the parent sends the restoring sequences and puts back the
// terminal modes it found, so the shell reads keys as before. SIGTERM, SIGHUP, SIGINT and
// SIGQUIT sent to the parent go on to the program. Does nothing when the input is not a
// terminal (or the fork fails). `options` are the ones the backend will be made with.
void guardTerminal(const TerminalOptions& options = {});

// Switches the terminal back to how it was found. Safe to call more than once, from a
// signal handler, and when no terminal backend runs.
void restoreTerminal();

}  // namespace rt
