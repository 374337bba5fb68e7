// The report viewer: a text file of any length on the 25 x 80 screen, 23 lines at a time,
// moved by line, page and 10 columns, to the top and the bottom; searched; rows at the top
// and columns at the left frozen; a range marked and printed to a printer or a disk file.
//
// Screen: row 1 a grey bar with the message field (MESSAGE, 78 characters from column 2);
// rows 2 to 24 the text; row 25 the status bar with the row, column and marked ranges and
// the main keys. Text row i shows line top + i - 1 from text column left on; frozen rows
// (the first R text rows) and frozen columns (the first K screen columns) keep what they
// showed when they were frozen, in bright white on red.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vend {

// Views the file named (a DOS name, or a host path beginning with "/"; trailing blanks
// ignored) until Esc. A file that cannot be opened is reported ("Cannot open NAME, Error:
// TEXT") and the viewer returns. MEM_DEVICE and the status items are as before on return.
void VIEW_(std::string& fileName);
// What the last VIEW_ said when it could not open its file; empty when it could.
const std::string& viewOpenFailure();

// Brings the text area from the shown top line and left column to the wanted ones: one
// line down or up scrolls and draws one row, anything else redraws every scrolling row.
// Sets MESSAGE to the start or end notice when it is blank. rowLock and colLock are the
// frozen rows and columns plus 1.
void VIEWSHOW_(std::int32_t& shownTop, std::int32_t& wantedTop, std::int32_t& shownLeft,
               std::int32_t& wantedLeft, std::string& buffer, std::uint8_t& rowLock,
               std::uint8_t& colLock, std::int32_t& lines, std::int16_t& atEnd);

// Lets the user point at a text row ("R": rows 1 to 22, "L": lines 1 to 23) or a screen
// column ("C": 1 to 79) with a bar starting at `position`. 1 with the position chosen, 0
// after Esc. Any other kind is an invalid call that ends the program.
std::uint8_t VIEWPOINT_(std::string_view kind, std::int32_t& position);

// The key help, until a key is pressed.
void VIEWHELP_();

// The viewer's notices by number (1 "*** Start of Report ***" ... 13 "Printing"); any other
// number gives the text of the previous call.
std::string VIEWMSG_(std::uint8_t number);

// Asks for a search text (into `text`, blank when the user cancels) and searches from the
// line after `top`: the line found, 0 when none or when no text was given.
std::int32_t VIEWSEARCH_(std::string& text, std::int32_t top, std::int32_t& lines,
                         std::int16_t& atEnd);
// The same search with the text kept, without asking.
std::int32_t VIEWSEARCHA_(std::string& text, std::int32_t top, std::int32_t& lines,
                          std::int16_t& atEnd);

// Shows a freeze: "R" the text rows above screen row lock + 1, "C" the first lock - 1
// columns of every text row, rewritten in bright white on red.
void VIEWLOCK_(std::string_view kind, std::uint8_t lock);
// Ends both freezes: the text rows back in the normal colour, both locks 1, and the shown
// top -2 so that the next drawing redraws every row.
void VIEWUNLOCK_(std::int32_t& shownTop, std::uint8_t& rowLock, std::uint8_t& colLock);

// Where the print command sends the marked lines: sets the destination (dest::Printer or
// dest::Disk, output/port.h), the copies and MEM_DEVICE, and returns 1, or 0 when the user
// leaves without choosing. It is the report destination dialog offering only "Printer" and
// "Disk" (GETDEVICE_ with its third choice); that dialog belongs to the reports, which
// show their screen output in this viewer, so the program puts it here
// (connectViewerToReports in reports/run.h). While it is empty the print command
// says "Printing is not available here" and prints nothing.
using PrintDestination =
    std::function<std::uint8_t(std::uint8_t& destination, std::int16_t& copies)>;
PrintDestination& viewerPrintDestination();

// The print command asks the destination through viewerPrintDestination(), then prints each copy
// with VIEWPRINT_ (and repairs a disk file's line ends with FIXFILE_).
//
// Prints lines markTop (1 when 0) to markBottom (the last line when 0; reading the file to
// its end first when that is not yet known) to `device`, with the printer's codes from the
// printer control record; an error is shown after printing.
void VIEWPRINT_(std::string& device, std::int32_t markTop, std::int32_t markBottom,
                std::int32_t& lines, std::int16_t& atEnd);

// Repairs the line ends of a disk file, with "Fixing NAME . . ." on the message line.
void FIXFILE_(std::string& name);

}  // namespace vend
