// The update form: one engine behind every form that adds, changes or deletes one record.
//
// A form is a descriptor (FormDef: the file and the files it needs besides, the screen, the
// stops with their navigation rules and checks, the save with its hold and conflict test,
// the error locations) run by an UpdateForm. The vendor form, the terms form and the
// printer setup form are each a descriptor and a screen.
//
// The record to work on is in the file's record buffer and the operation in ACTION (1 add,
// 2 change, 3 delete); for a change or a delete the file's current record is the one the
// table read. The form keeps two images of the record: the reference image (the record as
// received: Esc compares the buffer with it to tell whether anything changed) and the base
// image (the version the user's edits started from: the save compares the stored record
// with it). Nothing is held while the user edits; the save holds the stored record, reads
// it again, refuses with "Changed By Another Station!" when it is no longer the base image,
// and writes. ACTION comes back 0 when the record was written, as it came in otherwise; after
// an add or a change the file's current record is the one written.
//
// A run:
// - entry: OPEN_ the files, keep the images, the operation and the record position, open
//   the window, hide the cursor, ask CHKPASS_;
// - input cycles: ACTION back to the operation, MESSAGE centred, the form's alert keys;
//   unless input is passing forward on its own, MESSAGE and whatever the form refreshes
//   (today's date) are shown; input on the stop; its value into its field; then the keys
//   (the form's own, such as F5; Esc with "Save Changes?"; Up and Shift-Tab back one stop
//   by number; F10 completing the rest of the form so that every check runs on the way)
//   and the rule of the stop where input ended (the start stop sending a delete straight to
//   the final prompt, the duplicate check, the navigation rules, the form's own checks, the
//   prompt, the save stop, the final prompt);
// - exit: CLOSE_ what the form opened, MESSAGE emptied.
//
// A conflict that keeps the user's edits (KEEP_EDITS_ON_CONFLICT, for a form that names the
// field of each stop): the stored record is shown with the user's changes put back into every
// field the other station did not change; a field both changed, to different values, shows
// the other station's value in a colour of its own (palette::Clash), and F2 there swaps
// between the two values. The message line says how many need a look. The stored record is
// the new base image, so the next save runs the same check against it; nothing is written
// before it.
//
// Who holds a record (SHOW_HOLDER): while the save holds the stored record, this station's
// name stands in the holders file beside the data file; while it waits for another
// station's hold, or for a file another station has locked, the message line (screen row
// 25) names that station, or says that it is not known (another program of the suite).
//
// Bad input never reaches the record: the screen services refuse what a field's picture
// cannot take (and a blank field that may not be blank); the form refuses a zero in a
// number field that may not be blank (it shows blank, so it counts as blank); a save that
// fails (conflict, duplicate key, record held elsewhere past the wait) writes nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/holders.h"
#include "data/settings.h"
#include "runtime/files/records.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/window.h"

namespace vend {

// The form's message for a code that another record already has.
inline constexpr const char* DUPLICATE_ENTRY_MESSAGE = "Creates Duplicate Entry!";
// The form's message when the stored record changed since the form showed it.
inline constexpr const char* CHANGED_ELSEWHERE_MESSAGE = "Changed By Another Station!";
// The same when the user's edits were kept: none, or some of them, to look at again.
inline constexpr const char* CHANGED_EDITS_KEPT_MESSAGE = "Changed Elsewhere! Edits Kept";
std::string changedToCheckMessage(int fields);  // "Changed Elsewhere! 2 to Check"
// F2 on a field both stations changed: which value it shows now.
inline constexpr const char* SHOWING_MINE_MESSAGE = "Showing Your Value";
inline constexpr const char* SHOWING_THEIRS_MESSAGE = "Showing Other Station's Value";
// The key that swaps the two values of such a field.
inline constexpr rt::KeyCode CLASH_SWAP_KEY = rt::key::F2;

// The error location of every file and image step of a form's save ("VEND03/315" ...).
struct FormLocations {
  std::string entryImage;     // keeping the entry images
  std::string rereadAfterNo;  // re-reading the stored record after "No" in "Save Changes?"
  std::string keepValues;     // keeping the user's values while the stored record is read
  std::string read;           // reading the stored record by its position
  std::string hold;           // holding it (after the short try, and after the long wait)
  std::vector<std::string> conflict{};  // the steps after a conflict: release, show, images
  std::string reread;                   // the stored record read again under the hold
  std::string restoreValues;            // the user's values back into the buffer
  std::string dropValues;               // the temporary copy given up
  std::string write;                    // the add, change or delete
  std::vector<std::string> written{};   // the written record as the base image, its position
};

// A file a form opens besides its own.
struct FormFile {
  rt::RecordFile* file = nullptr;
  std::uint8_t* openFlag = nullptr;
  std::string name;  // display name for OPEN_
};

class UpdateForm;

struct FormDef {
  // The data file, its open flag and display name, and the files opened besides it.
  rt::RecordFile* file = nullptr;
  std::uint8_t* openFlag = nullptr;
  std::string fileName;
  std::vector<FormFile> alsoOpen{};

  // The window. Its input fields are the stops, numbered from 1 in field order.
  rt::WindowDef screen{};
  // The display field (1-based in screen.displays) that shows MESSAGE; 0: none.
  int messageDisplay = 0;
  // What a cycle refreshes before input when input is not passing forward on its own
  // (the vendor form: today's date on the screen and in the record).
  std::function<void()> refresh{};

  // The stops the pattern knows.
  int startStop = 1;   // invisible: a delete goes on to the final prompt
  int backStop = 2;    // where input goes back to after a conflict or a duplicate key
  int promptStop = 0;  // "Enter To Continue": Enter, F10 or key code 0 go to the save stop
  int saveStop = 0;    // invisible: saves
  int finalStop = 0;   // the delete's confirmation: only Enter or F10 go to the save stop
  // Navigation: input that ends on the first stop goes on to the second.
  std::map<int, int> nextStop{};
  // The duplicate check: input ending on this stop is refused with "Creates Duplicate
  // Entry!" when another record has the same value of this unique key. 0: none.
  int duplicateStop = 0;
  std::string duplicateKey;

  // The record field each input stop edits, by stop number, for a conflict that keeps the
  // user's edits. None: a conflict shows the stored record alone, whatever the setting.
  std::map<int, rt::FieldRef> stopFields{};

  // Keys the form adds (F5), after input on any stop and before the pattern's keys. True:
  // handled; input stays on the stop.
  std::function<bool(UpdateForm&, rt::KeyCode, int stop)> onKey{};
  // Rules the form adds for a stop (the terms lookup), after the pattern's checks of that
  // stop passed. True: handled (the rule moved input itself).
  std::function<bool(UpdateForm&, int stop, rt::KeyCode)> onStop{};

  // Asked before an add or a change is saved (before the stored record is held): 0 goes on,
  // a stop number sends input back there with nothing written. None: no check.
  std::function<int(UpdateForm&)> checkSave{};

  // Asked (PAUSEYN_) before a delete is written, with the stored record held; any answer
  // but yes leaves the form without deleting. Empty: no question.
  std::string deleteQuestion{};

  // Called once the record at this pointer is deleted (by this form, or found already gone
  // when the delete was saved), for what hangs on the record (a vendor's tags).
  std::function<void(std::int32_t pointer)> deleted{};

  // Access code asked of CHKPASS_.
  std::int32_t access = 0;
  // The save's hold: a short try, then a wait for another station's hold.
  double holdTry = 0.1;
  int holdWait = 120;

  FormLocations at{};
};

class UpdateForm {
 public:
  explicit UpdateForm(FormDef def);
  UpdateForm(const UpdateForm&) = delete;
  UpdateForm& operator=(const UpdateForm&) = delete;

  // The form procedure: entry, input cycles, exit.
  void run();

  // ---- for the rules and keys of a form ---------------------------------------------
  const FormDef& def() const { return def_; }
  rt::RecordFile& file() { return *def_.file; }
  std::int16_t operation() const { return op_; }
  std::int32_t position() const { return pos_; }
  // The record as the form received it.
  const std::vector<std::uint8_t>& reference() const { return reference_; }
  // Input goes on to this stop (an F10 completion goes on from there).
  void goTo(int stop);
  // Input stays on this stop and waits there (an F10 completion ends).
  void stay(int stop);

 private:
  void cycle();
  void leave();
  void exitKey(int at);
  void startSave(int at);
  void rule(int at, rt::KeyCode k);
  bool duplicate();
  // The save, in its steps.
  enum class Stored { Held, Gone, Busy };
  void save();
  Stored holdStored();
  void keepValuesWhileBusy(const std::vector<std::uint8_t>& mine);
  bool storedGone();
  void resolveConflict(std::vector<std::uint8_t>& mine);
  // The stored record (in the buffer) with the user's edits put back where the other station
  // changed nothing; the fields both changed become the clashes.
  void keepEdits(const std::vector<std::uint8_t>& mine, const std::vector<std::uint8_t>& stored);
  struct Clash {
    int stop = 0;
    rt::FieldRef field{};
    std::vector<std::uint8_t> mine, theirs;
    bool showingMine = false;
  };
  Clash* clashAt(int stop);
  void markClashes();
  void swapClash(Clash& c);
  bool putBackValues(std::vector<std::uint8_t>& mine);
  void write();
  bool refusesZero(int stop) const;
  bool wouldComplete(int stop) const;
  bool differs(const std::vector<std::uint8_t>& image) const;
  std::vector<std::uint8_t> image() const;
  void putImage(const std::vector<std::uint8_t>& image);
  void refresh();
  void showMessage();

  FormDef def_;
  std::vector<std::uint8_t> reference_, base_;
  std::int16_t entryAction_ = 0;
  std::int16_t op_ = 0;
  std::int32_t pos_ = 0;
  bool completing_ = false;  // F10: the rest of the form is being completed
  bool ended_ = false;
  bool written_ = false;
  std::vector<Clash> clashes_;
  std::unique_ptr<HolderEntry> holding_;  // this station's name beside the file while it holds
  std::int32_t openedHere_ = 0;
  std::vector<std::int32_t> alsoOpenedHere_;
};

}  // namespace vend
