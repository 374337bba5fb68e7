// The text-file routines under the report viewer: reading a report file of any length by
// line number through a line index built as far as it was asked, searching it, printing a
// range of it with the printer's codes in place of the placeholders, and repairing the
// line ends of a report written to disk.
//
// Lines. A line is the run of bytes up to a line feed; carriage returns directly after the
// line feed belong to the line end; a carriage return elsewhere stays in the line but is
// never shown. A line is read in one piece of at most 1023 bytes: a longer one is split and
// the next piece counts as the next line. The last line needs no line feed.
//
// Placeholders. A report shown on screen carries a printer code as 30 bytes: the code
// number 1 to 19 and 29 bytes 0xFF. A placeholder takes no column when a line is shown or
// searched and is replaced by the printer's code string when the range is printed; a code
// byte 10 or 13 is neither a line feed nor a carriage return of a line end.
//
// The index. Entry i is the offset of line i + 1 in the file, 32 bits little-endian (64
// bits for a file of 4 GiB or more). The index file lives in the current directory while
// the file is viewed: a screen report $TRnnnnn.TMP is indexed in $TInnnnn.TMP; any other
// file in its name followed by ".$INDEX" (ERROR.LOG.$INDEX). Any
// line already indexed is reached with one read of the index and one of the file.
//
// Lines (the lines indexed so far) and AtEnd (1 once a read met the end of the file) are
// the caller's, set to 0 before VIEWOPEN__ and passed to every reading call; once AtEnd is
// set, Lines is the number of lines of the file. One file is viewed at a time.
//
// Failures set the current error code (runtime/files/errors.h) from the operating
// system's error, and the routines return normally; the caller tests the code.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vend {

// A file viewed from the command line (a log, any text file) may hold NUL bytes in its
// lines, as the error log does in its binary error code: with this on, a NUL shows (and is
// searched and measured) as a blank instead of ending the line's text. Off for reports.
void showNulAsBlank(bool on);

// Opens the file (a DOS name, or a host path when it begins with "/") and creates its
// empty index file. Trailing blanks of the name are ignored.
void VIEWOPEN__(std::string_view name);
// Closes the file and the index, and deletes the index file.
void VIEWCLOSE__();

// When the index file cannot be written (a full disk) the index goes on in memory: every
// line's offset up to a bound (4 Mi lines), then every second line's, every fourth's ...,
// a line between two kept ones read on to from the one before it; the file is read to its
// true end all the same. Once after that happened, what to tell the user; else empty.
std::string takeIndexNotice();
// The bound of offsets kept in memory (for tests).
void setIndexMemoryBound(std::size_t entries);

// Line `line` (from 1) from text column `column` (from 1), `width` characters, into
// `buffer`, blank-padded to its length. 1 when the line exists, 0 past the end.
std::int16_t VIEWREAD__(std::int32_t line, std::string& buffer, std::int32_t column,
                        std::int32_t width, std::int32_t& lines, std::int16_t& atEnd);

// The greatest length, without the first character and trailing blanks, of lines
// first..last counted from 0 (stopping at the end of the file); 0 when none was read.
std::int16_t VIEWLEN__(std::int32_t first, std::int32_t last, std::int32_t& lines,
                       std::int16_t& atEnd);

// The first line from `start` on (from 1) that holds `text` (trailing blanks dropped, at
// most 30 characters, the letters a to z matched without regard to case, placeholders and
// carriage returns left out of the line); 0 when none. An empty text matches line start.
std::int32_t VIEWSEARCH__(std::string_view text, std::int32_t start, std::int32_t& lines,
                          std::int16_t& atEnd);

// True when the device or file `device` names for printing is the file being viewed (the
// same file under whatever name: compared by device and inode).
bool isViewedFile(std::string_view device);

// Writes lines first..last (from 1, both already indexed) to the device or file `device`
// through the report output, every placeholder replaced by its code string from `control`
// (the 606-byte printer control record: code k at 36 + 30 x (k - 1), its trailing NUL
// bytes dropped). Nothing when `control` is not 606 bytes; an empty output when first >
// last. An output that cannot be written leaves the error code set; so does the file being
// viewed as the output, which is left as it is.
void VIEWPRINT__(std::string_view device, std::int32_t first, std::int32_t last,
                 std::span<const std::uint8_t> control);

// Repairs the line ends of a report written to disk: NUL, carriage return and end-of-file
// mark (0x1A) bytes are removed and every line feed becomes carriage return, line feed.
// The result is written to a work file beside it that replaces the file at the end; a
// failing step leaves the file as it was and the error code set. A printer port is left
// alone.
void FIXFILE__(std::string_view name);

// The name of the index file for a file name ("C:\REPORTS\$TR40312.TMP" -> "$TI40312.TMP",
// "ERROR.LOG" -> "ERROR.LOG.$INDEX"), and of the work file for repairing it
// ("REPORT.TXT" -> "REPORT.TXT.$FIXING"); both without a directory.
std::string indexFileName(std::string_view name);
std::string workFileName(std::string_view name);

// The work files of the viewer and of screen reports are held with a lock while a program
// uses them (the viewer's index and a repair's copy from their making, a screen report by
// holdWorkFile() from before its first line), so that a station tells them from those of a
// program that was killed: at its start it removes, from its current directory, every such
// file that no live program holds (and that was not changed in the last seconds, which a
// file just being made may be). The count removed.
bool holdWorkFile(const std::string& path);  // false when it cannot be made or held
void releaseWorkFile(const std::string& path);
int removeDeadWorkFiles(const std::string& folder = ".", int youngerThanSeconds = 2);

// The error code for an operating system error number.
int textFileError(int osError);

}  // namespace vend
