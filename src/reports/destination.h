// The report destination: the dialog that sends a report to a printer, the screen or a
// disk file, and the device set-up that completes the output name.
//
// Destination codes: dest::Printer, dest::Screen, dest::Disk (output/port.h).
#pragma once
#include <cstdint>
#include <string>

#include "output/port.h"
#include "runtime/screen/window.h"

namespace vend {

// The destination text chosen last in the dialog ("Printer", "Screen", "Disk").
inline std::string DEST_CHOICE;

// The dialog, 7 rows by 48 columns at screen row 9, column 17. The user picks the
// destination (Printer, Screen, Disk; with `third` — as the viewer calls it — Printer,
// Disk and an empty choice), then a printer by name (GETPRNCTL_), or a file name (one that
// output/diskname.h allows and that can be created; an existing file is replaced only
// when the user answers Yes to "NAME exists (SIZE, TIME). Replace it?"), and the copies;
// Enter or F10 on the last stop confirms. Returns 1 when
// confirmed, with the destination code, copies and MEM_DEVICE set (a printer's port, the
// file name, or a temporary file for the screen); 0 when left with Esc.
std::uint8_t GETDEVICE_(std::uint8_t& destination, std::int16_t& copies, bool third = false);

// The dialog's window, on the variables it shows and takes.
struct DeviceFields {
  std::string printerName;
  std::string fileName;
};
rt::WindowDef deviceScreen(bool third, DeviceFields& v, std::int16_t& copies);

// The stops of the dialog, by number.
namespace devstop {
inline constexpr int Start = 1, Choice = 2, PrinterName = 3, FileName = 4, Copies = 5, Confirm = 6;
}

// Prepares the printer codes for the destination and fills a blank MEM_DEVICE: "PRN" for
// the printer, a temporary file for the screen. A disk report without a name, or any other
// code, is an invalid call: a message, then the program ends with exit code 1.
void SETDEST_(std::uint8_t destination);

// The printer control file held open for a report run (OPENPC_ and CLOSEPC_).
void openPrinterFile(std::int32_t& openedHere);
void closePrinterFile(std::int32_t& openedHere);

}  // namespace vend
