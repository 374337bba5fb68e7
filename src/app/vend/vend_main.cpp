// The vendor maintenance program: puts the terminal to work and runs the main program.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/vend/vend.h"
#include "app/version.h"
#include "data/files.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "logon/pass.h"
#include "runtime/base/program.h"
#include "runtime/files/io.h"
#include "runtime/files/records.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/ui.h"

namespace {

constexpr const char* kUsage =
    "usage: vend [#Pnnnnnnnn]    vendor maintenance (a pass key hands over a logon)\n"
    "       vend #P-             the pass key on standard input (or: VEND_PASS_KEY=nnnnnnnn vend)\n"
    "       vend --view FILE     show a text file (a report, a log) in the report viewer\n"
    "       vend --version       the version and the commit it was built from\n"
    "       vend --help          this text\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("%s\n", app::versionLine("vend").c_str());
    return 0;
  }
  std::optional<std::string> view;
  if (first == "--view") {
    if (argc != 3) {
      std::fputs("vend: --view needs one file name\n", stderr);
      std::fputs(kUsage, stderr);
      return 2;
    }
    view = argv[2];
  } else if (first.starts_with("--")) {
    std::fprintf(stderr, "vend: unknown option %s\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!view) {
    vend::setCommandLine(argc, argv);
    // Before the settings are checked (the variable is none) and the terminal is taken.
    vend::receivePassKey();
  }
  // A setting that cannot be read stops the program before the terminal is touched.
  if (!vend::settingsValid("vend")) return 1;
  for (const std::string& w : vend::files::logonFileWarnings(".", vend::LOGON_ENABLED() != 0))
    std::fprintf(stderr, "vend: warning: %s\n", w.c_str());
  rt::io::setDurable(vend::SYNC() != 0);
  rt::setAddLog(vend::ADD_LOG() != 0);
  rt::setKeyCacheBudget(static_cast<std::size_t>(vend::KEY_CACHE_KB()) * 1024);
  rt::TerminalOptions options;
  options.escDelayMs = vend::ESC_DELAY_MS();
  options.blinkAsBright = vend::BLINK_AS_BRIGHT() != 0;
  options.charset = vend::SCREEN_CHARSET();
  std::string note;
  options.type = rt::TerminalType::ofEnvironment(note);
  // Said only where there is a terminal to set up (else that is the one message).
  if (!note.empty() && ::isatty(0)) std::fprintf(stderr, "vend: %s\n", note.c_str());
  // A parent stays behind to put the terminal right should the program be killed.
  rt::guardTerminal(options);
  try {
    static rt::TerminalBackend terminal(options);
    rt::ui().setBackend(&terminal);
    // The terminal is restored at every way out, before the process ends.
    rt::atProgramEnd([] { rt::restoreTerminal(); });
    if (view) vend::VIEWFILE(*view);
    else vend::VEND();
  } catch (const std::exception& e) {
    rt::restoreTerminal();
    std::fprintf(stderr, "vend: %s\n", e.what());
    return 1;
  }
  vend::GODOS(0);
}
