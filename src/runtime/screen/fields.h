// The line editor of an entry field: the text of one field as it is typed, with its cursor.
// Used by the screen services while ACCEPT is on an entry; it knows keys and text only.
//
// Strings, numbers, dates and times are edited as free text of the picture's width; the
// first character typed into a number, date or time before the cursor moved replaces the
// whole text (they are shown right-aligned or formatted, so typing over them would only
// mix old and new); Backspace as the first key erases such a text whole, and Esc (restore)
// brings back both the text and that rule. Patterns ("(###) ###-####") keep their literal
// characters in place: the cursor moves over the digit places only and typing, inserting and
// deleting work on the digits.
#pragma once
#include <string>
#include <vector>

#include "runtime/screen/keys.h"
#include "runtime/screen/picture.h"

namespace rt {

class EntryEdit {
 public:
  // `shown` is the field's text as shown when input reaches it.
  EntryEdit(const Picture& picture, unsigned options, std::string shown);

  enum class Result {
    Unhandled,  // not an editing key
    Moved,      // the cursor moved or the mode changed
    Changed,    // the text changed
    Full,       // the text changed and the last column was typed (for option 0x10)
    Refused,    // an editing key that cannot act here (a letter in a pattern): beep
  };
  // Acts on one key. `insert` is the insert/overwrite mode, toggled here by Ins.
  Result key(KeyCode k, bool& insert);
  // Types one byte as it stands, whatever its value (a control code typed by its code;
  // see runtime/screen/literal.h), without the case rule of option 0x02.
  Result literal(std::uint8_t byte, bool insert);

  const std::string& text() const { return text_; }
  int cursor() const { return pos_; }  // 0-based column inside the field
  int width() const { return width_; }
  bool changed() const { return text_ != original_; }
  void restore();  // back to the text it started with
  // Blank: no characters typed (patterns: every digit place blank).
  bool blank() const;

 private:
  bool slot(int i) const { return !pattern_ || slots_[static_cast<std::size_t>(i)]; }
  int nextSlot(int from) const;  // first digit place at or after from, or width
  int prevSlot(int from) const;  // last digit place before from, or -1
  int lastUsed() const;          // end of the typed text
  Result typeChar(char c, bool insert);
  void deleteAt(int at);  // removes the character (digit) at, closing the gap
  void rebuildPattern(const std::vector<char>& digits);
  std::vector<char> digitsFrom(int at) const;

  Picture picture_;
  int width_ = 0;
  unsigned options_ = 0;
  bool pattern_ = false;
  bool replaceFirst_ = false;    // numbers, dates, times: the first character clears
  bool replaceAtStart_ = false;  // replaceFirst_ as the field started (restore() re-arms it)
  bool pastEnd_ = false;         // the last column is filled and the cursor is after it
  std::vector<bool> slots_;      // pattern: true at digit places
  std::string literal_;          // pattern: the pattern itself
  std::string text_;
  std::string original_;
  int pos_ = 0;
};

}  // namespace rt
