#include "reports/destination.h"

#include <cctype>

#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "open/openfile.h"
#include "output/diskname.h"
#include "output/document.h"
#include "output/port.h"
#include "printer/prnctl.h"
#include "reports/output.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

namespace vend {
namespace {

using namespace palette;

// The chosen printer's codes; none for a printer sent PDF, whose pages have no place for
// them.
void preparePrinterCodes() {
  if (outputForm(MEM_DEVICE) == OutputForm::Pdf) INITPC_DISK_();
  else INITPC_PRN_();
}

std::string trimRight(std::string_view s) { return std::string(rt::text::trimRight(s)); }

// Why the disk name typed may not take the report, or empty: a name the program keeps, one
// that leaves the folder or names a device or a link, one that cannot be created (a typing
// mistake, the user stays on it). An existing file is replaced only when the user says so.
std::string diskNameRefusal(const std::string& typed) {
  const DeviceName n = deviceName(typed);
  std::string refusal = reportFileRefusal(n.name);
  if (refusal.empty()) refusal = reportFileUnwritable(n.name);
  if (!refusal.empty() || n.append) return refusal;
  if (const auto question = replaceQuestion(n.name)) {
    if (PAUSEYN_(*question, "C", ASK_BEEP, "Y") != "Y") return " ";
  }
  return "";
}

}  // namespace

rt::WindowDef deviceScreen(bool third, DeviceFields& v, std::int16_t& copies) {
  rt::WindowDef d = rt::shadowedDialog(8, 50, Dialog);
  d.row = 9;
  d.col = 17;
  d.texts = {
      {1, 3, " Please choose a destination for the report ", DialogTitle},
      {3, 5, "Destination", std::nullopt},
      {4, 7, "Name", std::nullopt},
      {5, 5, "Copies", std::nullopt},
  };
  for (int row : {3, 4, 5}) d.texts.push_back({row, 16, "\xB3", DialogLine});
  d.displays = {
      {2, 10, "@s30", rt::Var(MESSAGE), std::nullopt},
      {3, 17, "@s7", rt::Var(DEST_CHOICE), DialogValue},
  };
  std::vector<rt::MenuItem> items =
      third ? std::vector<rt::MenuItem>{{3, 26, "Printer"}, {3, 34, "Disk"}, {3, 41, ""}}
            : std::vector<rt::MenuItem>{{3, 26, "Printer"}, {3, 34, "Screen"}, {3, 41, "Disk"}};
  d.fields = {
      rt::stop(2, 48),
      rt::menuField(rt::Var(DEST_CHOICE), std::move(items),
                    rt::MenuOpts{"", DialogLine, DialogTitle}),
      rt::entry(4, 17, "@s30", rt::Var(v.printerName),
                rt::EntryOpts{0, "", DialogValue, DialogEditing}),
      rt::entry(4, 17, "@s30", rt::Var(v.fileName),
                rt::EntryOpts{0, "", DialogValue, DialogEditing}),
      rt::entry(5, 17, "@n3", rt::Var(copies), rt::EntryOpts{0, "", DialogValue, DialogEditing}),
      rt::pause(5, 48),
  };
  return d;
}

namespace {

// The destination dialog while it is open: the values it shows and takes, and where the
// user is in it. One function for each stop the user leaves.
struct DeviceDialog {
  DeviceDialog(rt::Ui& screen, std::uint8_t& chosen, std::int16_t& count)
      : ui(screen), destination(chosen), copies(count) {}

  rt::Ui& ui;
  std::uint8_t& destination;
  std::int16_t& copies;
  DeviceFields v;
  bool saving = false;      // F10 is completing the stops in turn
  bool screenName = false;  // the file name shows the screen's "CON"
  std::string diskName;     // the file name typed before the screen was chosen
  bool done = false;
  std::uint8_t result = 0;

  void run();
  void key();
  void leave(int at, rt::KeyCode k);
  void choice();
  void choosePrinter();
  void chooseScreen();
  void chooseDisk();
  void printerName();
  void fileName();
  void confirm(rt::KeyCode k);
};

void DeviceDialog::run() {
  ui.hide(devstop::PrinterName);
  ui.hide(devstop::FileName);
  ui.select(devstop::Start);
  // What a field refuses (a letter in the copies) is said in the message area.
  auto before = ui.setRefusalNotice([&](const std::string& reason) {
    MESSAGE = alignText(reason, 30, "C");
    ui.displayField(1);
  });
  while (!done) key();
  ui.alert();
  ui.setRefusalNotice(std::move(before));
}

// One key at the stop the user is on.
void DeviceDialog::key() {
  MESSAGE = alignText(MESSAGE, 30, "C");
  ui.displayField(1);
  ui.displayField(2);
  ui.alert();
  ui.alert(SAVE_KEY);
  ui.alert(EXIT_KEY);
  ui.alert(rt::key::Tab);
  ui.accept();
  MESSAGE.clear();
  const rt::KeyCode k = ui.keyCode();
  const int at = ui.field();
  if (k == EXIT_KEY) {
    done = true;
    return;
  }
  if (k == SAVE_KEY) {
    // The values on screen, and every stop completed in turn from here.
    ui.update();
    saving = true;
    ui.select(at);
    ui.markComplete();
    return;
  }
  if (k == rt::key::Up || k == rt::key::ShiftTab) {
    // Back a stop, as in the forms: from the confirm stop to the copies (the screen has
    // none to give: back to the destination); the entries go back by themselves.
    if (at == devstop::Confirm)
      ui.select(destination == dest::Screen ? devstop::Choice : devstop::Copies);
    return;
  }
  ui.update(at);
  if (k != rt::key::None) saving = false;
  leave(at, k);
}

// The stop `at` left with key k (None when F10 completes it).
void DeviceDialog::leave(int at, rt::KeyCode k) {
  switch (at) {
    case devstop::Start: done = k == rt::key::Esc; break;
    case devstop::Choice: choice(); break;
    case devstop::PrinterName: printerName(); break;
    case devstop::FileName: fileName(); break;
    case devstop::Copies: ui.select(devstop::Confirm); break;
    case devstop::Confirm: confirm(k); break;
    default: break;
  }
}

void DeviceDialog::choice() {
  const std::string choice = trimRight(DEST_CHOICE);
  if (choice == "Printer") choosePrinter();
  else if (choice == "Screen") chooseScreen();
  else if (choice == "Disk") chooseDisk();
  else ui.select(devstop::Choice);  // the empty choice leads nowhere
}

void DeviceDialog::choosePrinter() {
  ui.hide(devstop::FileName);
  v.printerName = PRINTER_NAME;
  ui.unhide(devstop::PrinterName);
  ui.display(devstop::PrinterName);
  destination = dest::Printer;
  ui.select(devstop::PrinterName);
}

void DeviceDialog::chooseScreen() {
  ui.hide(devstop::PrinterName);
  ui.hide(devstop::FileName);
  MEM_DEVICE = RANDOMFILE_();
  if (!screenName) diskName = v.fileName;
  v.fileName = "CON";
  screenName = true;
  ui.unhide(devstop::FileName);
  ui.display(devstop::FileName);
  INITPC_VIEW_();
  destination = dest::Screen;
  copies = 1;
  ui.display(devstop::Copies);
  ui.select(devstop::Confirm);
}

void DeviceDialog::chooseDisk() {
  ui.hide(devstop::PrinterName);
  ui.hide(devstop::FileName);
  INITPC_DISK_();
  destination = dest::Disk;
  // The screen's "CON" is no file name: the name typed last comes back.
  if (screenName) v.fileName = diskName;
  screenName = false;
  ui.unhide(devstop::FileName);
  ui.display(devstop::FileName);
  ui.select(devstop::FileName);
}

void DeviceDialog::printerName() {
  if (GETPRNCTL_(&v.printerName, &MEM_DEVICE) != 1) {
    ui.select(devstop::PrinterName);
    return;
  }
  preparePrinterCodes();
  // The chosen printer's name (the hidden file name shares its place).
  ui.display(devstop::PrinterName);
  ui.display(devstop::Copies);
  ui.select(devstop::Copies);
}

void DeviceDialog::fileName() {
  const std::string refusal = diskNameRefusal(v.fileName);
  if (!refusal.empty()) {
    // A replacement the user declined stays on the name without a word.
    MESSAGE = refusal == " " ? std::string() : refusal;
    if (refusal != " ") ui.beep();
    ui.select(devstop::FileName);
    return;
  }
  MEM_DEVICE = v.fileName;
  copies = 1;
  ui.display(devstop::Copies);
  ui.select(devstop::Confirm);
}

void DeviceDialog::confirm(rt::KeyCode k) {
  if (k == rt::key::Enter || k == SAVE_KEY || (k == rt::key::None && saving)) {
    result = 1;
    done = true;
    return;
  }
  ui.beep();
  ui.select(devstop::Confirm);
}

}  // namespace

std::uint8_t GETDEVICE_(std::uint8_t& destination, std::int16_t& copies, bool third) {
  std::int32_t printerHere = 0;
  OPENPC_(printerHere);
  DeviceDialog dialog(rt::ui(), destination, copies);
  {
    DEST_CHOICE.clear();
    rt::OpenWindow win(deviceScreen(third, dialog.v, copies));
    dialog.run();
  }
  CLOSEPC_(printerHere);
  return dialog.result;
}

// Pass the same variable to both calls, as GETDEVICE_ does with printerHere.
void openPrinterFile(std::int32_t& openedHere) { OPENPC_(openedHere); }
void closePrinterFile(std::int32_t& openedHere) { CLOSEPC_(openedHere); }

void SETDEST_(std::uint8_t destination) {
  switch (destination) {
    case dest::Printer:
      if (rt::text::isBlank(MEM_DEVICE)) MEM_DEVICE = "PRN";
      preparePrinterCodes();
      return;
    case dest::Screen:
      INITPC_VIEW_();
      if (rt::text::isBlank(MEM_DEVICE)) MEM_DEVICE = RANDOMFILE_();
      return;
    case dest::Disk:
      INITPC_DISK_();
      if (rt::text::isBlank(MEM_DEVICE)) {
        PAUSEMSG_(" Filename missing from Mem:Device");
        GODOS(1);
      }
      return;
    default: PAUSEMSG_("Invalid call to SetDest_()"); GODOS(1);
  }
}

}  // namespace vend
