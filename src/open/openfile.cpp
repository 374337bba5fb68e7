#include "open/openfile.h"

#include <filesystem>
#include <optional>
#include <random>

#include "data/chkerr.h"
#include "data/files.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/messages.h"
#include "runtime/base/dospath.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

namespace vend {
namespace {

int& currentCreateMode() {
  static int mode = CREATE_MODE;
  return mode;
}

// The display name as a STRING(12) without its trailing blanks.
std::string nameOf(std::string_view displayName) {
  return std::string(rt::text::trimRight(displayName.substr(0, 12)));
}

// "Rebuilding Key Files for VENDORS" on the message line, with a beep, shown at once: the
// rebuild itself may take a while.
void rebuildingMessage(const std::string& name) {
  SETMESSAGE_(name.empty() ? "Rebuilding Key Files" : "Rebuilding Key Files for " + name,
              MESSAGE_ALIGN, 1);
  rt::ui().present();
}

// The record services repair a file that a station left unsound wherever they meet it (an
// open, a read, a change), and say so here: "Rebuilding Key Files for VENDORS" while this
// station repairs it, a notice while it waits for another station that does. During OPEN_
// the name is the one it was given.
const std::string* gOpeningName = nullptr;

void showRepair(const std::string& label, rt::Repair what) {
  static std::optional<MessageLine> line;
  const std::string name = gOpeningName ? nameOf(*gOpeningName) : label;
  switch (what) {
    case rt::Repair::Begun:
      if (!line) line.emplace();
      rebuildingMessage(name);
      return;
    case rt::Repair::Waiting:
      if (!line) line.emplace();
      SETMESSAGE_(name.empty() ? "Another Station Is Rebuilding Key Files"
                               : "Another Station Is Rebuilding Key Files for " + name,
                  MESSAGE_ALIGN, 0);
      rt::ui().present();
      return;
    case rt::Repair::Ended:
      if (line) line->close();
      line.reset();
      return;
  }
}

void askBeforeCreating(std::string_view displayName, int createWithoutAsking) {
  if (createWithoutAsking == 1 && createMode() != 2) return;
  WARNCREATE_(displayName);
}

std::optional<std::string>& shareModeOverride() {
  static std::optional<std::string> mode;
  return mode;
}

std::mt19937& generator() {
  static std::mt19937 g{std::random_device{}()};
  return g;
}

// Shared: SHARE, then act on what it says. Returns 1 when the file was opened here, 0 when
// it already was.
std::int32_t openShared(rt::RecordFile& file, std::string_view displayName,
                        int createWithoutAsking) {
  const std::string name = nameOf(displayName);
  file.share();
  switch (rt::errorCode()) {
    case rt::err::RebuildKeys: {
      // The rebuild needs the file alone: refused while another station has it open.
      file.open();
      if (rt::errorCode() == rt::err::AccessDenied) {
        PAUSEMSG_(std::string("Exclusive Access Required ") +
                      (name.empty() ? "To Rebuild Keys" : "To Rebuild Keys For " + name),
                  MESSAGE_ALIGN, 1, PAUSE_FG, PAUSE_BG);
        GODOS(1);
      }
      MessageLine line;
      rebuildingMessage(name);
      file.close();
      file.build();
      // Closing clears the error code: what the rebuild said is kept for the check.
      const int built = rt::errorCode();
      file.close();
      if (built != 0) rt::setError(built);
      CHKERR("OPEN_/56");
      file.share();
      CHKERR("OPEN_/57");
      line.close();
      return 1;
    }
    case rt::err::FileNotFound:
      askBeforeCreating(displayName, createWithoutAsking);
      file.create();
      CHKERR("OPEN_/66");
      file.close();
      CHKERR("OPEN_/67");
      file.share();
      CHKERR("OPEN_/68");
      return 1;
    case rt::err::FileAlreadyOpen:
      file.close();
      CHKERR("OPEN_/74");
      file.share();
      CHKERR("OPEN_/75");
      return 0;
    default: CHKERR("OPEN_/80"); return 1;
  }
}

// For this station alone: OPEN, then act on what it says. Returns 1 (opened here).
std::int32_t openAlone(rt::RecordFile& file, std::string_view displayName,
                       int createWithoutAsking) {
  const std::string name = nameOf(displayName);
  file.open();
  switch (rt::errorCode()) {
    case rt::err::RebuildKeys: {
      MessageLine line;
      rebuildingMessage(name);
      file.close();
      file.build();  // the file stays open for this station
      CHKERR("OPEN_/96");
      line.close();
      return 1;  // it is open: an inner OPEN_ must not open it again and close it after
    }
    case rt::err::FileNotFound:
      askBeforeCreating(displayName, createWithoutAsking);
      file.create();
      CHKERR("OPEN_/103");
      return 1;
    case rt::err::FileAlreadyOpen: return 1;
    default: CHKERR("OPEN_/113"); return 1;
  }
}

}  // namespace

int createMode() { return currentCreateMode(); }

CreateModeScope::CreateModeScope(int mode) : saved_(currentCreateMode()) {
  currentCreateMode() = mode;
}
CreateModeScope::~CreateModeScope() { currentCreateMode() = saved_; }

std::string shareMode() { return shareModeOverride() ? *shareModeOverride() : SHARE_MODE(); }

ShareModeScope::ShareModeScope(std::string mode) : saved_(shareModeOverride()) {
  shareModeOverride() = std::move(mode);
}
ShareModeScope::~ShareModeScope() { shareModeOverride() = saved_; }

void OPEN_(rt::RecordFile& file, std::uint8_t* openFlag, std::int32_t* openedHere,
           std::string_view displayName, int createWithoutAsking, int checkMode) {
  std::uint8_t noFlag = 0;
  std::int32_t noHere = 0;
  std::uint8_t& open = openFlag ? *openFlag : noFlag;
  std::int32_t& here = openedHere ? *openedHere : noHere;

  int wasOpen = 1;
  if (checkMode == 0) {
    if (open == 1) {
      here = 0;
      return;
    }
  } else {
    wasOpen = open;
    file.close();
    CLRERR();
  }

  rt::setRepairNotice(showRepair);
  const std::string opening(displayName);
  gOpeningName = &opening;
  struct Opened {
    ~Opened() { gOpeningName = nullptr; }
  } opened;
  here = shareMode() == "M" ? openShared(file, displayName, createWithoutAsking)
                            : openAlone(file, displayName, createWithoutAsking);
  open = 1;
  file.clear();

  if (wasOpen == 0 && CLOSE_AFTER_CHECK == 1) {
    here = 0;
    open = 0;
    file.close();
    CHKERR("OPEN_/121");
  }
}

void CLOSE_(rt::RecordFile& file, std::uint8_t* openFlag, std::int32_t* openedHere) {
  if (!openedHere || *openedHere == 0) return;
  file.close();
  CLRERR();
  if (openFlag) *openFlag = 0;
}

void WARNCREATE_(std::string_view displayName) {
  const std::string name = nameOf(displayName);
  switch (createMode()) {
    case 0: return;
    case 1: {
      if (PAUSEYN_(name + " File not found!  Do you want to create it?", "C", 1) == "Y") return;
      MessageLine line;
      SETMESSAGE_("Exiting to DOS", MESSAGE_ALIGN, 0);
      rt::ui().present();
      GODOS(1);
    }
    default: {  // 2, and any mode that does not say the file may be created
      MessageLine line;
      SETMESSAGE_(name + " File not found!  Exiting to DOS...", MESSAGE_ALIGN, 1, PAUSE_FG,
                  PAUSE_BG);
      rt::ui().present();
      GODOS(1);
    }
  }
}

std::string RANDOMFILE_() {
  std::uniform_int_distribution<int> draw(10000, 99999);
  std::string name;
  for (int tries = 0; tries < 1000; ++tries) {
    name = "$TR" + std::to_string(draw(generator())) + ".TMP";
    std::error_code ec;
    if (!std::filesystem::exists(rt::hostPath(name), ec)) break;
  }
  return name;
}

bool checkDataFile(const std::string& name) {
  struct Known {
    const char* name;
    rt::RecordFile* file;
  };
  const Known known[] = {
      {"VENDORS", &VENDORS}, {"NETCODE", &NETCODE}, {"PRODUCTS", &PRODUCTS}, {"PRNCTL_", &PRNCTL_}};
  for (const Known& k : known)
    if (name == k.name) {
      OPEN_(*k.file, nullptr, nullptr, k.name, 1, 1);
      return true;
    }
  return false;
}

}  // namespace vend
