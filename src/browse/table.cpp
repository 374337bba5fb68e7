#include "browse/table.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "data/chkerr.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "idle/helpers.h"
#include "idle/idle.h"
#include "logon/access.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

bool readPastEnd() { return rt::errorCode() == rt::err::RecordNotAvailable; }

// A key setting matches its own code and, when it is a capital letter, the small one too.
bool keyIs(rt::KeyCode k, rt::KeyCode setting) {
  return k == setting || (setting >= 'A' && setting <= 'Z' && k == setting + 32);
}

std::string trimRight(std::string_view s) { return std::string(rt::text::trimRight(s)); }

// COLOR for an attribute byte: the foreground with its blink bit as 16..31.
void colorOf(rt::Attr a) { rt::ui().color((a & 0x0F) + ((a & 0x80) ? 16 : 0), (a >> 4) & 0x07); }

// The text last looked for in each file's tables, offered again by the next find.
std::string& lastFind(const std::string& file) {
  static std::map<std::string, std::string> last;
  return last[file];
}

// The find prompt on the message line: "Find:" and FIND_WIDTH characters, offering the text
// last looked for (the first character typed replaces it; Backspace, Right or End keep it
// for editing at its end). The text typed, or nothing when the user leaves with Esc.
std::optional<std::string> findPrompt(const std::string& last) {
  rt::Ui& ui = rt::ui();
  StatusOff quiet;
  rt::WindowDef d;
  d.rows = 1;
  d.cols = rt::kCols;
  d.row = 25;
  d.col = 1;
  d.attr = palette::Face;
  d.texts = {{1, 2, "Find:", std::nullopt}};
  rt::OpenWindow win(d);
  std::string text = last.substr(0, FIND_WIDTH);
  bool offered = !text.empty();
  constexpr int kCol = 8;
  for (;;) {
    std::string shown = text;
    shown.resize(FIND_WIDTH, ' ');
    ui.show(1, kCol, shown, palette::Editing);
    ui.setCursor(1, kCol + static_cast<int>(std::min<std::size_t>(text.size(), FIND_WIDTH - 1)));
    const rt::KeyCode k = ui.ask();
    if (k == EXIT_KEY) return std::nullopt;
    if (k == rt::key::Enter || k == rt::key::Tab) return std::string(rt::text::trim(text));
    if (rt::key::isCharacter(k)) {
      if (offered) text.clear();
      if (static_cast<int>(text.size()) < FIND_WIDTH) text.push_back(static_cast<char>(k));
      else ui.beep();
    } else if (k == rt::key::Backspace) {
      if (!text.empty()) text.pop_back();
    } else if (k == rt::key::CtrlEnd || k == rt::key::Del) {
      text.clear();
    } else if (k != rt::key::Right && k != rt::key::End) {
      continue;  // keys the prompt has no use for change nothing
    }
    offered = false;
  }
}

}  // namespace

TableLocations tableLocations(std::string_view module, const TableLines& l) {
  auto at = [&](int line) {
    return line == 0 ? std::string() : std::string(module) + "/" + std::to_string(line);
  };
  return TableLocations{.scrollForward = at(l.scrollForward),
                        .scrollBack = at(l.scrollBack),
                        .fillNext = at(l.fillNext),
                        .fillAppend = at(l.fillAppend),
                        .fillDropFirst = at(l.fillDropFirst),
                        .firstEntry = at(l.firstEntry),
                        .fillPrevious = at(l.fillPrevious),
                        .fillInsert = at(l.fillInsert),
                        .fillDropLast = at(l.fillDropLast),
                        .loadRecord = at(l.loadRecord),
                        .loadEntry = at(l.loadEntry),
                        .firstRecord = at(l.firstRecord),
                        .lastRecord = at(l.lastRecord),
                        .restoreCurrent = at(l.restoreCurrent),
                        .reloadRecord = at(l.reloadRecord)};
}

std::vector<rt::Field> listStops(int row, int col, int barRow, int barCol, int rows, int width,
                                 rt::Attr barAttr) {
  return {rt::stop(row, col), rt::stop(row, col),
          rt::point(barRow, barCol, rows, width, rt::PointOpts{"", std::nullopt, barAttr})};
}

std::function<bool(BrowseTable&, rt::KeyCode, int stop)> printKey(std::function<void()> print) {
  return [print = std::move(print)](BrowseTable& table, rt::KeyCode k, int stop) {
    if (k != rt::key::F5) return false;
    if (stop == BrowseTable::kList) table.loadHighlighted();
    ACTION = action::Done;
    if (print) print();
    if (stop == BrowseTable::kList) table.rebuildFromFirst();
    return true;
  };
}

BrowseTable::BrowseTable(TableDef def) : def_(std::move(def)) {
  if (!def_.file) throw std::invalid_argument("browse table without a file");
  if (def_.screen.fields.size() != 3 || def_.screen.fields[2].kind != rt::Field::Kind::Point)
    throw std::invalid_argument("a browse table's window has the three stops of listStops()");
  const rt::Field& list = def_.screen.fields[2];
  rows_ = list.rows;
  barRow_ = list.row;
  barCol_ = list.col;
  barWidth_ = list.width;
  if (rows_ < 1) throw std::invalid_argument("browse table without list rows");
  const rt::FileDecl& decl = def_.file->decl();
  const rt::KeyDecl& kd = def_.file->key(def_.browseKey).decl();
  std::size_t at = 0;
  for (const std::string& name : kd.components) {
    const rt::FieldDecl* f = decl.field(name);
    if (!f) throw std::invalid_argument("browse key component not declared: " + name);
    if (name == def_.listField.name) {
      listOffset_ = at;
      listLength_ = f->length;
    }
    components_.push_back(Component{f->offset, f->length});
    at += f->length;
  }
  if (listLength_ == 0 && !def_.drawRow)
    throw std::invalid_argument("the list field is not a field of the browse key");
}

rt::Key& BrowseTable::key() { return def_.file->key(def_.browseKey); }

// ---------------------------------------------------------------------------------------
// The procedure
// ---------------------------------------------------------------------------------------

void BrowseTable::run() {
  rt::Ui& ui = rt::ui();
  OPEN_(*def_.file, def_.openFlag, &openedHere_, def_.fileName);
  alsoOpenedHere_.assign(def_.alsoOpen.size(), 0);
  for (std::size_t i = 0; i < def_.alsoOpen.size(); ++i)
    OPEN_(*def_.alsoOpen[i].file, def_.alsoOpen[i].openFlag, &alsoOpenedHere_[i],
          def_.alsoOpen[i].name);
  savedAction_ = ACTION;
  rt::OpenWindow win(def_.screen);
  ui.hideCursor();
  leaving_ = false;
  if (!CHKPASS_(def_.openAccess) || (def_.onEntry && !def_.onEntry(*this))) {
    leave();
    return;
  }
  // What the table reads for one key (and for its entry) is one look at the file: the
  // first read proves what memory holds, the others are served from it. Every wait for a
  // key ends the look.
  ui.setBeforeKey([] { rt::endLook(); });
  rt::beginLook();
  enter();
  while (!leaving_) cycle();
  leave();
}

void BrowseTable::enter() {
  row_ = 1;
  key().cache(def_.cacheFactor);
  if (savedAction_ == action::View || def_.selectEntry) {
    // Around the caller's record: the file's current one, else the first at or after the
    // key value in the buffer.
    target_ = def_.file->pointer();
    if (target_ == 0) {
      key().setFrom();
      def_.file->next();
      if (rt::errorCode() == 0) target_ = def_.file->pointer();
      else if (readPastEnd()) CLRERR();
    }
    rebuildAroundTarget();
  } else {
    firstPage();
  }
  recordsExist_ = 1;
}

void BrowseTable::leave() {
  rt::endLook();
  clearNotice();
  for (std::size_t i = def_.alsoOpen.size(); i-- > 0;)
    CLOSE_(*def_.alsoOpen[i].file, def_.alsoOpen[i].openFlag, &alsoOpenedHere_[i]);
  CLOSE_(*def_.file, def_.openFlag, &openedHere_);
  page_.clear();
  key().free();
}

void BrowseTable::cycle() {
  rt::Ui& ui = rt::ui();
  // 1. The indicators, when the record count moved since they were found.
  if (def_.indicators && SCROLL_ARROWS) {
    if (def_.file->records() != countAtIndicators_) recomputeIndicators();
    upChar_ = !page_.empty() && page_.front().position != firstPos_ ? UP_ARROW : def_.noIndicator;
    downChar_ = static_cast<int>(page_.size()) >= rows_ &&
                        page_[static_cast<std::size_t>(rows_ - 1)].position != lastPos_
                    ? DOWN_ARROW
                    : def_.noIndicator;
  }
  // 2. The table's action back, the message centred in its 30 columns.
  ACTION = savedAction_;
  MESSAGE = alignText(MESSAGE, 30, "C");
  // 3. The highlighted record read (its page rebuilt when it has gone: the cycle starts
  // again).
  if (loadHighlighted() == Load::Rebuilt) return;
  // 4. The display fields and the indicators shown.
  for (std::size_t d = 0; d < def_.screen.displays.size(); ++d)
    ui.displayField(static_cast<int>(d) + 1);
  if (def_.indicators && SCROLL_ARROWS) showIndicators();

  // 5 and 6. Where input starts, then input. Input that may not move on stays on the stop
  // where the last input ended; this is settled first, so that the alert keys are those of
  // the stop input starts on.
  const int count = ui.fieldCount();
  const int last = ui.field();
  if (ADVANCE == 0 && last > 0 && ui.nextField() == (last == count ? 1 : last + 1)) ui.select(last);
  if (ui.nextField() == kList && page_.empty()) {
    // An empty table starts an add at once.
    emptyTableAdd();
    return;
  }
  if (ui.nextField() == kList) TABLEALERT_(1);
  else FORMALERT_(1, 1);
  HOTSTOP_();
  setBar();
  ui.accept();
  ADVANCE = 0;
  clearNotice();
  const int at = ui.field();
  ui.update(at);
  if (at == kList) row_ = ui.choice(kList);
  const rt::KeyCode k = ui.keyCode();
  rt::beginLook();

  if (def_.onKey && def_.onKey(*this, k, at)) return;

  // 7. Keys of every stop.
  if (keyIs(k, EXIT_KEY)) {
    leaving_ = true;
    return;
  }
  if (k == rt::key::ShiftTab) {
    ui.select(at == 1 ? count : at - 1);
    CLRKCD();
    return;
  }
  if (k == rt::key::Enter || k == rt::key::Down || k == rt::key::Tab || k == rt::key::None)
    ADVANCE = 1;

  // 8. The stop where input ended.
  switch (at) {
    case kExitStop:
      if (!recordsExist_) leaving_ = true;
      else ADVANCE = 1;
      break;
    case kPreListStop:
      ui.select(kList);
      locator_.clear();
      if (def_.locatorWidth > 0) {
        showLocator();
        ui.setCursor(def_.locatorRow, def_.locatorCol);
      }
      break;
    case kList: listHandling(k); break;
    default: break;
  }
}

void BrowseTable::emptyTableAdd() {
  rt::Ui& ui = rt::ui();
  if (!def_.emptyQuestion.empty() && PAUSEYN_(def_.emptyQuestion) != "Y") {
    recordsExist_ = 0;
    ui.select(kExitStop);
    ADVANCE = 1;
    return;
  }
  add(std::string_view(EMPTY_TABLE_ADD) == "M" ? MULTI_ADD_KEY : ADD_KEY);
  if (page_.empty()) {
    recordsExist_ = 0;
    ui.select(kExitStop);
    ADVANCE = 1;
  }
}

void BrowseTable::listHandling(rt::KeyCode k) {
  // 1. An empty page (the records went while input waited).
  if (page_.empty()) {
    emptyTableAdd();
    return;
  }
  // 2. The locator.
  if (def_.locatorWidth > 0 && !locatorStep(k)) return;
  k = rt::ui().keyCode();  // the last key the locator took
  // 3. The highlighted record read again; the table's own list keys and the search.
  if (loadHighlighted(true) == Load::Rebuilt) return;
  if (def_.onListKey && def_.onListKey(*this, k)) return;
  if (!def_.searchFields.empty() && FIND_ANY_FIELD() && (k == FIND_KEY || k == FIND_NEXT_KEY)) {
    find(k == FIND_NEXT_KEY);
    return;
  }
  // 4. The keys that add, change, pick or delete a record, or move the highlight.
  if (keyIs(k, ADD_KEY)) {
    add(ADD_KEY);
  } else if (k == rt::key::Enter || keyIs(k, SAVE_KEY)) {
    if (!loaded_) return;  // nothing highlighted: nothing to pick or change
    if (selectMode() && k == rt::key::Enter) {
      ACTION = action::Done;
      leaving_ = true;
      return;
    }
    change();
  } else if (k == rt::key::Del) {
    if (loaded_) remove();
  } else if (def_.copy && keyIs(k, COPY_KEY)) {
    if (!loaded_) return;
    lastAdded_.assign(def_.file->record().begin(), def_.file->record().end());
    haveLastAdded_ = true;
    add(COPY_KEY);
  } else if (def_.multiAdd && keyIs(k, MULTI_ADD_KEY)) {
    add(MULTI_ADD_KEY);
  } else if (k == rt::key::Down) {
    moveDown();
  } else if (k == rt::key::Up) {
    if (row_ > 1) --row_;
    else scrollBack();
  } else if (k == rt::key::PgDn) {
    nextPage();
  } else if (k == rt::key::PgUp) {
    previousPage();
  } else if (k == rt::key::CtrlPgDn) {
    lastPage();
    row_ = std::max(static_cast<int>(page_.size()), 1);
  } else if (k == rt::key::CtrlPgUp) {
    firstPage();
    row_ = 1;
  }
}

// The locator step for the key that ended input. Type-ahead: whenever another locator key
// is already waiting, the step is given up, that key is read and the step starts again
// with it, so a burst of typing costs one search for the final text.
bool BrowseTable::locatorStep(rt::KeyCode k) {
  rt::Ui& ui = rt::ui();
  typeAhead_ = true;
  for (;;) {
    if (rt::key::isCharacter(k)) {
      if (static_cast<int>(locator_.size()) < def_.locatorWidth)
        locator_.push_back(static_cast<char>(k));
    } else if (k == rt::key::Backspace) {
      if (!locator_.empty()) locator_.pop_back();
    } else {
      locator_.clear();
    }
    showLocator();
    ui.setCursor(def_.locatorRow, def_.locatorCol + static_cast<int>(locator_.size()));
    def_.file->setText(def_.listField, trimRight(locator_));
    if (locator_.empty() && k != rt::key::Backspace) break;
    if (interrupted(k)) continue;

    key().setFrom();
    def_.file->next();
    if (readPastEnd()) {
      // Past the last key: the last record.
      CLRERR();
      key().set();
      def_.file->previous();
    }
    if (rt::errorCode() == 0) {
      target_ = def_.file->pointer();
      row_ = 1;
      drawRow(entryFromRecord(), 1);
    } else {
      CLRERR();  // nothing to find (the file went empty meanwhile)
      target_ = 0;
    }
    if (interrupted(k)) continue;
    def_.file->skip(-LOCATE_LEAD);
    if (readPastEnd()) CLRERR();
    if (interrupted(k)) continue;
    page_.clear();
    if (!fillPageForward(true)) {
      interrupted(k);
      continue;
    }
    break;
  }
  typeAhead_ = false;
  // More typing already waiting is taken first. Only after a locator key, though: another
  // key (Ins, Enter, Del ...) typed ahead of characters is still acted on, not lost.
  const bool locatorKey = rt::key::isCharacter(k) || k == rt::key::Backspace;
  return !(locatorKey && LOCATEBREAK_(true));
}

bool BrowseTable::interrupted(rt::KeyCode& k) {
  if (!LOCATEBREAK_(typeAhead_)) return false;
  k = rt::ui().ask();
  return true;
}

// ---------------------------------------------------------------------------------------
// Find in any field
// ---------------------------------------------------------------------------------------

void BrowseTable::find(bool again) {
  rt::Ui& ui = rt::ui();
  rt::RecordFile& f = *def_.file;
  std::string& last = lastFind(def_.fileName);
  if (!again || last.empty()) {
    const std::optional<std::string> typed = findPrompt(last);
    if (!typed || typed->empty()) return;
    last = *typed;
  }
  const FieldSearch search(last, def_.searchFields);
  if (search.empty()) return;

  // Where the search starts: just after the highlighted record, in the table's order (key
  // bytes, then record number).
  const bool from = loaded_;
  const std::vector<std::uint8_t> fromKey = from ? key().bytes() : std::vector<std::uint8_t>{};
  const std::int32_t fromPos = from ? f.pointer() : 0;
  struct Found {
    std::vector<std::uint8_t> key;
    std::int32_t pos = 0;
    bool before(const std::vector<std::uint8_t>& k, std::int32_t p) const {
      return pos == 0 || k < key || (k == key && p < pos);
    }
  } after, first;

  // One reading of the file in record order, which costs the same wherever the record is.
  const std::int64_t total = std::max<std::int64_t>(f.records(), 1);
  const auto started = std::chrono::steady_clock::now();
  auto lastShown = started;
  std::int64_t seen = 0;
  bool stopped = false;
  f.set();
  for (;;) {
    f.next();
    if (readPastEnd()) {
      CLRERR();
      break;
    }
    CHKERR(def_.at.fillNext);
    if ((++seen & 1023) == 0) {
      if (ui.keyboard() == EXIT_KEY) {
        ui.ask();
        stopped = true;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - started >= std::chrono::milliseconds(250) &&
          now - lastShown >= std::chrono::milliseconds(100)) {
        lastShown = now;
        showNotice("Searching for \"" + last +
                   "\": " + std::to_string(std::min<std::int64_t>(seen * 100 / total, 99)) +
                   "%   Esc stops");
        ui.present();
      }
    }
    if (!passes() || key().leftOut() || !search.matches(f)) continue;
    const std::vector<std::uint8_t> k = key().bytes();
    const std::int32_t p = f.pointer();
    if (first.before(k, p)) first = Found{k, p};
    const bool isAfter = !from || fromKey < k || (k == fromKey && fromPos < p);
    if (isAfter && after.before(k, p)) after = Found{k, p};
  }
  clearNotice();

  const Found& found = after.pos != 0 ? after : first;
  if (stopped || found.pos == 0) {
    // The page stays as it was, with its record back in the buffer.
    if (from) f.get(fromPos);
    CLRERR();
    showNotice(stopped ? std::string("Search stopped") : "Not found: " + last);
    return;
  }
  f.get(found.pos);
  CHKERR(def_.at.loadRecord);
  locator_.clear();
  if (def_.locatorWidth > 0) showLocator();
  target_ = found.pos;
  rebuildAroundTarget();
  if (after.pos == 0) showNotice("Passed the end: found from the top");
}

void BrowseTable::showNotice(std::string_view text) {
  rt::Screen& screen = rt::ui().screen();
  if (underNotice_.empty())
    for (int c = 1; c <= rt::kCols; ++c) underNotice_.push_back(screen.at(25, c));
  // Columns 1 to 66: the status line keeps its place at the right.
  std::string line = " " + std::string(text);
  line.resize(66, ' ');
  screen.put(25, 1, line, palette::Face);
}

void BrowseTable::clearNotice() {
  if (underNotice_.empty()) return;
  rt::Screen& screen = rt::ui().screen();
  for (int c = 1; c <= 66; ++c) screen.at(25, c) = underNotice_[static_cast<std::size_t>(c - 1)];
  underNotice_.clear();
}

void BrowseTable::moveDown() {
  if (row_ < static_cast<int>(page_.size())) ++row_;
  else scrollForward();
}

// ---------------------------------------------------------------------------------------
// Add, change, delete
// ---------------------------------------------------------------------------------------

bool BrowseTable::callForm(std::int16_t action) {
  ACTION = action;
  if (def_.form) {
    def_.form();
    rt::beginLook();  // the form waited for keys: what it left is looked at anew
    // The form leaves the cursor where its own input ended.
    if (def_.locatorWidth > 0)
      rt::ui().setCursor(def_.locatorRow, def_.locatorCol + static_cast<int>(locator_.size()));
    else rt::ui().hideCursor();
  }
  return ACTION == action::Done;
}

void BrowseTable::add(rt::KeyCode startedBy) {
  rt::Ui& ui = rt::ui();
  addKey_ = startedBy;
  if (page_.empty() && !CHKADDEMPTY_(ASK_ADD_WHEN_EMPTY, recordsExist_)) return;
  if (!CHKPASS_(def_.addAccess)) return;
  for (;;) {
    if (startedBy != COPY_KEY) {
      def_.file->clear();
      ui.update();
    }
    // No current record: the form takes the record as a new one.
    ACTION = action::Add;
    def_.file->get(0);
    if (startedBy == COPY_KEY && haveLastAdded_)
      std::copy(lastAdded_.begin(), lastAdded_.end(), def_.file->record().begin());
    if (!callForm(action::Add)) return;
    lastAdded_.assign(def_.file->record().begin(), def_.file->record().end());
    haveLastAdded_ = true;
    recomputeIndicators();
    if (startedBy != MULTI_ADD_KEY) {
      target_ = def_.file->pointer();
      rebuildAroundTarget();
      return;
    }
    // A multiple add leaves the page as it is: the new records show when the user pages
    // or locates.
  }
}

void BrowseTable::change() {
  if (!CHKPASS_(def_.changeAccess)) return;
  if (!callForm(action::Change)) return;
  target_ = def_.file->pointer();
  rebuildAroundTarget();
  recomputeIndicators();
}

void BrowseTable::remove() {
  if (!CHKPASS_(def_.deleteAccess)) return;
  if (!callForm(action::Delete)) return;
  const int row = row_;
  rebuildFromFirst();
  row_ = row;
  recomputeIndicators();
}

// ---------------------------------------------------------------------------------------
// The highlighted record, indicators
// ---------------------------------------------------------------------------------------

BrowseTable::Load BrowseTable::loadHighlighted(bool again) {
  loaded_ = false;
  // A bar below the last entry (the page shrank under it) goes to the last entry.
  if (!page_.empty() && row_ > static_cast<int>(page_.size()))
    row_ = static_cast<int>(page_.size());
  PageEntry e;
  pageGet(row_, e);
  if (rt::errorCode() == rt::err::EntryNotFound) {
    CLRERR();
    return Load::NoEntry;
  }
  CHKERR(def_.at.loadEntry);
  def_.file->get(e.position);
  // Gone, or its slot taken by another record since the page was read: another station
  // deleted it. The page is rebuilt around the place where it stood.
  const bool gone =
      rt::errorCode() == rt::err::RecordNotFound || (rt::errorCode() == 0 && !sameKey(e));
  if (gone) {
    CLRERR();
    if (!def_.deletedNotice.empty()) PAUSEMSG_(def_.deletedNotice);
    def_.file->clear();
    putKey(e);
    target_ = 0;
    rebuildAroundTarget();
    return Load::Rebuilt;
  }
  CHKERR(again && !def_.at.reloadRecord.empty() ? def_.at.reloadRecord : def_.at.loadRecord);
  loaded_ = true;
  return Load::Loaded;
}

void BrowseTable::recomputeIndicators() {
  rt::RecordFile& f = *def_.file;
  const std::vector<std::uint8_t> saved(f.record().begin(), f.record().end());
  const std::int32_t current = f.pointer();
  auto find = [&](bool forward, const std::string& location) -> std::int32_t {
    f.clear(forward ? -1 : 1);
    key().set();
    for (;;) {
      if (forward) f.next();
      else f.previous();
      if (readPastEnd()) {
        CLRERR();
        return 0;  // the file is empty (of records the list shows)
      }
      CHKERR(location);
      if (passes()) return f.pointer();
    }
  };
  firstPos_ = find(true, def_.at.firstRecord);
  lastPos_ = find(false, def_.at.lastRecord);
  countAtIndicators_ = f.records();
  // Back to the record that was current, with the buffer as it was.
  f.get(current);
  if (rt::errorCode() == rt::err::RecordNotFound || def_.at.restoreCurrent.empty()) CLRERR();
  else CHKERR(def_.at.restoreCurrent);
  std::copy(saved.begin(), saved.end(), f.record().begin());
}

void BrowseTable::showIndicators() {
  rt::Ui& ui = rt::ui();
  const std::string up(1, static_cast<char>(upChar_));
  const std::string down(1, static_cast<char>(downChar_));
  for (const ScreenCell& c : def_.upCells) ui.show(c.row, c.col, up, def_.indicatorAttr);
  for (const ScreenCell& c : def_.downCells) ui.show(c.row, c.col, down, def_.indicatorAttr);
}

// ---------------------------------------------------------------------------------------
// Page operations
// ---------------------------------------------------------------------------------------

// Puts the key at a page entry and reads that record, so that the next read in either
// direction returns its neighbour. An entry whose record went meanwhile leaves the key at
// its place without a read, so that the neighbour is not passed over.
void BrowseTable::positionAt(const PageEntry& e, bool forward) {
  rt::RecordFile& f = *def_.file;
  putKey(e);
  key().setAt(e.position);
  if (forward) f.next();
  else f.previous();
  if (rt::errorCode() != 0 || f.pointer() != e.position) {
    CLRERR();
    putKey(e);
    key().setAt(e.position);
  }
}

// One record more in the page, read forward (appended; a page over-full drops its first
// entry) or backward (inserted first; it drops its last). False at the end of the file.
bool BrowseTable::fill(bool forward) {
  rt::RecordFile& f = *def_.file;
  const TableLocations& at = def_.at;
  for (;;) {
    if (forward) f.next();
    else f.previous();
    if (readPastEnd()) {
      CLRERR();
      return false;
    }
    CHKERR(forward ? at.fillNext : at.fillPrevious);
    if (passes()) break;
  }
  if (forward) pageAppend(entryFromRecord());
  else pageInsertFirst(entryFromRecord());
  CHKERR(forward ? at.fillAppend : at.fillInsert);
  if (static_cast<int>(page_.size()) > rows_) {
    pageDrop(forward ? 1 : rows_ + 1);
    CHKERR(forward ? at.fillDropFirst : at.fillDropLast);
  }
  return true;
}

bool BrowseTable::fillPageForward(bool interruptible) {
  const bool wasEmpty = page_.empty();
  bool end = false;
  for (int i = 0; i < rows_; ++i) {
    if (interruptible && LOCATEBREAK_(typeAhead_)) return false;
    if (!fillForward()) {
      end = true;
      break;
    }
  }
  if (end && wasEmpty) {
    lastPage();
    return true;
  }
  if (end) row_ = std::max(static_cast<int>(page_.size()), 1);
  redraw();
  return true;
}

void BrowseTable::scrollForward() {
  if (page_.empty()) return;
  const std::size_t before = page_.size();
  positionAt(page_.back(), true);
  if (!fillForward()) return;
  const int n = static_cast<int>(page_.size());
  PageEntry e;
  pageGet(n, e);
  CHKERR(def_.at.scrollForward);
  if (page_.size() == before) {
    // A full page: the rows on screen move up one and the new record fills the last.
    rt::ui().scroll(barRow_, barCol_, rows_, barWidth_, 1);
    blankRows(rows_, 1);
  }
  drawRow(e, n);
  row_ = n;
}

void BrowseTable::scrollBack() {
  if (page_.empty()) return;
  PageEntry first;
  pageGet(1, first);
  CHKERR(def_.at.firstEntry);
  positionAt(first, false);
  if (!fillBackward()) return;
  PageEntry e;
  pageGet(1, e);
  CHKERR(def_.at.scrollBack);
  rt::ui().scroll(barRow_, barCol_, rows_, barWidth_, -1);
  blankRows(1, 1);
  drawRow(e, 1);
}

void BrowseTable::nextPage() {
  if (page_.empty()) return;
  positionAt(page_.back(), true);
  fillPageForward();
}

void BrowseTable::previousPage() {
  if (page_.empty()) return;
  PageEntry first;
  pageGet(1, first);
  CHKERR(def_.at.firstEntry);
  positionAt(first, false);
  for (int i = 0; i < rows_; ++i) {
    if (!fillBackward()) {
      row_ = 1;
      break;
    }
  }
  redraw();
}

void BrowseTable::firstPage() {
  blankRows(1, rows_);
  page_.clear();
  def_.file->clear(-1);
  key().set();
  for (int i = 0; i < rows_; ++i)
    if (!fillForward()) break;
  row_ = 1;
  redraw();
  recomputeIndicators();
}

void BrowseTable::lastPage() {
  blankRows(1, rows_);
  page_.clear();
  def_.file->clear(1);
  key().set();
  for (int i = 0; i < rows_; ++i)
    if (!fillBackward()) break;
  redraw();
  recomputeIndicators();
}

// Around the target (or, without one, the first record at or after the key value in the
// buffer), with up to LOCATE_LEAD records before it.
void BrowseTable::rebuildAroundTarget() {
  rt::RecordFile& f = *def_.file;
  key().setAt(target_);
  if (target_ == 0) {
    f.next();
    if (rt::errorCode() == 0) target_ = f.pointer();
    else if (readPastEnd()) CLRERR();
  }
  f.skip(-LOCATE_LEAD);
  if (readPastEnd()) CLRERR();
  page_.clear();
  fillPageForward();
}

void BrowseTable::rebuildFromFirst() {
  if (page_.empty()) {
    firstPage();
    return;
  }
  const PageEntry first = page_.front();
  putKey(first);
  key().setAt(first.position);
  page_.clear();
  fillPageForward();
}

void BrowseTable::redraw() {
  for (int i = 1; i <= rows_; ++i) {
    if (i <= static_cast<int>(page_.size())) {
      blankRows(i, 1);
      drawRow(page_[static_cast<std::size_t>(i - 1)], i);
      if (target_ != 0 && page_[static_cast<std::size_t>(i - 1)].position == target_) row_ = i;
    } else {
      blankRows(i, 1);
    }
  }
  target_ = 0;
  def_.file->clear();
}

void BrowseTable::refillRow(std::string_view location) {
  if (row_ < 1 || row_ > static_cast<int>(page_.size())) {
    rt::setError(rt::err::EntryNotFound);
    CHKERR(location);
    return;
  }
  PageEntry e = entryFromRecord();
  blankRows(row_, 1);
  drawRow(e, row_);
  page_[static_cast<std::size_t>(row_ - 1)] = std::move(e);
  rt::setError(0);
  CHKERR(location);
}

// ---------------------------------------------------------------------------------------
// The page list
// ---------------------------------------------------------------------------------------

void BrowseTable::pageGet(int i, PageEntry& out) const {
  if (i < 1 || i > static_cast<int>(page_.size())) return rt::setError(rt::err::EntryNotFound);
  out = page_[static_cast<std::size_t>(i - 1)];
  rt::setError(0);
}

void BrowseTable::pageAppend(PageEntry e) {
  try {
    page_.push_back(std::move(e));
    rt::setError(0);
  } catch (const std::bad_alloc&) {
    rt::setError(rt::err::NotEnoughMemory);
  }
}

void BrowseTable::pageInsertFirst(PageEntry e) {
  try {
    page_.insert(page_.begin(), std::move(e));
    rt::setError(0);
  } catch (const std::bad_alloc&) {
    rt::setError(rt::err::NotEnoughMemory);
  }
}

void BrowseTable::pageDrop(int i) {
  if (i < 1 || i > static_cast<int>(page_.size())) return rt::setError(rt::err::EntryNotFound);
  page_.erase(page_.begin() + (i - 1));
  rt::setError(0);
}

// ---------------------------------------------------------------------------------------
// Entries and rows
// ---------------------------------------------------------------------------------------

PageEntry BrowseTable::entryFromRecord() {
  const auto rec = def_.file->record();
  PageEntry e;
  e.position = def_.file->pointer();
  for (const Component& c : components_)
    e.key.append(reinterpret_cast<const char*>(rec.data() + c.offset), c.length);
  if (def_.fillEntry) def_.fillEntry(e);
  return e;
}

void BrowseTable::putKey(const PageEntry& e) {
  auto rec = def_.file->record();
  std::size_t at = 0;
  for (const Component& c : components_) {
    for (std::size_t i = 0; i < c.length && at + i < e.key.size(); ++i)
      rec[c.offset + i] = static_cast<std::uint8_t>(e.key[at + i]);
    at += c.length;
  }
}

bool BrowseTable::sameKey(const PageEntry& e) const {
  const auto rec = def_.file->record();
  std::size_t at = 0;
  for (const Component& c : components_) {
    for (std::size_t i = 0; i < c.length; ++i)
      if (at + i >= e.key.size() || rec[c.offset + i] != static_cast<std::uint8_t>(e.key[at + i]))
        return false;
    at += c.length;
  }
  return true;
}

std::string BrowseTable::listText(const PageEntry& e) const {
  if (listOffset_ >= e.key.size()) return std::string(listLength_, ' ');
  return e.key.substr(listOffset_, listLength_);
}

void BrowseTable::drawRow(const PageEntry& e, int row) {
  if (def_.drawRow) def_.drawRow(e, row);
  else rt::ui().show(barRow_ + row - 1, def_.keyCol, listText(e), def_.listAttr);
}

// List rows blanked in the list colour (the window colour would break the list box).
void BrowseTable::blankRows(int first, int count) {
  rt::Ui& ui = rt::ui();
  const auto saved = ui.currentColor();
  colorOf(def_.listAttr);
  ui.blank(barRow_ + first - 1, barCol_, count, barWidth_);
  if (saved) colorOf(*saved);
  else ui.color();
}

void BrowseTable::showLocator() {
  std::string shown = locator_;
  shown.resize(static_cast<std::size_t>(def_.locatorWidth), ' ');
  rt::ui().show(def_.locatorRow, def_.locatorCol, shown);
}

void BrowseTable::setBar() { rt::ui().setChoice(kList, std::clamp(row_, 1, rows_)); }

}  // namespace vend
