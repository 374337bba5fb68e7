// Records as text: the columns of a data file, each field as the text that CSV and JSON
// carry, and back. Used by the data-file utility (import, export, dump) and its tests.
//
//   columns      every field without its prefix (CODE, NAME, ...); a GROUP is left out and
//                its members are listed instead
//   STRING       code page 437 bytes as UTF-8 text, trailing blanks removed; control bytes
//                below 0x20 pass through unchanged (a text to store may hold none, but
//                for the printer's control-code strings); a USER_ password is stored
//                in capitals, as the logon compares it
//   SHORT, LONG  integers
//   dates        a LONG day number as month/day/four-digit year ("7/4/1998"), blank for 0
//   DECIMAL      a plain decimal number with the field's places ("-12345.67", "30")
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/base/text.h"
#include "runtime/files/records.h"
#include "runtime/screen/cp437.h"

namespace vend::tableio {

// The fields that make up a row, in declaration order.
std::vector<const rt::FieldDecl*> columns(const rt::FileDecl& decl);
// The column name of a field: its name without the prefix and colon ("CODE").
std::string columnName(const rt::FieldDecl& field);
// The field a column name stands for (with or without the prefix, any case); groups are
// not columns. nullptr when there is none.
const rt::FieldDecl* findColumn(const rt::FileDecl& decl, std::string_view name);

// The text of a field of the record in the buffer.
std::string fieldText(const rt::RecordFile& file, const rt::FieldDecl& field);
// Parses text into the field of the buffer. Returns the problem ("not a number: 12a45"),
// or nothing when the field was stored. A blank text stores blanks or zero. On a problem
// the buffer is left as it was.
std::optional<std::string> setFieldText(rt::RecordFile& file, const rt::FieldDecl& field,
                                        std::string_view text);

// A field as a CSV cell carries it: its text, a text field's made safe from a spreadsheet's
// formulas (rt::text::formulaSafe). setFieldFromCell takes that form back.
std::string cellText(const rt::RecordFile& file, const rt::FieldDecl& field);
std::optional<std::string> setFieldFromCell(rt::RecordFile& file, const rt::FieldDecl& field,
                                            std::string_view cell);

// A value as messages show it: at most 40 characters (then "..."), line breaks, tabs and
// other control characters escaped ("\n", "\t", "\r", "\0", "\x1B"), as are bytes that are
// not UTF-8.
std::string shownValue(std::string_view text);

// One record as a JSON object, its members in column order (column name to value: strings as
// strings, SHORT, LONG and DECIMAL as numbers, dates as text as above, blank dates as "").
nlohmann::ordered_json recordJson(const rt::RecordFile& file);

// Day numbers (days since 28 December 1800) and month/day/year text.
std::string dateText(std::int32_t dayNumber);
// Accepts m/d/yyyy from 12/29/1800 (day 1) to 12/31/9999; nothing when the text is not such a
// date, the date does not exist, or it lies outside that range.
std::optional<std::int32_t> parseDate(std::string_view text);
// True when the text has the shape m/d/yyyy (whether or not that date exists).
bool dateShaped(std::string_view text);
// True when the text has that shape and names a day of the calendar.
bool dateExists(std::string_view text);

// Code page 437 bytes to UTF-8 (rt::cp437::toUtf8) and back (bytes below 0x80 are kept).
// The UTF-8 text is composed first (Unicode NFC), so that a letter written as its base
// letter and a combining accent is the code page's letter. Nothing when the text is not
// UTF-8 or holds a character the code page lacks.
using rt::cp437::toUtf8;
std::optional<std::string> fromUtf8(std::string_view utf8);
// The same, with what is wrong when it fails: "not UTF-8 (the byte \xE9 at character 4)",
// or each character that has no code page 437 form, by its place in the text
// ("no code page 437 form for € (U+20AC) at character 4").
struct CodePageText {
  std::optional<std::string> bytes;
  std::string problem;
};
CodePageText toCodePage(std::string_view utf8);

// One CSV line (rt::text::csvLine).
using rt::text::csvLine;

}  // namespace vend::tableio
