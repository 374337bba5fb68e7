// The tag selection list: a descriptor of the browse table over VENDORS in code order with
// a tag column, in front of a report that prints the tagged vendors. Its instances are the
// report menu's POINTER1 and POINTER2 (reports/reportmenu.h); the list only knows the
// report it runs on F5 as the TagList's `report`.
//
// Opening a list clears the user's tags of its table. Ctrl-T, Ctrl-U and Ctrl-F tag,
// untag and flip the highlighted vendor (and move the bar down); Alt-T, Alt-U and Alt-F do
// it for every vendor, with their progress on the message line. Each tag's value is the
// running sequence number of the list. F5 asks "Print Tagged Items Only?" and prints. The
// lists have no update form: Ins, Enter, Del and the copy keys change nothing.
//
// The list holds the tag file open while it runs, so that its single tags share one open
// and the bulk keys run as one batch under the tag file's lock.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browse/table.h"
#include "runtime/screen/keys.h"

namespace vend {

inline constexpr int CLEAR_TAGS_ON_ENTRY = 1;
inline constexpr int TAG_MOVES_DOWN = 1;
inline constexpr rt::KeyCode TAG_KEY = rt::key::ctrl('T');
inline constexpr rt::KeyCode UNTAG_KEY = rt::key::ctrl('U');
inline constexpr rt::KeyCode FLIP_KEY = rt::key::ctrl('F');
inline constexpr rt::KeyCode TAG_ALL_KEY = rt::key::alt('T');
inline constexpr rt::KeyCode UNTAG_ALL_KEY = rt::key::alt('U');
inline constexpr rt::KeyCode FLIP_ALL_KEY = rt::key::alt('F');

// A piece of a list's legend: a key ("F5 ", "^T") or the words after it, at a screen column.
struct LegendPiece {
  int col = 1;
  std::string text;
  bool key = false;
};

// What makes one list: its tag table, title, heading places, legend, question form and
// the module of its error locations (its lines are those of the first list plus `shift`).
struct TagList {
  int table = 1;
  std::string title;
  int nameCol = 27, phoneCol = 54;  // heading places, screen columns
  std::vector<LegendPiece> legend;  // on screen row 21
  std::function<void()> report;
  std::string module;
  int shift = 0;
};
// The list's state while it runs.
struct TagListState {
  bool tagsExist = false;
  std::int32_t sequence = 0;
};

rt::WindowDef tagListScreen(const TagList& list);
TableDef tagListTable(const TagList& list, TagListState& state);
// Runs a list: the tag file held open around the table.
void runTagList(const TagList& list);

}  // namespace vend
