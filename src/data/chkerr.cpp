#include "data/chkerr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "dos/dos.h"
#include "runtime/base/dospath.h"
#include "runtime/base/program.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/palette.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"
#include "runtime/screen/window.h"

namespace vend {
namespace {

int fileError(int e) {
  switch (e) {
    case ENOENT: return rt::err::FileNotFound;
    case ENOTDIR: return rt::err::PathNotFound;
    case EMFILE:
    case ENFILE: return rt::err::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT: return rt::err::DiskFull;
    default: return rt::err::AccessDenied;
  }
}

// STOP! in large letters: '#' a full block, '^' an upper-half block (the foot of the bar
// and the dot of the exclamation mark).
constexpr std::string_view kStop[5] = {
    "######  ######  ######  ######  ##", "##        ##    ##  ##  ##  ##  ##",
    "######    ##    ##  ##  ######  ##", "    ##    ##    ##  ##  ##      ^^",
    "######    ##    ######  ##      ^^",
};

std::string blocks(std::string_view pattern) {
  std::string out(pattern);
  for (char& c : out) {
    if (c == '#') c = static_cast<char>(0xDB);
    if (c == '^') c = static_cast<char>(0xDF);
  }
  return out;
}

rt::Var fixedText(std::string text) {
  return rt::Var::text([t = std::move(text)] { return t; }, [](std::string_view) {});
}

rt::WindowDef errorBox(const std::string& text, const std::string& location, bool logged) {
  using enum rt::Colour;
  using rt::on;
  rt::WindowDef w = rt::shadowedDialog(23, 48, on(LightGrey, Red));
  w.row = 2;
  w.col = 18;
  w.areas.push_back(rt::Area::fill(3, 5, 7, 38, on(Black, Cyan)));
  w.areas.push_back(rt::Area::fill(16, 7, 4, 34, on(Black, LightGrey)));
  w.boxes.push_back(rt::Box{16, 7, 4, 34, rt::Box::Line::Single, std::nullopt});
  for (int i = 0; i < 5; ++i) w.texts.push_back({4 + i, 7, blocks(kStop[i]), std::nullopt});
  const rt::Attr notice = on(Yellow, Red);
  w.texts.insert(w.texts.end(), {
                                    {11, 4, "An unexpected error has occurred.", notice},
                                    {11, 39, "Write", notice},
                                    {12, 4, "down the information", notice},
                                    {12, 25, "contained", notice},
                                    {12, 35, "in", notice},
                                    {12, 38, "the", notice},
                                    {13, 4, "box below and", notice},
                                    {13, 18, "call", notice},
                                    {13, 23, "your support", notice},
                                    {13, 36, "person", notice},
                                    {14, 4, "as soon", notice},
                                    {14, 12, "as possible.", notice},
                                    {21, 9, "Press any key to exit to DOS", std::nullopt},
                                    {21, 37, "...", std::nullopt},
                                });
  // The free row between the notice and the inner box says when the log is missing the
  // error, so that whoever reads the box knows to write it down.
  if (!logged) w.texts.push_back({15, 4, "ERROR.LOG could not be written.", notice});
  w.displays = {
      rt::Display{17, 9, "@s30", fixedText(text), on(Blue, LightGrey)},
      rt::Display{18, 9, "@s30", fixedText(location), on(Blue, LightGrey)},
  };
  return w;
}

// A pause in the beep, on the backend's clock.
void pauseFor(std::chrono::milliseconds ms) {
  if (rt::Backend* b = rt::ui().backend()) b->pause(ms);
}

// Tone, pause, tone, pause, tone: each part as long as the default tone.
void fivePartBeep() {
  constexpr std::chrono::milliseconds kTone{160};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) pauseFor(kTone);  // the pause
    rt::ui().beep();
    pauseFor(kTone);  // the tone sounds
  }
}

}  // namespace

std::string errorLogLine(long day, long time, std::string_view location, int code,
                         std::string_view text) {
  static const rt::Picture date = *rt::Picture::parse("@d2");
  static const rt::Picture clock = *rt::Picture::parse("@t1");
  std::string line;
  line.reserve(70);
  line += rt::text::padded(date.show(static_cast<double>(day)), 8);
  line += rt::text::padded(clock.show(static_cast<double>(time)), 5);
  const auto word = static_cast<std::uint16_t>(code);
  line.push_back(static_cast<char>(word & 0xFF));
  line.push_back(static_cast<char>(word >> 8));
  line += rt::text::padded(text, 40);
  line += rt::text::padded(location, 15);
  return std::string(rt::text::trimRight(line));
}

bool CHKERRSAVE_(std::string_view location, int code, std::string_view text) {
  const std::string path = rt::hostPath("ERROR.LOG");
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    // Created without truncating: another station may have created it meanwhile.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      rt::setError(fileError(errno));
      return false;
    }
  }
  const std::string line =
      errorLogLine(rt::today(), rt::clockTime(), location, code, text) + "\r\n";
  // One write of the whole line, so that lines of several stations never mix.
  const ssize_t n = ::write(fd, line.data(), line.size());
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (n != static_cast<ssize_t>(line.size())) {
    rt::setError(n < 0 ? fileError(writeErrno) : rt::err::DiskFull);
    return false;
  }
  if (!closed) {
    rt::setError(rt::err::AccessDenied);
    return false;
  }
  rt::clearError();
  return true;
}

void CHKERR(std::string_view location) {
  const int code = rt::errorCode();
  if (code == 0) return;
  // The code and text are taken first: writing the log may set another code.
  const std::string text = rt::errorText(code).substr(0, 32);
  const std::string where(location.substr(0, 25));
  const bool logged = CHKERRSAVE_(where.substr(0, 15), code, text);

  // The box goes with the screen when the terminal is restored: its text stays on
  // standard error.
  rt::sayAtEnd("vend: an unexpected error has occurred: " + std::string(rt::text::trimRight(text)) +
               " (" + where + ")" + (logged ? "" : "; ERROR.LOG could not be written"));
  rt::Ui& ui = rt::ui();
  ui.open(errorBox(text, where, logged));  // left on the screen when the program ends
  ui.hideCursor();
  ui.present();  // seen even when a key is already waiting
  fivePartBeep();
  ui.ask();
  GODOS(1);
}

}  // namespace vend
