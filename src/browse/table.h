// The browse table: one engine behind every scrolling table of the program.
//
// A table is a descriptor (TableDef: the file and its browse key, the screen with the list
// geometry, the locator, the indicator cells, the detail fields, what a page entry holds
// and how a row is drawn, a filter, the update form, the access codes, the error locations
// and extra keys) run by a BrowseTable. The vendor table, the terms table, the products a
// vendor carries and the tag selection lists are each a descriptor and a screen.
//
// The screen has three input stops, in this order: the exit stop and the pre-list stop
// (both invisible) and the list (a point field over the list rows); listStops() makes them.
// Its display fields are the detail pane: each is shown from its variable (a field of the
// record buffer) at every input cycle, after the highlighted record has been read.
//
// A run, as the procedure it stands for:
// - entry: OPEN_ the file (and the files it needs besides), keep the caller's ACTION, open
//   the window, ask CHKPASS_ for the open code, cache the browse key, then show the first
//   page (maintenance) or the page around the caller's record (select mode, ACTION 4);
// - input cycles: the indicators (recomputed when the record count changed), ACTION back
//   to the caller's value and MESSAGE centred, the highlighted record read by position,
//   the detail pane, the alert keys, input on the stop, and what the key asks for: the
//   locator with type-ahead, moving and scrolling by one record, paging, add, copy,
//   multiple add, change, delete, and Enter picking the record in select mode;
// - exit: CLOSE_ what the table opened, empty the page, free the key cache.
//
// Find in any field (when the descriptor names searchable fields and FIND_ANY_FIELD is on):
// FIND_KEY on the list asks on the message line for a text (the last one offered again);
// Enter finds the next record after the highlighted one, in the table's order, that holds
// it in a searchable field (search.h), and the page is rebuilt around it; FIND_NEXT_KEY
// finds the next one again. The search reads the file once in record order, keeping the
// first record after the highlighted one and the first of all (for going on from the top,
// which a notice on the message line tells); it shows how far it has come when it takes
// a while, and Esc stops it. Nothing found says so and leaves the page as it was.
//
// The page holds at most `rows` entries, each the record's position and a copy of the
// browse key's fields (and whatever fillEntry keeps for drawing). Every page step and
// every read is followed by CHKERR with its location (TableLocations). A highlighted record
// that another station deleted is noticed when it is read and the page is rebuilt around
// its place without a word; the record count changing elsewhere updates the arrows.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/search.h"
#include "frame/globals.h"
#include "frame/palette.h"
#include "runtime/files/records.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

namespace vend {

// One row of the page.
struct PageEntry {
  std::int32_t position = 0;        // record number in the data file
  std::string key;                  // the browse key's fields as stored, one after the other
  std::vector<std::string> data{};  // what fillEntry keeps for drawing the row
};

// The error location of every page and file step of a table ("VEND11/454" ...).
struct TableLocations {
  std::string scrollForward;  // getting the new last page entry after scrolling forward
  std::string scrollBack;     // getting the new page entry 1 after scrolling back
  std::string fillNext;       // reading the next record while filling forward
  std::string fillAppend;     // appending the entry to the page
  std::string fillDropFirst;  // dropping page entry 1 from an over-full page
  std::string firstEntry;     // getting page entry 1 before scrolling back or paging back
  std::string fillPrevious;   // reading the previous record while filling backward
  std::string fillInsert;     // inserting the entry at the top of the page
  std::string fillDropLast;   // dropping the entry beyond the last row
  std::string loadRecord;     // reading the highlighted record by position
  std::string loadEntry;      // getting the current row's page entry
  std::string firstRecord;    // reading the first record for the indicators
  std::string lastRecord;     // reading the last record for the indicators
  // Optional (empty: as the others say): reading back the record that was current after
  // the indicators were found (one that went meanwhile is passed over), and reading the
  // highlighted record again before a list key acts on it (empty: loadRecord).
  std::string restoreCurrent{};
  std::string reloadRecord{};
};

// The source lines of a module's table steps, named as in TableLocations (0 for an
// optional one: none).
struct TableLines {
  int scrollForward, scrollBack, fillNext, fillAppend, fillDropFirst, firstEntry, fillPrevious,
      fillInsert, fillDropLast, loadRecord, loadEntry, firstRecord, lastRecord;
  int restoreCurrent = 0, reloadRecord = 0;
};
// The locations of a module ("VEND12") from its source lines.
TableLocations tableLocations(std::string_view module, const TableLines& lines);

// A file a table opens besides its own.
struct TableFile {
  rt::RecordFile* file = nullptr;
  std::uint8_t* openFlag = nullptr;
  std::string name;  // display name for OPEN_
};

struct ScreenCell {
  int row = 1, col = 1;
};

class BrowseTable;

struct TableDef {
  // The data file, its open flag and display name, and the files opened besides it.
  rt::RecordFile* file = nullptr;
  std::uint8_t* openFlag = nullptr;
  std::string fileName;
  std::vector<TableFile> alsoOpen{};
  // The browse key and its first field, which the list shows and the locator types into.
  std::string browseKey;
  rt::FieldRef listField{};
  double cacheFactor = 0.25;

  // The window, with listStops() as its input fields and the detail pane as its displays.
  // The list's geometry is its point field's: the first row's bar, the rows, the bar width
  // (window coordinates); the area scrolled and blanked is the bar's columns over all rows.
  rt::WindowDef screen{};
  rt::Attr listAttr = palette::Face;  // the list rows' colour (blanked rows, drawn keys)
  int keyCol = 1;                     // where the default row drawing writes the list field

  // The locator (width 0: none) and its place.
  int locatorWidth = 0;
  int locatorRow = 1, locatorCol = 1;

  // The indicator cells: up in the first, down in the second pair. Off: none shown.
  bool indicators = false;
  std::array<ScreenCell, 2> upCells{};
  std::array<ScreenCell, 2> downCells{};
  rt::Attr indicatorAttr = palette::Face;
  // What an indicator cell shows when no arrow applies (the list's border line).
  std::uint8_t noIndicator = 0xB3;

  // What an entry keeps besides position and key, taken from the record just read.
  std::function<void(PageEntry&)> fillEntry{};
  // Draws an entry on list row `row` (1-based). Default: the list field at keyCol.
  std::function<void(const PageEntry&, int row)> drawRow{};
  // Records the list leaves out: every read while filling or finding the first and last
  // record passes over a record for which this is false.
  std::function<bool()> filter{};
  // The update form, called with ACTION 1, 2 or 3 and the record in the buffer; it sets
  // ACTION to 0 when it wrote the record. None: every request stays undone.
  std::function<void()> form{};
  // The keys of the pattern a table may go without.
  bool multiAdd = true;  // MULTI_ADD_KEY
  bool copy = true;      // COPY_KEY
  // Asked (PAUSEYN_) before an empty table starts an add; empty: the add starts at once.
  // Any answer but yes leaves the table.
  std::string emptyQuestion{};
  // Shown (PAUSEMSG_) when the highlighted record has gone; empty: the page is rebuilt
  // without a word.
  std::string deletedNotice{};
  // Start as in select mode whatever ACTION the caller passed (the caller's ACTION still
  // comes back at every cycle, so Enter does not pick).
  bool selectEntry = false;

  // Find in any field (FIND_KEY, FIND_NEXT_KEY on the list): the fields it looks through,
  // as the table's form shows them. None: the table has no find.
  std::vector<SearchField> searchFields{};

  // Access codes asked of CHKPASS_.
  std::int32_t openAccess = 0, addAccess = 0, changeAccess = 0, deleteAccess = 0;

  TableLocations at{};

  // After the access check, before the first page: false leaves the table.
  std::function<bool(BrowseTable&)> onEntry{};
  // Keys a table adds: called after input on any stop (1 exit, 2 pre-list, 3 list) before
  // the pattern's keys. True: handled, input stays on that stop.
  std::function<bool(BrowseTable&, rt::KeyCode, int stop)> onKey{};
  // Keys a table adds on the list, after the locator step and with the highlighted record
  // read. True: handled.
  std::function<bool(BrowseTable&, rt::KeyCode)> onListKey{};
};

// The three input stops of a table's window: two invisible stops at (row, col), then the
// list's bar over `rows` rows of `width` columns from (barRow, barCol).
std::vector<rt::Field> listStops(int row, int col, int barRow, int barCol, int rows, int width,
                                 rt::Attr barAttr);

// A table's F5 key (onKey): on the list, the highlighted record is read into the buffer
// first; `print` runs with ACTION 0, and the page is read again from its first row, as
// printing moves the file's position. Empty `print`: F5 only reads the page again.
std::function<bool(BrowseTable&, rt::KeyCode, int stop)> printKey(std::function<void()> print);

class BrowseTable {
 public:
  static constexpr int kExitStop = 1;
  static constexpr int kPreListStop = 2;
  static constexpr int kList = 3;

  explicit BrowseTable(TableDef def);
  BrowseTable(const BrowseTable&) = delete;
  BrowseTable& operator=(const BrowseTable&) = delete;

  // The table procedure: entry, input cycles, exit. ACTION on return as the pattern says.
  void run();

  // ---- for the extra keys of a table ----------------------------------------------------
  const TableDef& def() const { return def_; }
  rt::RecordFile& file() { return *def_.file; }
  const std::vector<PageEntry>& page() const { return page_; }
  int currentRow() const { return row_; }
  const std::string& locator() const { return locator_; }
  bool selectMode() const { return savedAction_ == action::View; }

  // Reads the highlighted record into the buffer. Loaded: it is there. NoEntry: the page
  // has no entry on the current row. Rebuilt: the record had gone and the page was rebuilt
  // around its place (start the cycle again).
  enum class Load { Loaded, NoEntry, Rebuilt };
  Load loadHighlighted(bool again = false);
  // The entry of the current row made again from the record buffer, drawn and stored back
  // into the page (`location` for the page step).
  void refillRow(std::string_view location);
  // Down: the bar one row down, or the list scrolled forward one record on the last row.
  void moveDown();
  // The page read again forward from page entry 1 (after a delete, or after printing).
  void rebuildFromFirst();
  void recomputeIndicators();
  // Find in any field: asks for the text first unless `again` (and a text was found before).
  void find(bool again);

 private:
  struct Component {
    std::uint16_t offset = 0, length = 0;
  };

  void enter();
  void cycle();
  void leave();
  void listHandling(rt::KeyCode k);
  bool locatorStep(rt::KeyCode k);  // false when a locator key is waiting afterwards
  bool interrupted(rt::KeyCode& k);
  void emptyTableAdd();
  void add(rt::KeyCode startedBy);
  void change();
  void remove();
  bool callForm(std::int16_t action);

  // Page operations.
  bool fill(bool forward);
  bool fillForward() { return fill(true); }
  bool fillBackward() { return fill(false); }
  bool fillPageForward(bool interruptible = false);
  void scrollForward();
  void scrollBack();
  void nextPage();
  void previousPage();
  void firstPage();
  void lastPage();
  void rebuildAroundTarget();
  void redraw();
  void positionAt(const PageEntry& e, bool forward);

  // The page list, each step setting the error code as the services do.
  void pageGet(int i, PageEntry& out) const;
  void pageAppend(PageEntry e);
  void pageInsertFirst(PageEntry e);
  void pageDrop(int i);

  PageEntry entryFromRecord();
  void putKey(const PageEntry& e);
  bool passes() const { return !def_.filter || def_.filter(); }
  bool sameKey(const PageEntry& e) const;
  std::string listText(const PageEntry& e) const;
  void drawRow(const PageEntry& e, int row);
  void blankRows(int first, int count);
  void showLocator();
  void showIndicators();
  void setBar();
  rt::Key& key();
  // A notice on the message line (screen row 25) until the next key.
  void showNotice(std::string_view text);
  void clearNotice();

  TableDef def_;
  int rows_ = 1, barRow_ = 1, barCol_ = 1, barWidth_ = 1;  // the point field's
  std::vector<Component> components_;
  std::size_t listOffset_ = 0, listLength_ = 0;

  std::vector<PageEntry> page_;
  int row_ = 1;
  std::int32_t target_ = 0;
  std::string locator_;
  std::uint8_t recordsExist_ = 0;
  bool typeAhead_ = false;
  std::int32_t firstPos_ = 0, lastPos_ = 0;
  std::int64_t countAtIndicators_ = -1;
  std::uint8_t upChar_ = 0xB3, downChar_ = 0xB3;
  std::int16_t savedAction_ = 0;
  std::vector<std::uint8_t> lastAdded_;
  bool haveLastAdded_ = false;
  rt::KeyCode addKey_ = 0;
  bool loaded_ = false;
  bool leaving_ = false;
  std::int32_t openedHere_ = 0;
  std::vector<std::int32_t> alsoOpenedHere_;
  std::vector<rt::Cell> underNotice_;  // row 25 as it was before the notice
};

}  // namespace vend
