// Small text helpers every layer uses: blanks trimmed, ASCII letters and digits, upper case,
// names compared without regard to case. Bytes above 127 (code page 437) are left as they are.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::text {

constexpr bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text in upper case.
std::string upper(std::string_view s);

// The text less the leading and trailing characters of `blanks`.
std::string_view trim(std::string_view s, std::string_view blanks = " ");
// The text less the trailing characters of `blanks`.
std::string_view trimRight(std::string_view s, std::string_view blanks = " ");
// What a line of a text file may have around its words: blanks, tabs, carriage returns.
inline constexpr std::string_view kLineBlanks = " \t\r";

// The text cut or blank-padded to `width` characters.
std::string padded(std::string_view s, std::size_t width);
// True when the text is empty or nothing but blanks.
bool isBlank(std::string_view s);

// Reads the UTF-8 character that starts at `at` and moves `at` past it; nothing (and `at`
// unchanged) where the bytes there are not well-formed UTF-8.
std::optional<char32_t> readUtf8(std::string_view text, std::size_t& at);

// A value as a message shows it: at most `most` characters (then "..."), line breaks, tabs
// and other control characters escaped ("\n", "\t", "\r", "\0", "\x1B"), as are bytes that
// are not UTF-8, so that nothing of it acts on a terminal.
std::string shown(std::string_view text, std::size_t most);

// Two names alike but for the case of their letters.
bool sameNoCase(std::string_view a, std::string_view b);

// A spreadsheet takes a cell that begins with =, +, -, @, a tab or a carriage return for a
// formula and runs it. formulaSafe writes such a text with one apostrophe in front (after
// the apostrophes it already begins with, if any), which a spreadsheet shows as text;
// formulaTakenBack takes that apostrophe off again, so that every text comes back as it
// was written. Texts of any other beginning are left as they are by both.
std::string formulaSafe(std::string_view cell);
std::string formulaTakenBack(std::string_view cell);

// One CSV line (no line end): fields quoted when they hold a comma, a quote, a line break,
// or leading or trailing blanks; quotes doubled.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace rt::text
