// Code page 437: the PC's character set, every byte a glyph (0x01-0x1F and 0x7F included).
// The screen holds these bytes; the terminal shows them as the matching Unicode characters
// and typed Unicode characters come back as the byte that shows them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/base/text.h"

namespace rt::cp437 {

// The Unicode character shown for a byte (0x00 shows as a blank).
char32_t toUnicode(std::uint8_t byte);
// The byte that shows this character; nothing when code page 437 has no such character.
std::optional<std::uint8_t> fromUnicode(char32_t ch);
// Appends a character as UTF-8 (characters outside Unicode as U+FFFD).
void appendUtf8(std::string& out, char32_t ch);
// Reads the UTF-8 character that starts at `at` and moves `at` past it; nothing (and `at`
// unchanged) where the bytes there are not well-formed UTF-8.
inline std::optional<char32_t> readUtf8(std::string_view text, std::size_t& at) {
  return rt::text::readUtf8(text, at);
}
// Appends the byte's glyph as UTF-8.
inline void appendGlyph(std::string& out, std::uint8_t byte) { appendUtf8(out, toUnicode(byte)); }
// Code page 437 bytes as UTF-8 text (bytes below 0x80 are kept as they are).
std::string toUtf8(std::string_view cp437);

}  // namespace rt::cp437
