/*
 * Takes the program from a blank screen to the main menu, or to the viewer for a single text file.
 * On the menu path the file check comes first, then the extra keys, the logon and the idle
 * procedure, and APMENU last. STARTUP steers the file check and is set to 0 once that has run. The
 * viewer path shares the screen, help and key set-up but goes through neither the file check nor
 * the logon.
 */
#include "app/vend/vend.h"

#include <chrono>
#include <optional>

#include "app/vend/apmenu.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "idle/idle.h"
#include "logon/access.h"
#include "open/openfile.h"
#include "reports/run.h"
#include "runtime/base/program.h"
#include "runtime/files/records.h"
#include "runtime/screen/help.h"
#include "runtime/screen/ui.h"
#include "tagging/tagfile.h"
#include "viewer/textfile.h"
#include "viewer/viewer.h"

namespace vend {
namespace {

// GODOS ends the program, so callers may go on to call the missing service's std::function without
// a second test.
[[noreturn]] void cannotCheck(const std::string& what) {
  PAUSEMSG_("Cannot check " + what + ": file opening is not installed", MESSAGE_ALIGN, 1, PAUSE_FG,
            PAUSE_BG);
  GODOS(1);
}

}  // namespace

StartupFiles startupFiles() {
  StartupFiles files;
  files.setWait = [](int seconds) { rt::setWait(seconds); };
  files.checkFile = [](const std::string& name) { checkDataFile(name); };
  files.checkTagFile = [] {
    std::int32_t here = 0;
    OPENTF_(here);
    CLOSETF_(here);
  };
  return files;
}

void G_OPENFILES(const StartupFiles& files) {
  // Held in an optional outside the `if`, so that the full-screen window, when there is one, stays
  // open through the checks and the final pause and closes on return.
  std::optional<rt::OpenWindow> own;
  if (STARTUP == 0)
    own.emplace(rt::WindowDef{.rows = 25, .cols = 80, .row = 1, .col = 1, .attr = palette::Plain});

  if (STARTUP == 0 || OPEN_ALL_AT_START == 1) {
    // The wait setting may be missing and is then skipped, while a missing checkFile stops the
    // program.
    if (files.setWait) files.setWait(15);
    const std::string mode = SHARE_MODE();
    std::string verb;
    if (mode == "S") {
      verb = "Opening ";
    } else if (mode == "M") {
      verb = "Sharing ";
    } else {
      PAUSEMSG_("Invalid sSingleMulti Value: " + mode, MESSAGE_ALIGN, 1, 31, 4);
      GODOS(1);
    }
    {
      // The inner block ends the message line before the tag file is checked. In mode "S" the
      // first message reads "Opening File: VENDORS".
      MessageLine line;
      for (const char* name : {"VENDORS", "NETCODE", "PRODUCTS", "PRNCTL_"}) {
        SETMESSAGE_(verb + "File: " + name);
        if (!files.checkFile) cannotCheck(name);
        files.checkFile(name);
      }
      if (files.setWait) files.setWait(-1);
    }
  }

  if (STARTUP == 0) {
    if (!files.checkTagFile) cannotCheck("the tag file");
    files.checkTagFile();
  }

  if (PAUSE_AFTER_OPEN && STARTUP == 1)
    PAUSEMSG_("Press any key to continue...", MESSAGE_ALIGN, PAUSE_BEEP);
}

void VEND() {
  rt::Ui& ui = rt::ui();
  ui.color(7, 0);
  ui.blank(1, 1, rt::kRows, rt::kCols);
  ui.color();

  rt::help::setFile(rt::shippedFile("HELP.HLP"));
  // Work files that a program killed here left behind (a screen report, a viewer's index).
  removeDeadWorkFiles();
  connectViewerToReports();
  TAG_SHARE_MODE = SHARE_MODE();

  G_OPENFILES();
  // This must follow G_OPENFILES: with STARTUP already 0 that call would open its window and check
  // every file, whatever OPEN_ALL_AT_START says.
  STARTUP = 0;

  EXTRAKEYS_(EXTRA_SAVE_KEY, EXTRA_EXIT_KEY, EXTRA_ESC_KEY);

  MESSAGE = std::to_string(PASS_(1));
  MESSAGE.clear();

  // Installed after PASS_, so this call does not put IDLE_ in place for the logon.
  if (USE_IDLE) ui.setIdle(IDLE_, std::chrono::seconds(IDLE_SECONDS));

  APMENU();
}

void VIEWFILE(std::string fileName) {
  rt::Ui& ui = rt::ui();
  ui.color(7, 0);
  ui.blank(1, 1, rt::kRows, rt::kCols);
  ui.color();
  rt::help::setFile(rt::shippedFile("HELP.HLP"));
  removeDeadWorkFiles();
  connectViewerToReports();
  EXTRAKEYS_(EXTRA_SAVE_KEY, EXTRA_EXIT_KEY, EXTRA_ESC_KEY);
  // Any text file, the error log among them (its error code is binary): NULs show as blanks.
  struct NulAsBlank {
    // Tied to the object's lifetime, so the setting goes back to false on a normal return and also
    // when VIEW_ throws.
    NulAsBlank() { showNulAsBlank(true); }
    ~NulAsBlank() { showNulAsBlank(false); }
    NulAsBlank(const NulAsBlank&) = delete;
    NulAsBlank& operator=(const NulAsBlank&) = delete;
  } blanks;
  VIEW_(fileName);
  // A file that cannot be viewed ends the program with exit code 1, and the message stays
  // on standard error when the screen is gone.
  if (!viewOpenFailure().empty()) {
    // The message has to be registered first, because GODOS does not come back.
    rt::sayAtEnd("vend: " + viewOpenFailure());
    GODOS(1);
  }
}

}  // namespace vend
