#include "browse/form.h"

#include <algorithm>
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
#include "runtime/files/errors.h"
#include "runtime/screen/fields.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

bool isPicture(const rt::Field& f) { return f.kind == rt::Field::Kind::Entry; }

}  // namespace

std::string changedToCheckMessage(int fields) {
  return "Changed Elsewhere! " + std::to_string(fields) + " to Check";
}

UpdateForm::UpdateForm(FormDef def) : def_(std::move(def)) {
  if (!def_.file) throw std::invalid_argument("update form without a file");
  const int count = static_cast<int>(def_.screen.fields.size());
  for (int stop : {def_.startStop, def_.backStop, def_.promptStop, def_.saveStop, def_.finalStop,
                   def_.duplicateStop})
    if (stop < 0 || stop > count) throw std::invalid_argument("update form stop out of range");
  if (def_.saveStop == 0) throw std::invalid_argument("update form without a save stop");
  // The stop numbers name fields of the kinds they stand for, so a field added to or taken
  // from the screen without renumbering the stops is refused here and not in a user's hands.
  using Kind = rt::Field::Kind;
  auto kindOf = [&](int stop) {
    return def_.screen.fields[static_cast<std::size_t>(stop - 1)].kind;
  };
  auto expect = [&](int stop, std::initializer_list<Kind> kinds, const char* what) {
    if (stop == 0) return;
    for (Kind k : kinds)
      if (kindOf(stop) == k) return;
    throw std::invalid_argument(std::string("update form: stop ") + std::to_string(stop) +
                                " is not the " + what);
  };
  expect(def_.startStop, {Kind::Stop}, "invisible start stop");
  expect(def_.saveStop, {Kind::Stop}, "invisible save stop");
  expect(def_.promptStop, {Kind::Pause}, "prompt");
  expect(def_.finalStop, {Kind::Pause}, "final prompt");
  expect(def_.duplicateStop, {Kind::Entry}, "entry of the unique key");
  for (const auto& [from, to] : def_.nextStop)
    if (from < 1 || from > count || to < 1 || to > count)
      throw std::invalid_argument("update form navigation out of range");
  if (def_.messageDisplay < 0 ||
      def_.messageDisplay > static_cast<int>(def_.screen.displays.size()))
    throw std::invalid_argument("update form message field out of range");
}

// ---------------------------------------------------------------------------------------
// The procedure
// ---------------------------------------------------------------------------------------

void UpdateForm::run() {
  rt::Ui& ui = rt::ui();
  rt::RecordFile& f = file();
  // 1. The files.
  OPEN_(f, def_.openFlag, &openedHere_, def_.fileName);
  alsoOpenedHere_.assign(def_.alsoOpen.size(), 0);
  for (std::size_t i = 0; i < def_.alsoOpen.size(); ++i)
    OPEN_(*def_.alsoOpen[i].file, def_.alsoOpen[i].openFlag, &alsoOpenedHere_[i],
          def_.alsoOpen[i].name);
  // 2. The images, the operation and the record position.
  entryAction_ = op_ = ACTION;
  pos_ = op_ == action::Add ? 0 : f.pointer();
  reference_ = image();
  base_ = reference_;
  CHKERR(def_.at.entryImage);
  const std::uint8_t advanceOnEntry = ADVANCE;
  ADVANCE = 0;
  written_ = ended_ = completing_ = false;
  MESSAGE = ACTIONMSG_();
  // 3. The window, every field shown from its variable. A value a field refuses is
  // explained on the message line until the next keystroke that ends input.
  {
    rt::OpenWindow win(def_.screen);
    struct Notice {
      rt::Ui::RefusalNotice before;
      explicit Notice(rt::Ui::RefusalNotice n) : before(rt::ui().setRefusalNotice(std::move(n))) {}
      ~Notice() { rt::ui().setRefusalNotice(std::move(before)); }
      Notice(const Notice&) = delete;
      Notice& operator=(const Notice&) = delete;
    } notice([this](const std::string& reason) {
      MESSAGE = alignText(reason, 30, "C");
      showMessage();
    });
    ui.hideCursor();
    if (CHKPASS_(def_.access)) {
      while (!ended_) cycle();
    }
  }
  leave();
  ADVANCE = advanceOnEntry;
}

void UpdateForm::leave() {
  for (std::size_t i = def_.alsoOpen.size(); i-- > 0;)
    CLOSE_(*def_.alsoOpen[i].file, def_.alsoOpen[i].openFlag, &alsoOpenedHere_[i]);
  CLOSE_(*def_.file, def_.openFlag, &openedHere_);
  MESSAGE.clear();
  ACTION = written_ ? 0 : entryAction_;
  reference_.clear();
  base_.clear();
  clashes_.clear();
}

void UpdateForm::cycle() {
  rt::Ui& ui = rt::ui();
  // 1. The form's operation as the action, the message centred, the form's alert keys.
  ACTION = op_;
  MESSAGE = alignText(MESSAGE, 30, "C");
  FORMALERT_(1, 1);

  // Input that may not move on stays on the stop where the last input ended.
  const int count = ui.fieldCount();
  const int last = ui.field();
  if (ADVANCE == 0 && last > 0 && ui.nextField() == (last == count ? 1 : last + 1)) ui.select(last);
  HOTSTOP_();
  const int next = ui.nextField();
  // An F10 completion stops at a field that refuses its value: the screen services beep
  // and wait there for keys.
  if (completing_ && !wouldComplete(next)) completing_ = false;

  // 2. Input passing forward through stops on its own (key code 0, the next stop ahead,
  // and that stop completing without waiting) leaves the screen as it is; before input
  // waits, the message line and the refreshed fields are shown.
  const bool completesAtOnce =
      completing_ ||
      def_.screen.fields[static_cast<std::size_t>(next - 1)].kind == rt::Field::Kind::Stop;
  const bool passing = ui.keyCode() == rt::key::None && next > last && completesAtOnce;
  if (!passing) {
    refresh();
    showMessage();
    markClashes();
  }

  // 3. On a field both stations changed, the swap key is the form's (elsewhere it may
  // stand for Esc).
  const bool swapHere = clashAt(next) != nullptr;
  const rt::KeyCode swapWas = ui.aliased(CLASH_SWAP_KEY);
  if (swapHere && swapWas != CLASH_SWAP_KEY) ui.alias(CLASH_SWAP_KEY, CLASH_SWAP_KEY);
  ui.accept();
  if (swapHere && swapWas != CLASH_SWAP_KEY) ui.alias(CLASH_SWAP_KEY, swapWas);
  ADVANCE = 0;
  const int at = ui.field();
  ui.update(at);
  const rt::KeyCode k = ui.keyCode();
  if (k != rt::key::None) completing_ = false;  // a key ended input: no completion runs
  if (k == CLASH_SWAP_KEY) {
    if (Clash* c = clashAt(at)) {
      swapClash(*c);
      stay(at);
      return;
    }
  }

  // 4. Keys.
  if (k == EXIT_KEY) {
    exitKey(at);
    return;
  }
  const bool back = k == rt::key::Up || k == rt::key::ShiftTab;
  if (!back && refusesZero(at)) {
    ui.beep();
    MESSAGE = ACTIONMSG_();
    stay(at);
    return;
  }
  if (def_.onKey && def_.onKey(*this, k, at)) {
    ACTION = op_;
    MESSAGE = ACTIONMSG_();
    stay(at);
    return;
  }
  if (back) {
    // Back past the stops that complete at once (the markers), which would only send
    // input forward again: Up on "Enter To Continue" reaches the last field.
    int to = std::max(at - 1, 1);
    while (to > 1 &&
           def_.screen.fields[static_cast<std::size_t>(to - 1)].kind == rt::Field::Kind::Stop)
      --to;
    ui.select(to);
    CLRKCD();
    // Only the final prompt keeps input where it is (its rule beeps).
    if (at != def_.finalStop) {
      MESSAGE = ACTIONMSG_();
      return;
    }
  }
  if (k == SAVE_KEY) startSave(at);
  else if (k == rt::key::Enter || k == rt::key::Down || k == rt::key::Tab || k == rt::key::None)
    ADVANCE = 1;

  // 5. After a keystroke the message line goes back to the action text (a message a check
  // left stays while input passes stops on its own); then the rule of the stop.
  if (k != rt::key::None) MESSAGE = ACTIONMSG_();
  rule(at, k);
}

// What the form refreshes by itself (today's date) is no change of the user's: it goes into
// the reference image too, so Esc on a form where nothing was typed leaves without asking.
// It is in the buffer all the same, and so in the record a save writes.
void UpdateForm::refresh() {
  if (!def_.refresh) return;
  const std::vector<std::uint8_t> before = image();
  def_.refresh();
  const auto after = def_.file->record();
  for (std::size_t i = 0; i < before.size() && i < after.size() && i < reference_.size(); ++i)
    if (after[i] != before[i]) reference_[i] = after[i];
}

void UpdateForm::showMessage() {
  if (def_.messageDisplay > 0) rt::ui().displayField(def_.messageDisplay);
}

// Esc: a changed form asks "Save Changes?"; "Yes" saves as F10 does, "No" leaves with the
// stored record back in the buffer, Cancel stays. In a delete the box starts on "No", so
// that a reflex Enter deletes nothing.
void UpdateForm::exitKey(int at) {
  if (!(ASK_SAVE_ON_EXIT && differs(reference_))) {
    ended_ = true;
    return;
  }
  const std::string answer = ABORTEDITYN_(op_ == action::Delete);
  if (answer == "Y") {
    startSave(at);
    MESSAGE = ACTIONMSG_();
    rule(at, SAVE_KEY);
    return;
  }
  if (answer == "N") {
    if (pos_ != 0) {
      file().get(pos_);
      // A record another station deleted meanwhile has nothing to read back: the table
      // notices that it has gone.
      if (rt::errorCode() == rt::err::RecordNotFound) CLRERR();
      CHKERR(def_.at.rereadAfterNo);
    }
    ended_ = true;
    return;
  }
  MESSAGE = ACTIONMSG_();
  stay(at);
}

// F10: every value to its variable, then the rest of the form completed from this stop as
// if Enter were pressed on every stop, so that each check runs on the way.
void UpdateForm::startSave(int at) {
  rt::Ui& ui = rt::ui();
  ui.update();
  ui.select(at);
  ui.select();
  completing_ = true;
}

void UpdateForm::goTo(int stop) {
  rt::Ui& ui = rt::ui();
  ui.select(stop);
  // A rule that sends input back to an earlier stop would end the screen services'
  // completion: an F10 completion goes on from there.
  if (completing_) ui.select();
  ADVANCE = 1;
}

void UpdateForm::stay(int stop) {
  rt::ui().select(stop);
  completing_ = false;
  ADVANCE = 0;
}

void UpdateForm::rule(int at, rt::KeyCode k) {
  rt::Ui& ui = rt::ui();
  if (at == def_.startStop) {
    if (op_ == action::Delete && def_.finalStop > 0) goTo(def_.finalStop);
    else ADVANCE = 1;
    return;
  }
  if (at == def_.duplicateStop && duplicate()) {
    MESSAGE = DUPLICATE_ENTRY_MESSAGE;
    ui.beep();
    stay(at);
    return;
  }
  if (def_.onStop && def_.onStop(*this, at, k)) return;
  if (auto it = def_.nextStop.find(at); it != def_.nextStop.end()) {
    goTo(it->second);
    return;
  }
  if (at == def_.promptStop) {
    if (k == rt::key::Enter || k == SAVE_KEY || k == rt::key::None) {
      goTo(def_.saveStop);
    } else {
      ui.beep();
      stay(at);
    }
    return;
  }
  if (at == def_.saveStop) {
    save();
    return;
  }
  if (at == def_.finalStop) {
    if (k == rt::key::Enter || k == SAVE_KEY) {
      goTo(def_.saveStop);
    } else {
      ui.beep();
      stay(at);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------------------

// Whether another record has the value of the duplicate key now in the buffer. The check
// leaves out the file's current record, so that is made the form's own first.
bool UpdateForm::duplicate() {
  rt::RecordFile& f = file();
  if (f.pointer() != pos_) {
    const std::vector<std::uint8_t> mine = image();
    f.get(pos_);
    if (rt::errorCode() != 0) {
      CLRERR();
      f.get(0);
    }
    putImage(mine);
  }
  const bool dup = f.key(def_.duplicateKey).duplicate();
  // A check that cannot be made lets the value pass: the write refuses a duplicate key
  // all the same.
  if (rt::errorCode() != 0) CLRERR();
  return dup;
}

// A number field that may not be left blank shows zero as blanks, so zero is refused too.
bool UpdateForm::refusesZero(int stop) const {
  if (stop < 1 || stop > static_cast<int>(def_.screen.fields.size())) return false;
  const rt::Field& f = def_.screen.fields[static_cast<std::size_t>(stop - 1)];
  if (!isPicture(f) || (f.options & rt::opt::NoBlank) == 0) return false;
  const auto p = rt::Picture::parse(f.picture);
  if (!p || p->isText()) return false;
  const auto v = p->takeNumber(rt::ui().value(stop));
  return v && *v == 0;
}

// Whether the field would complete as Enter completes it (the screen services' own test).
bool UpdateForm::wouldComplete(int stop) const {
  if (stop < 1 || stop > static_cast<int>(def_.screen.fields.size())) return true;
  const rt::Field& f = def_.screen.fields[static_cast<std::size_t>(stop - 1)];
  if (!isPicture(f)) return true;
  const auto p = rt::Picture::parse(f.picture);
  if (!p) return true;
  const std::string text = rt::ui().value(stop);
  if ((f.options & rt::opt::NoBlank) != 0 && rt::EntryEdit(*p, f.options, text).blank())
    return false;
  return p->isText() ? p->takeText(text).has_value() : p->takeNumber(text).has_value();
}

// ---------------------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> UpdateForm::image() const {
  const auto r = def_.file->record();
  return std::vector<std::uint8_t>(r.begin(), r.end());
}

void UpdateForm::putImage(const std::vector<std::uint8_t>& image) {
  auto r = file().record();
  std::copy_n(image.begin(), std::min(image.size(), r.size()), r.begin());
}

bool UpdateForm::differs(const std::vector<std::uint8_t>& image) const {
  const auto r = def_.file->record();
  return image.size() != r.size() || !std::equal(r.begin(), r.end(), image.begin());
}

// ---------------------------------------------------------------------------------------
// The save
// ---------------------------------------------------------------------------------------

// F10 or Enter on the prompt: a change or a delete holds the stored record and reads it
// again first; the user's values are written only when it is still the version the form
// started from.
void UpdateForm::save() {
  completing_ = false;
  if (op_ < 1 || op_ > 3) {
    // Called to view only: there is nothing to write, and the form ends.
    ended_ = true;
    return;
  }
  if ((op_ == action::Add || op_ == action::Change) && def_.checkSave) {
    if (const int back = def_.checkSave(*this); back > 0) {
      stay(back);
      return;
    }
  }
  // Who holds what this save waits for: named on the message line while it waits.
  std::optional<MessageLine> waiting;
  struct Drop {
    std::unique_ptr<HolderEntry>& h;
    ~Drop() { h.reset(); }
  } drop{holding_};
  if (SHOW_HOLDER() && fileLockedElsewhere(file().hostPath())) {
    waiting.emplace();
    SETMESSAGE_(holderMessage(holderOf(file().hostPath(), 'F'), 'F'));
    rt::ui().present();
  }
  if (op_ == action::Change || op_ == action::Delete) {
    // The user's values kept aside while the stored record is held and read again.
    std::vector<std::uint8_t> mine = image();
    CHKERR(def_.at.keepValues);
    switch (holdStored()) {
      case Stored::Busy: keepValuesWhileBusy(mine); return;
      case Stored::Gone:
        if (storedGone()) return;
        break;
      case Stored::Held:
        if (differs(base_)) {
          resolveConflict(mine);
          return;
        }
        if (!putBackValues(mine)) return;
        break;
    }
  }
  write();
}

// Holds the stored record (a short try, then a long wait for another station's hold) and
// reads it again under the hold.
UpdateForm::Stored UpdateForm::holdStored() {
  rt::RecordFile& f = file();
  if (pos_ == 0) return Stored::Gone;
  f.get(pos_);
  if (rt::errorCode() == rt::err::RecordNotFound) return Stored::Gone;
  CHKERR(def_.at.read);
  f.hold(def_.holdTry);
  if (rt::errorCode() == rt::err::RecordHeld) {
    CLRERR();
    std::optional<MessageLine> waiting;
    if (SHOW_HOLDER()) {
      waiting.emplace();
      SETMESSAGE_(holderMessage(holderOf(f.hostPath(), 'R', pos_)));
      rt::ui().present();
    }
    const int normalWait = rt::waitSeconds();
    rt::setWait(def_.holdWait);
    f.hold();
    const int rc = rt::errorCode();
    rt::setWait(normalWait);
    rt::setError(rc);
  }
  if (rt::errorCode() == rt::err::RecordHeld) return Stored::Busy;
  if (rt::errorCode() == rt::err::RecordNotFound) return Stored::Gone;
  CHKERR(def_.at.hold);
  if (SHOW_HOLDER())
    holding_ = std::make_unique<HolderEntry>(f.hostPath(), 'R', pos_,
                                             LOGON_ENABLED() ? USER_NAME : std::string());
  f.get(pos_);  // the stored record, now under the hold
  if (rt::errorCode() == rt::err::RecordNotFound) {
    CLRERR();
    f.release();
    return Stored::Gone;
  }
  // The re-read is checked before it is compared, so a failed read never passes for a
  // change made elsewhere.
  CHKERR(def_.at.reread);
  return Stored::Held;
}

// Still held elsewhere past the wait: nothing is written, the user's values stay, and the
// save can be asked for again from the stop before it.
void UpdateForm::keepValuesWhileBusy(const std::vector<std::uint8_t>& mine) {
  MESSAGE = rt::errorText();
  CLRERR();
  putImage(mine);
  rt::ui().beep();
  stay(op_ == action::Delete && def_.finalStop > 0
           ? def_.finalStop
           : (def_.promptStop > 0 ? def_.promptStop : def_.backStop));
}

// The record is no longer there: a delete is done (true: the form ends), a change becomes
// an add of the user's values, still in the buffer.
bool UpdateForm::storedGone() {
  rt::RecordFile& f = file();
  CLRERR();
  if (op_ == action::Delete) {
    f.release();
    CLRERR();
    if (def_.deleted) def_.deleted(pos_);
    written_ = ended_ = true;
    return true;
  }
  op_ = 1;
  pos_ = 0;
  f.get(0);
  return false;
}

// Changed by another station: its version is shown and becomes the base, and nothing is
// written. The user's edits are given up, or (KEEP_EDITS_ON_CONFLICT, a form naming its
// stops' fields) put back where the other station changed nothing.
void UpdateForm::resolveConflict(std::vector<std::uint8_t>& mine) {
  const bool keep = KEEP_EDITS_ON_CONFLICT() && !def_.stopFields.empty();
  MESSAGE = CHANGED_ELSEWHERE_MESSAGE;
  rt::ui().beep();
  file().release();
  auto step = def_.at.conflict.begin();
  auto check = [&] {
    if (step != def_.at.conflict.end()) CHKERR(*step++);
  };
  check();
  const std::vector<std::uint8_t> before = base_;
  base_ = image();
  clashes_.clear();
  if (keep) keepEdits(mine, before);
  check();
  rt::ui().display();
  markClashes();
  check();
  mine.clear();
  check();
  while (step != def_.at.conflict.end()) check();
  stay(def_.backStop);
}

void UpdateForm::keepEdits(const std::vector<std::uint8_t>& mine,
                           const std::vector<std::uint8_t>& before) {
  const std::vector<std::uint8_t> stored = image();
  std::vector<std::uint8_t> merged = stored;
  const std::vector<rt::FieldDecl>& fields = file().decl().fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const rt::FieldDecl& fd = fields[i];
    // A group's members are compared one by one.
    if (fd.type == rt::FieldType::Group && i + 1 < fields.size() && fields[i + 1].member) continue;
    const std::ptrdiff_t from = fd.offset, to = std::ptrdiff_t{fd.offset} + fd.length;
    const auto size =
        static_cast<std::ptrdiff_t>(std::min({merged.size(), mine.size(), before.size()}));
    if (to > size) continue;
    auto same = [&](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
      return std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
    };
    const bool myChange = !same(mine, before), theirChange = !same(stored, before);
    if (!myChange) continue;
    if (!theirChange) {
      std::copy(mine.begin() + from, mine.begin() + to, merged.begin() + from);
      continue;
    }
    if (same(mine, stored)) continue;
    // Both changed it, to different values: the other station's stays, marked, when the
    // form shows it (a field the form keeps by itself, such as the date, is its own).
    for (const auto& [stop, ref] : def_.stopFields)
      if (ref.offset == fd.offset && ref.length == fd.length)
        clashes_.push_back(
            Clash{stop, ref, std::vector<std::uint8_t>(mine.begin() + from, mine.begin() + to),
                  std::vector<std::uint8_t>(stored.begin() + from, stored.begin() + to)});
  }
  putImage(merged);
  MESSAGE = clashes_.empty() ? std::string(CHANGED_EDITS_KEPT_MESSAGE)
                             : changedToCheckMessage(static_cast<int>(clashes_.size()));
}

UpdateForm::Clash* UpdateForm::clashAt(int stop) {
  for (Clash& c : clashes_)
    if (c.stop == stop) return &c;
  return nullptr;
}

// The fields both stations changed, in their own colour (input on one of them shows it in
// the editing colour meanwhile).
void UpdateForm::markClashes() {
  rt::Ui& ui = rt::ui();
  const rt::Rect w = ui.window();
  rt::Screen& screen = ui.screen();
  for (const Clash& c : clashes_) {
    const rt::Field& f = def_.screen.fields[static_cast<std::size_t>(c.stop - 1)];
    if (f.kind == rt::Field::Kind::Menu) {
      for (const rt::MenuItem& item : f.items)
        screen.paint(w.row + item.row - 1, w.col + item.col - 1, 1,
                     static_cast<int>(item.text.size()), palette::Clash);
    } else if (isPicture(f)) {
      const auto p = rt::Picture::parse(f.picture);
      if (p) screen.paint(w.row + f.row - 1, w.col + f.col - 1, 1, p->width(), palette::Clash);
    }
  }
}

// F2 on a field both changed: the other value in its place.
void UpdateForm::swapClash(Clash& c) {
  c.showingMine = !c.showingMine;
  const std::vector<std::uint8_t>& v = c.showingMine ? c.mine : c.theirs;
  auto rec = file().record();
  std::copy(v.begin(), v.end(), rec.begin() + std::ptrdiff_t{c.field.offset});
  rt::ui().display(c.stop);
  markClashes();
  MESSAGE = c.showingMine ? SHOWING_MINE_MESSAGE : SHOWING_THEIRS_MESSAGE;
}

// The stored record is the form's base: the user's values go back into the buffer. A
// delete asks its question first; any answer but yes leaves without deleting (false).
bool UpdateForm::putBackValues(std::vector<std::uint8_t>& mine) {
  rt::RecordFile& f = file();
  putImage(mine);
  CHKERR(def_.at.restoreValues);
  mine.clear();
  CHKERR(def_.at.dropValues);
  if (op_ == action::Delete && !def_.deleteQuestion.empty() &&
      PAUSEYN_(def_.deleteQuestion) != "Y") {
    f.release();
    CLRERR();
    ended_ = true;
    return false;
  }
  return true;
}

void UpdateForm::write() {
  rt::RecordFile& f = file();
  switch (op_) {
    case 1: f.add(); break;
    case 2: f.put(); break;
    default: f.remove(); break;
  }
  if (rt::errorCode() == rt::err::DuplicateKey) {
    // Another record got the key meanwhile: nothing is written, back to the key.
    MESSAGE = rt::errorText();
    CLRERR();
    if (op_ == action::Change) {
      f.release();
      CLRERR();
    }
    stay(def_.backStop);
    return;
  }
  CHKERR(def_.at.write);
  clashes_.clear();
  base_ = image();
  for (const std::string& location : def_.at.written) CHKERR(location);
  if (op_ == action::Add) pos_ = f.pointer();
  if (op_ == action::Delete && def_.deleted) def_.deleted(pos_);
  written_ = ended_ = true;
}

}  // namespace vend
