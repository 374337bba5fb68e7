// The vendor maintenance program: puts the terminal to work and runs the main program.
#include <cstdio>
#include <exception>

#include "data/settings.h"
#include "dos/dos.h"
#include "frame/main/vend.h"
#include "runtime/base/program.h"
#include "runtime/screen/terminal.h"
#include "runtime/screen/ui.h"

int main(int argc, char** argv) {
  vend::setCommandLine(argc, argv);
  // A setting that cannot be read stops the program before the terminal is touched.
  if (!vend::settingsValid("vend")) return 1;
  try {
    rt::TerminalOptions options;
    options.escDelayMs = vend::ESC_DELAY_MS();
    options.blinkAsBright = vend::BLINK_AS_BRIGHT() != 0;
    static rt::TerminalBackend terminal(options);
    rt::ui().setBackend(&terminal);
    // The terminal is restored at every way out, before the process ends.
    rt::atProgramEnd([] { rt::restoreTerminal(); });
    vend::VEND();
  } catch (const std::exception& e) {
    rt::restoreTerminal();
    std::fprintf(stderr, "vend: %s\n", e.what());
    return 1;
  }
  vend::GODOS(0);
}
