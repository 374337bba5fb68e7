// Windows declared as data.
//
// A screen of the program is a WindowDef: its size, an optional position, its colour and
// help topic, and lists of what it holds. Everything inside a window counts rows and
// columns from 1 at the window's top-left corner. The screen services
// (runtime/screen/ui.h) open a WindowDef on the window stack, draw it, and run its input
// fields.
//
// Drawing order when a window opens: every cell of the window is blanked in the window
// colour (except cells under a see-through area), then the areas, boxes, texts, repeat
// groups, display fields and input fields, in the order of their lists.
//
//   WindowDef menu{.rows = 15, .cols = 27, .attr = 0x1F, .help = "VENMENU"};
//   menu.texts = {{1, 1, boxRun(0xC9, 0xCD, 25, 0xBB)}, {2, 5, "Vendor Maintenance"}};
//   menu.areas = {Area::paint(2, 2, 1, 25, 0x4F)};
//   menu.fields = {stop(14, 23), stop(14, 23),
//                  menuField(choice, {{6, 7, "Update Vendors"}, {9, 10, "Reports"}})};
#pragma once
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rt {

using Attr = std::uint8_t;

// ---------------------------------------------------------------------------------------
// Var: what a field shows and takes back. Refers to a variable that outlives the window
// (a std::string, a double, any integer type) or to a pair of get/set functions (a field
// of a record buffer). An unbound Var refers to nothing: reads give "" and 0, writes are
// dropped. Text and number views convert: a number read as text is its shortest decimal
// form, a text read as a number is its leading decimal number (0 when none).
// ---------------------------------------------------------------------------------------
class Var {
 public:
  using TextGet = std::function<std::string()>;
  using TextSet = std::function<void(std::string_view)>;
  using NumberGet = std::function<double()>;
  using NumberSet = std::function<void(double)>;

  Var() = default;
  Var(std::string& s) : ref_(&s) {}  // NOLINT: implicit on purpose, so fields read as data
  Var(double& d) : ref_(&d) {}       // NOLINT
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Var(T& v)  // NOLINT
      : ref_(NumberFns{[&v] { return static_cast<double>(v); },
                       [&v](double d) { v = static_cast<T>(d); }}) {}

  static Var text(TextGet get, TextSet set) { return Var(TextFns{std::move(get), std::move(set)}); }
  static Var number(NumberGet get, NumberSet set) {
    return Var(NumberFns{std::move(get), std::move(set)});
  }

  bool bound() const { return !std::holds_alternative<std::monostate>(ref_); }
  bool isText() const;  // a string or text functions
  std::string getText() const;
  double getNumber() const;
  void setText(std::string_view v) const;
  void setNumber(double v) const;

 private:
  struct TextFns {
    TextGet get;
    TextSet set;
  };
  struct NumberFns {
    NumberGet get;
    NumberSet set;
  };
  explicit Var(TextFns f) : ref_(std::move(f)) {}
  explicit Var(NumberFns f) : ref_(std::move(f)) {}
  std::variant<std::monostate, std::string*, double*, TextFns, NumberFns> ref_;
};

// ---------------------------------------------------------------------------------------
// Fixed contents
// ---------------------------------------------------------------------------------------

// Text (code page 437 bytes, so box characters too). Without a colour the characters are
// written into the cells keeping the colour already there (the window colour or an area's).
struct Text {
  int row = 1, col = 1;
  std::string text{};
  std::optional<Attr> attr{};
};

// left + count x mid + right, e.g. boxRun(0xC9, 0xCD, 25, 0xBB) for a frame's top line.
std::string boxRun(std::uint8_t left, std::uint8_t mid, int count, std::uint8_t right);
// count x ch.
std::string repeatChar(std::uint8_t ch, int count);

// A rectangle of colour.
struct Area {
  enum class Kind {
    Fill,     // characters and colour: every cell becomes (ch, attr)
    Paint,    // colour only, over the window's own cells
    Shadow,   // see-through: the characters of what lies under the window stay, in attr
    Through,  // see-through and untouched: what lies under the window shows as it is
  };
  int row = 1, col = 1, rows = 1, cols = 1;
  Attr attr = 0x07;
  Kind kind = Kind::Paint;
  std::uint8_t ch = ' ';

  static Area fill(int row, int col, int rows, int cols, Attr attr, std::uint8_t ch = ' ') {
    return {row, col, rows, cols, attr, Kind::Fill, ch};
  }
  static Area paint(int row, int col, int rows, int cols, Attr attr) {
    return {row, col, rows, cols, attr, Kind::Paint, ' '};
  }
  static Area shadow(int row, int col, int rows, int cols, Attr attr = 0x07) {
    return {row, col, rows, cols, attr, Kind::Shadow, ' '};
  }
  static Area through(int row, int col, int rows, int cols) {
    return {row, col, rows, cols, 0, Kind::Through, ' '};
  }
};

// The shadow of a window whose last row and last two columns are its shadow: the corners at
// the top right and the bottom left show what lies beneath as it is, the rest of that row
// and those columns show its characters in `attr`.
std::vector<Area> shadowOf(int rows, int cols, Attr attr = 0x07);

// A frame drawn with box characters. Double: ╔═╗║╚╝ (0xC9 0xCD 0xBB 0xBA 0xC8 0xBC);
// Single: ┌─┐│└┘ (0xDA 0xC4 0xBF 0xB3 0xC0 0xD9); DoubleSide: double verticals with single
// horizontals ╓─╖║╙╜ (0xD6 0xC4 0xB7 0xBA 0xD3 0xBD); SingleSide: single verticals with
// double horizontals ╒═╕│╘╛ (0xD5 0xCD 0xB8 0xB3 0xD4 0xBE). Only the frame's cells are
// written; without a colour they keep the colour already there.
struct Box {
  enum class Line { Double, Single, DoubleSide, SingleSide };
  int row = 1, col = 1, rows = 2, cols = 2;
  Line line = Line::Double;
  std::optional<Attr> attr{};
};

// A block of texts and areas drawn `times` times, each copy `step` rows below the one
// before (the rows of a list, say). Positions inside are those of the first copy.
struct Repeat {
  int times = 1;
  int step = 1;
  std::vector<Text> texts{};
  std::vector<Area> areas{};
};

// A display field: a variable shown through a picture (a runtime/screen/picture.h token,
// such as "@s30" or "@n$,11.2b"), written by DISPLAY and blanked by ERASE; never takes input.
// Without a colour it is shown in the window colour.
struct Display {
  int row = 1, col = 1;
  std::string picture{};
  Var var{};
  std::optional<Attr> attr{};
};

// ---------------------------------------------------------------------------------------
// Input fields, numbered from 1 in the order of WindowDef::fields.
// ---------------------------------------------------------------------------------------

// Entry option bits.
namespace opt {
inline constexpr unsigned NoBlank = 0x01;    // refuses to complete while blank
inline constexpr unsigned Upper = 0x02;      // letters turn upper case as typed
inline constexpr unsigned WordWrap = 0x04;   // (one-row entries: no effect)
inline constexpr unsigned NumLock = 0x08;    // (keyboard lights are the terminal's: no effect)
inline constexpr unsigned AutoDone = 0x10;   // completes by itself when the last column is typed
inline constexpr unsigned Overwrite = 0x20;  // editing starts in overwrite mode
inline constexpr unsigned Insert = 0x40;     // editing starts in insert mode
}  // namespace opt

struct MenuItem {
  int row = 1, col = 1;
  std::string text{};
};

struct Field {
  enum class Kind {
    Entry,  // typed input through a picture
    Menu,   // a highlight moving over items; the value is the highlighted item's text
    Pause,  // shows an optional prompt and completes on any key
    Point,  // a highlight bar over the rows of a list; a character key also completes it
    Stop,   // invisible: completes at once with key code 0 (also a marker with text)
  };
  Kind kind = Kind::Stop;
  int row = 1, col = 1;
  std::string picture{};          // Entry
  Var var{};                      // Entry, Menu (and Point: gets the bar's row on UPDATE)
  std::optional<Attr> attr{};     // Entry, Pause prompt, Stop text; Menu items; Point rows
  std::optional<Attr> hiAttr{};   // Entry while edited; Menu highlighted item; Point bar
  std::string help{};             // help topic (up to 8 characters); empty: the window's
  unsigned options = 0;           // Entry: opt:: bits
  std::vector<MenuItem> items{};  // Menu
  int rows = 1, width = 0;        // Point: list rows and bar width (across: bar height, columns)
  bool across = false;            // Point: a column bar moving left and right
  std::string text{};             // Pause prompt; Stop marker text (such as "*")
};

struct EntryOpts {
  unsigned options = 0;
  std::string help{};
  std::optional<Attr> attr{};      // default: the window colour
  std::optional<Attr> editAttr{};  // default: as attr
};
struct MenuOpts {
  std::string help{};
  std::optional<Attr> attr{};    // items; default: the window colour
  std::optional<Attr> hiAttr{};  // highlighted item; default 0x70
};
struct PointOpts {
  std::string help{};
  std::optional<Attr> attr{};     // the list rows when not under the bar: default, as they are
  std::optional<Attr> barAttr{};  // default 0x70
  bool across = false;            // the bar is a column `rows` high over `width` columns
};

// An entry: picture token and variable at (row, col). The picture gives the width.
Field entry(int row, int col, std::string picture, Var var, EntryOpts o = {});
// A menu whose items stand where given; the field's place is the first item's.
Field menuField(Var var, std::vector<MenuItem> items, MenuOpts o = {});
// A pause field: shows `prompt` (in attr) and completes on any key.
Field pause(int row, int col, std::string prompt = "", std::optional<Attr> attr = {},
            std::string help = "");
// A point field: the bar covers `rows` rows of `width` columns from (row, col), one row at a
// time (Up, Down), or across: one column at a time (Left, Right).
Field point(int row, int col, int rows, int width, PointOpts o = {});
// An invisible stop (zero width) at (row, col); with text, a marker showing it.
Field stop(int row, int col, std::string text = "", std::optional<Attr> attr = {});

// ---------------------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------------------
struct WindowDef {
  int rows = 25, cols = 80;
  std::optional<int> row{}, col{};  // top-left on the screen; without: placed (see ui.h)
  Attr attr = 0x07;
  std::string help{};  // topic shown by F1 where the field names none
  std::vector<Area> areas{};
  std::vector<Box> boxes{};
  std::vector<Text> texts{};
  std::vector<Repeat> repeats{};
  std::vector<Display> displays{};
  std::vector<Field> fields{};
};

// The skeleton of a dialog: a window of rows x cols in `attr`, framed by a double box of
// rows - 1 by cols - 2 (in `frame`, else the window's colour), with its shadow in the last
// row and the last two columns (shadowOf). The caller places it and adds what it shows.
WindowDef shadowedDialog(int rows, int cols, Attr attr, std::optional<Attr> frame = std::nullopt);

}  // namespace rt
