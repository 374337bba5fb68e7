// The screen and keyboard services: a stack of open windows over the 25 x 80 screen, and
// input through the fields of the window on top.
//
// There is one instance for the process, rt::ui(). The program plugs a Backend in at start
// (the terminal, or the headless backend in tests) and every procedure then works on the
// window it opened last:
//
//   rt::OpenWindow w(def);          // OPEN: saves what the window covers and draws it
//   for (;;) {
//     ui.accept();                  // ACCEPT: edit until a field completes
//     switch (ui.keyCode()) { ... } // KEYCODE, and ui.field() is FIELD
//   }                               // CLOSE when w goes out of scope (or w.close())
//
// Places given to the operations below count from the window's top-left corner unless
// the name says Screen.
//
// Input, as ACCEPT runs it:
// - ACCEPT starts on the field SELECT named, or else on the field after the one where the
//   last ACCEPT ended (after the last field: field 1). It ends when a field completes or
//   input leaves it; FIELD is that field and KEYCODE the key that ended it.
// - Entry: typing inserts or overwrites (Ins toggles; options 0x20/0x40 choose the mode on
//   entering the field); Home, End, Left, Right, Ctrl-Left/Right (words), Backspace, Del,
//   Ctrl-End (clear to end) edit. A character the picture cannot hold (a letter in a
//   number or a date) and a character typed into a full field (the cursor after its last
//   column) are refused with a beep and change nothing. Enter, Tab and Down complete the
//   field; Up and Shift-Tab leave it backwards, always, and make the field before it the
//   next one (a text the picture takes is shown as taken, any other stays as typed and
//   reaches no variable). A completing value is checked by the picture: a value it cannot
//   take (02/30/2025, a phone typed in part), or a blank one under option 0x01, is refused
//   with a beep and the cursor stays. Esc in a changed entry restores the text it had when
//   input reached it; in an unchanged one it ends input with Esc. Option 0x10 completes
//   the field when its last column is typed, with key code 0.
// - Menu: Left/Up and Right/Down, Tab and Shift-Tab move the highlight (wrapping), Home
//   and End go to the first and last item, a character moves it to the next item starting
//   with it; Enter completes with the highlighted item; Esc ends input.
// - Pause: any key completes it with that key.
// - Point: Up and Down (Left and Right for a bar across) move the bar, Home and End to the
//   first and last filled row or column (filled when its bar cells are not all blank);
//   Enter, Tab and any character key (32..254) complete it; Shift-Tab completes it and
//   makes the field before it next; Esc ends input.
// - Invisible stop: completes at once with key code 0, without waiting.
// - An alert key (ALERT) ends input at once on any field that waits, taken as Enter on the
//   current field (checked like Enter) without moving the highlight, with the alert key
//   as KEYCODE. F1 and Shift-F1 are looked at first: they show the help topic of the
//   current field, else of the window, and input goes on.
// - ACCEPT does not write variables: after it the procedure copies the values it wants
//   with update(n). Nothing half-typed or refused ever reaches a variable.
// - SELECT() (also markComplete()): the fields from where the next ACCEPT starts to the
//   last are completed in turn, one per ACCEPT, without waiting, each checked as Enter
//   would check it and reported with key code 0; a field that refuses stops this (beep)
//   and waits for keys. SELECT(n) to the field where input last ended or one before it
//   also stops it, so a procedure that sends input back to a field that failed its own
//   check does not loop. Hence: to complete from the current field, SELECT(FIELD()) first
//   and SELECT() after; and while completing (key code 0) let input move on.
// - While ACCEPT or ASK waits for a key the idle procedure runs once per interval (a key
//   already waiting is taken first). ASK or ACCEPT called from inside it is refused:
//   "ASK/ACCEPT IN IDLE PROCEDURE" is shown on screen row 25 (0x4F) and the call returns
//   at once with key code 0.
// - The grid is presented to the backend before every wait for a key (not while keys are
//   already waiting).
//
// Window placement when the definition gives no position: beside the area last drawn (the
// last window opened; initially row 1, column 1, width 0). Top: that area's top row + 1
// if the window fits below it, else ending on the row above it, else (25 - rows) / 2 + 1.
// Left: that area's left column + its width if it fits, else ending on its left column,
// else (80 - cols) / 2 + 1.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"

namespace rt {

// Where a window stands on the screen (1-based top-left) and its size.
struct Rect {
  int row = 1, col = 1, rows = 0, cols = 0;
  bool operator==(const Rect&) const = default;
};

// The placement rule above, as a pure function: a window of rows x cols placed beside
// `last`.
Rect placeBeside(const Rect& last, int rows, int cols);

class Ui;
struct OpenWin;  // an open window (inside the services)

class Ui {
 public:
  Ui();
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  // ---- set-up -------------------------------------------------------------------------
  // The backend that shows the grid and gives keys; not owned. Nothing: no screen output
  // and ASK/ACCEPT throw std::logic_error.
  void setBackend(Backend* backend);
  Backend* backend() const { return backend_; }
  // Closes every window without restoring, blanks the screen (7 on 0) and forgets all
  // state: aliases, alerts, idle procedure, colours, key code, last area. For tests.
  void reset();
  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  // Presents the grid to the backend now.
  void present();

  // ---- the window stack ---------------------------------------------------------------
  // OPEN: places the window (see above), saves the cells it covers, draws it, shows its
  // display fields and input fields from their variables. Returns the window's id (never
  // 0, never reused).
  int open(const WindowDef& def);
  // CLOSE: restores the cells under the window on top. close(id) closes that window and
  // every window opened above it, top first; an id no longer open does nothing.
  void close();
  void close(int id);
  int depth() const;  // windows open
  // The window on top: where it stands. Without a window: the whole screen.
  Rect window() const;
  // The area the next unplaced window is placed beside.
  Rect lastArea() const { return lastArea_; }

  // ---- input --------------------------------------------------------------------------
  void accept();                                // ACCEPT
  int field() const;                            // FIELD: where the last ACCEPT ended (0: none)
  KeyCode keyCode() const { return keyCode_; }  // KEYCODE
  void setKeyCode(KeyCode k) { keyCode_ = k; }
  void clearKeyCode() { keyCode_ = key::None; }  // CLRKCD
  void select(int n);                            // SELECT(n): the field the next ACCEPT starts on
  void select();                                 // SELECT(): complete all remaining fields
  void markComplete() { select(); }              // "mark the window complete"
  int nextField() const;                         // where the next ACCEPT will start
  int fieldCount() const;
  // The current value of field n as input left it: an entry's text as shown, a menu's
  // highlighted item text, a point field's bar row as a number.
  std::string value(int n) const;
  // HIDE(n): the field is blanked on screen (in the window colour) and input passes over
  // it, going on in the direction it went last. UNHIDE(n) shows it again and lets input
  // stop there.
  void hide(int n);
  void unhide(int n);
  bool hidden(int n) const;
  // Menu: the highlighted item (1-based); point field: the bar's row (1-based).
  int choice(int n) const;
  void setChoice(int n, int choice);  // moves the highlight or bar, redraws

  // ALERT(first, last): adds a key range; false (and nothing added) when 16 are set.
  bool alert(KeyCode first, KeyCode last);
  bool alert(KeyCode k) { return alert(k, k); }
  void alert();  // ALERT(): clears every range
  bool isAlert(KeyCode k) const;

  // ALIAS(key, code): the key gives `code` from now on; ALIAS(key, key) undoes it.
  void alias(KeyCode key, KeyCode code);
  KeyCode aliased(KeyCode k) const;

  // ---- fields and screen --------------------------------------------------------------
  // DISPLAY shows display fields in the COLOR colour when one is set, else in their own
  // (or the window's); input fields always in their own colours.
  void display();            // DISPLAY: every field of the window from its variable
  void display(int n);       //   input field n
  void displayField(int d);  // display field d (1-based in WindowDef::displays)
  void update();             // UPDATE: every input field's value to its variable
  void update(int n);
  void erase();  // ERASE: blank every field on screen and empty its variable
  void erase(int n);

  // SHOW: text at (row, col) in the colour set by COLOR, else the window colour.
  void show(int row, int col, std::string_view text);
  void show(int row, int col, std::string_view text, Attr attr);
  // Screen coordinates (the status line of the idle procedure).
  void showScreen(int row, int col, std::string_view text);
  void showScreen(int row, int col, std::string_view text, Attr attr);
  // BLANK: the whole window, or an area of it, in the COLOR colour, else the window colour.
  void blank();
  void blank(int row, int col, int rows, int cols);
  // SCROLL(area, n): moves the area's rows up by n (n < 0: down by -n), blanking the rows
  // that come free in the window colour; cells keep their colours as they move.
  void scroll(int row, int col, int rows, int cols, int n);
  // READ: the characters shown from (row, col), `length` cells.
  std::string read(int row, int col, int length) const;
  // COLOR(fore, back): fore 0..31 (16..31 blinking), back 0..7; COLOR() resets to none.
  void color(int fore, int back);
  void color();
  std::optional<Attr> currentColor() const { return color_; }
  static Attr makeAttr(int fore, int back);

  // SETCURSOR(row, col) inside the window; (-1, -1) hides the cursor.
  void setCursor(int row, int col);
  void hideCursor() { setCursor(-1, -1); }
  // ROW, COL: the place of input field n in the window.
  int row(int n) const;
  int col(int n) const;

  // ---- keys ---------------------------------------------------------------------------
  KeyCode keyboard();  // KEYBOARD: the key waiting (aliased), 0 when none; not taken
  KeyCode ask();       // ASK: takes a key (waiting, with the idle procedure); sets KEYCODE
  void beep();         // BEEP: 150 Hz for 0.16 s

  // A refusal (a key the field cannot take, or a value its picture cannot hold when it
  // completes) beeps and tells this notice why in a few words ("Invalid Date"), so that the
  // procedure can say so on its message line. Returns the notice it replaces.
  using RefusalNotice = std::function<void(const std::string& reason)>;
  RefusalNotice setRefusalNotice(RefusalNotice notice);

  // The idle procedure: run once per `interval` while ACCEPT or ASK waits. Empty: none.
  void setIdle(std::function<void()> proc, std::chrono::milliseconds interval);
  bool inIdle() const { return inIdle_; }
  // Called whenever ACCEPT or ASK is about to take a key, which may mean a wait, before the
  // idle procedure gets a turn: what a program holds for the moment between two keys ends
  // there. Empty: nothing.
  void setBeforeKey(std::function<void()> hook) { beforeKey_ = std::move(hook); }

 private:
  friend struct OpenWin;
  OpenWin* top();
  const OpenWin* top() const;
  KeyCode takeKey();  // waits (with the idle procedure) and applies aliases
  std::optional<KeyCode> pollKey();
  bool refuseInIdle();
  void showHelp(const std::string& topic);
  void drawWindow(OpenWin& w);
  // ACCEPT, by the kind of the field it is on.
  struct Input;
  bool completeAtOnce(Input& in);
  void acceptPause(Input& in);
  void acceptMenu(Input& in);
  void acceptPoint(Input& in);
  void acceptEntry(Input& in);

  Backend* backend_ = nullptr;
  Screen screen_;
  std::vector<std::unique_ptr<OpenWin>> stack_;
  Rect lastArea_{1, 1, 0, 0};
  KeyCode keyCode_ = key::None;
  std::optional<Attr> color_;
  std::vector<std::pair<KeyCode, KeyCode>> alerts_;
  std::map<KeyCode, KeyCode> aliases_;
  std::deque<KeyCode> pending_;  // keys taken from the backend by KEYBOARD, not yet used
  void refuse(const std::string& reason);
  RefusalNotice refusalNotice_;
  std::function<void()> idle_;
  std::function<void()> beforeKey_;
  std::chrono::milliseconds idleEvery_{1000};
  std::int64_t idleLast_ = 0;
  bool inIdle_ = false;
  bool insertMode_ = false;
  int nextId_ = 1;
  int cursorRow_ = -1, cursorCol_ = -1;  // the procedure's cursor, screen coordinates
};

// The process's screen services.
Ui& ui();

// Opens a window for as long as it lives (CLOSE at the latest when the opener returns).
class OpenWindow {
 public:
  explicit OpenWindow(const WindowDef& def) : id_(ui().open(def)) {}
  ~OpenWindow() { close(); }
  OpenWindow(const OpenWindow&) = delete;
  OpenWindow& operator=(const OpenWindow&) = delete;
  void close() {
    if (id_ > 0) ui().close(id_);
    id_ = 0;
  }
  int id() const { return id_; }

 private:
  int id_;
};

}  // namespace rt
