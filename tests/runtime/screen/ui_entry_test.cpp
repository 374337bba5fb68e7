// Entry fields: editing keys, pictures refusing what they cannot take, the option bits,
// and SELECT() completing the remaining fields.
#include <gtest/gtest.h>

#include "runtime/screen/picture.h"
#include "support/headless_ui.h"

using namespace rt;
using testing_ui::HeadlessUi;

namespace {

class Entries : public HeadlessUi {
 protected:
  // A window at (5, 10) with the given fields.
  int openWith(std::vector<Field> fields) {
    def = WindowDef{.rows = 10, .cols = 60, .row = 5, .col = 10, .attr = 0x03};
    def.fields = std::move(fields);
    return ui().open(def);
  }
  // The text of field row r (window coordinates), n cells from column c.
  std::string text(int r, int c, int n) { return ui().read(r, c, n); }

  WindowDef def;
};

TEST_F(Entries, TypedDateReachesTheVariableOnlyThroughUpdate) {
  double date = 0;
  openWith({entry(2, 5, "@d1", date, {.editAttr = Attr{0x0E}})});
  keys("'10/15/2025' Enter");
  ui().accept();
  EXPECT_EQ(ui().field(), 1);
  EXPECT_EQ(ui().keyCode(), key::Enter);
  EXPECT_EQ(date, 0.0);  // ACCEPT writes no variable
  EXPECT_EQ(ui().value(1), "10/15/2025");
  ui().update(1);
  EXPECT_EQ(date, static_cast<double>(dayNumber(2025, 10, 15)));
  // Shown in the field colour again once input left it.
  EXPECT_EQ(screen().at(6, 14).attr, 0x03);
}

TEST_F(Entries, ImpossibleDateIsRefusedWithABeepAndTheCursorStays) {
  double date = 0;
  openWith({entry(2, 5, "@d1", date, {.editAttr = Attr{0x0E}})});
  keys("'02/30/2025' Enter");
  EXPECT_THROW(ui().accept(), ScriptEnded);  // still waiting on the field
  EXPECT_EQ(backend.beeps(), 1);
  EXPECT_EQ(backend.lastBeepHz(), 150);
  EXPECT_EQ(backend.lastBeepMs(), 160);
  EXPECT_EQ(text(2, 5, 10), "02/30/2025");
  EXPECT_EQ(screen().at(6, 14).attr, 0x0E);  // still being edited
  // The cursor stays on the last column typed.
  EXPECT_EQ(backend.shown().cursorRow(), 6);
  EXPECT_EQ(backend.shown().cursorCol(), 14 + 9);
  EXPECT_EQ(date, 0.0);
}

TEST_F(Entries, RefusedValueCanBeCorrectedInPlace) {
  double date = 0;
  openWith({entry(2, 5, "@d1", date)});
  keys("'02/30/2025' Enter Home '03' Enter");
  ui().accept();
  EXPECT_EQ(backend.beeps(), 1);
  EXPECT_EQ(ui().keyCode(), key::Enter);
  ui().update(1);
  EXPECT_EQ(date, static_cast<double>(dayNumber(2025, 3, 30)));
  EXPECT_EQ(ui().value(1), " 3/30/2025");
}

TEST_F(Entries, LettersInANumberAreRefused) {
  int count = 7;
  openWith({entry(2, 5, "@n6", count)});
  EXPECT_EQ(text(2, 5, 6), "     7");
  // The first character typed replaces the shown number.
  keys("'12a' Enter Backspace Enter");
  ui().accept();
  EXPECT_EQ(backend.beeps(), 1);
  ui().update(1);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(text(2, 5, 6), "    12");
}

// A number as shown (right-aligned, the cursor on its first column): Backspace as the first
// key erases it whole, and after Esc has undone the typing the next digit replaces it
// again, so what is typed stands alone instead of beside the old value ("3 1").
TEST_F(Entries, ANumberTypedAfterBackspaceOrEscStandsAlone) {
  struct Case {
    const char* keys;
    int result;
  };
  const Case cases[] = {
      {"Backspace '3' Enter", 3},
      {"'5' Esc '3' Enter", 3},
      {"'52' Esc Backspace '3' Enter", 3},
      {"Backspace Backspace '42' Enter", 42},
      {"Del Del '3' Enter", 3},  // Del, as before: the 1 moved to the start, typed over
      {"'3' Backspace '4' Enter", 4},
  };
  for (const Case& c : cases) {
    ui().reset();
    std::int16_t copies = 1;
    openWith({entry(5, 17, "@n3", copies)});
    keys(c.keys);
    ui().accept();
    EXPECT_EQ(backend.beeps(), 0) << c.keys;
    EXPECT_EQ(backend.stepsLeft(), 0u) << c.keys;
    ui().update(1);
    EXPECT_EQ(copies, c.result) << c.keys;
  }
}

TEST_F(Entries, EscRestoresAChangedEntryAndEndsInputInAnUnchangedOne) {
  std::string name = "ABC";
  openWith({entry(2, 5, "@s5", name)});
  keys("'XY'");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_EQ(text(2, 5, 5), "XYC  ");
  EXPECT_EQ(backend.shown().cursorCol(), 16);
  ui().reset();
  openWith({entry(2, 5, "@s5", name)});
  keys("'XY' Esc");
  EXPECT_THROW(ui().accept(), ScriptEnded);  // the Esc only restored the text
  EXPECT_EQ(text(2, 5, 5), "ABC  ");
  EXPECT_EQ(backend.shown().cursorCol(), 14);  // back at the field's start
  keys("'Q' Esc Esc");
  ui().accept();
  EXPECT_EQ(ui().keyCode(), key::Esc);
  EXPECT_EQ(ui().field(), 1);
  EXPECT_EQ(ui().value(1), "ABC  ");
  EXPECT_EQ(name, "ABC");
}

TEST_F(Entries, EditingKeys) {
  struct Case {
    const char* start;
    const char* keys;
    const char* result;
  };
  const Case cases[] = {
      {"ABC", "'X' Enter", "XBC     "},                       // overwrite at the start
      {"ABC", "'X' Ins 'Y' Enter", "XYBC    "},               // Ins toggles to insert
      {"HELLO", "End Backspace Home Del Enter", "ELL     "},  // End is after the text
      {"HELLO", "Right Right Del Del Enter", "HEO     "},
      {"HELLO", "End 'S' Enter", "HELLOS  "},
      {"ONE TWO", "Ctrl-Right 'X' Enter", "ONE XWO "},  // word moves
      {"ONE TWO", "End Ctrl-Left Ctrl-End Enter", "ONE     "},
      {"ABCDEFGH", "End 'Z' Enter", "ABCDEFGH"},  // a full field takes no more
      {"ABCDEFG", "End 'YZ' Enter", "ABCDEFGY"},
      {"AB", "Left Left Backspace Enter", "AB      "},  // nothing before column 1
  };
  for (const Case& c : cases) {
    ui().reset();
    std::string v = c.start;
    openWith({entry(1, 1, "@s8", v)});
    keys(c.keys);
    ui().accept();
    EXPECT_EQ(ui().value(1), c.result) << c.start << " / " << c.keys;
    EXPECT_EQ(backend.stepsLeft(), 0u) << c.keys;
    ui().update(1);
    EXPECT_EQ(v, c.result);
  }
}

TEST_F(Entries, AFullFieldInInsertModeIsTypedOver) {
  std::string v = "ABCD";
  openWith({entry(1, 1, "@s4", v, {.options = opt::Insert})});
  keys("'XY' Enter");
  ui().accept();
  EXPECT_EQ(backend.beeps(), 0);
  EXPECT_EQ(ui().value(1), "XYCD");
}

TEST_F(Entries, OptionsChooseTheStartingMode) {
  std::string a = "ABC", b = "ABC";
  openWith({entry(1, 1, "@s5", a, {.options = opt::Insert}),
            entry(2, 1, "@s5", b, {.options = opt::Overwrite})});
  keys("'X' Enter 'X' Enter");
  ui().accept();
  EXPECT_EQ(ui().value(1), "XABC ");
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  EXPECT_EQ(ui().value(2), "XBC  ");
}

TEST_F(Entries, NoCompletionWhileBlank) {
  std::string code;
  double phone = 0;
  openWith({entry(1, 1, "@s8", code, {.options = opt::NoBlank}),
            entry(2, 1, "@p(###) ###-####pb", phone, {.options = opt::NoBlank})});
  keys("Enter Tab");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_EQ(backend.beeps(), 2);
  keys("'A' Enter");
  ui().accept();
  EXPECT_EQ(ui().value(1), "A       ");
  keys("Enter");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_EQ(backend.beeps(), 3);
  keys("'5551234567' Enter");
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  ui().update();
  EXPECT_EQ(code, "A       ");
  EXPECT_EQ(phone, 5551234567.0);
}

TEST_F(Entries, UpperCaseAsTyped) {
  std::string code;
  openWith({entry(1, 1, "@s8", code, {.options = opt::Upper})});
  keys("'ab1-z' Enter");
  ui().accept();
  EXPECT_EQ(ui().value(1), "AB1-Z   ");
}

TEST_F(Entries, CompletesByItselfWhenFull) {
  std::string code, name;
  openWith({entry(1, 1, "@s3", code,
                  {.options = opt::NoBlank | opt::Upper | opt::WordWrap | opt::AutoDone}),
            entry(2, 1, "@s3", name)});
  keys("'abc'");
  ui().accept();  // returns without Enter
  EXPECT_EQ(ui().field(), 1);
  EXPECT_EQ(ui().keyCode(), key::None);
  EXPECT_EQ(ui().value(1), "ABC");
  EXPECT_EQ(ui().nextField(), 2);
  // Without the option the last column is typed and input waits.
  keys("'xyz'");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_EQ(text(2, 1, 3), "xyz");
}

TEST_F(Entries, PatternKeepsItsLiteralsAndTakesDigitsOnly) {
  double phone = 0, zip = 0;
  openWith({entry(1, 1, "@p(###) ###-####pb", phone), entry(2, 1, "@p#####-####pb", zip)});
  EXPECT_EQ(text(1, 1, 14), std::string(14, ' '));  // blank when zero
  keys("'555x'");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_EQ(text(1, 1, 14), "(555)    -    ");     // the letter beeped, the literals stand
  EXPECT_EQ(backend.shown().cursorCol(), 10 + 6);  // on the next digit place
  EXPECT_EQ(backend.beeps(), 1);
  ui().reset();
  openWith({entry(1, 1, "@p(###) ###-####pb", phone), entry(2, 1, "@p#####-####pb", zip)});
  // Backspace closes the gap among the digits; inserting opens one.
  keys("'5551234567' Left Left Backspace Ins '9' Enter");
  ui().accept();
  EXPECT_EQ(ui().value(1), "(555) 123-9567");
  // The ZIP: five digits given, the rest count as zeros.
  keys("'12345' Enter");
  ui().accept();
  ui().update();
  EXPECT_EQ(phone, 5551239567.0);
  EXPECT_EQ(zip, 123450000.0);
  EXPECT_EQ(ui().value(2), "12345-0000");
}

TEST_F(Entries, UpAndShiftTabCompleteAndGoBack) {
  std::string a = "A", b = "B", c = "C";
  openWith({entry(1, 1, "@s2", a), entry(2, 1, "@s2", b), entry(3, 1, "@s2", c)});
  ui().select(2);
  keys("Up");
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  EXPECT_EQ(ui().keyCode(), key::Up);
  EXPECT_EQ(ui().nextField(), 1);
  keys("Shift-Tab");
  ui().accept();
  EXPECT_EQ(ui().field(), 1);
  EXPECT_EQ(ui().nextField(), 3);  // before field 1 comes the last
  keys("Down");
  ui().accept();
  EXPECT_EQ(ui().field(), 3);
  EXPECT_EQ(ui().nextField(), 1);  // past the last: field 1
}

TEST_F(Entries, AlertKeyIsTakenAsEnterAndRefusedLikeIt) {
  double date = 0;
  std::string after;
  openWith({entry(1, 1, "@d1", date), entry(2, 1, "@s2", after)});
  ui().alert(key::F10, key::F10);
  keys("'02/30/2025' F10 Home '04' F10");
  ui().accept();
  EXPECT_EQ(backend.beeps(), 1);
  EXPECT_EQ(ui().keyCode(), key::F10);
  EXPECT_EQ(ui().field(), 1);
  EXPECT_EQ(ui().value(1), " 4/30/2025");
}

TEST_F(Entries, SelectCompletesTheRemainingFieldsAndStopsOnARefusal) {
  std::string a = "A", b, c = "C", d = "D";
  openWith({entry(1, 1, "@s2", a), entry(2, 1, "@s2", b, {.options = opt::NoBlank}),
            entry(3, 1, "@s2", c), entry(4, 1, "@s2", d)});
  ui().select(1);
  ui().select();
  ui().accept();
  EXPECT_EQ(ui().field(), 1);
  EXPECT_EQ(ui().keyCode(), key::None);
  EXPECT_EQ(backend.keysTaken(), 0);
  // Field 2 is blank and may not be: input waits there.
  keys("'B' Enter");
  ui().accept();
  EXPECT_EQ(backend.beeps(), 1);
  EXPECT_EQ(ui().field(), 2);
  EXPECT_EQ(ui().keyCode(), key::Enter);
  // The refusal ended the completion: field 3 waits for keys.
  EXPECT_THROW(ui().accept(), ScriptEnded);

  // All valid: one ACCEPT per field, no key taken, then input waits again on field 1.
  ui().select(1);
  ui().select();
  for (int n = 1; n <= 4; ++n) {
    ui().accept();
    EXPECT_EQ(ui().field(), n);
    EXPECT_EQ(ui().keyCode(), key::None);
  }
  EXPECT_THROW(ui().accept(), ScriptEnded);
}

TEST_F(Entries, SelectBackStopsTheCompletion) {
  std::string a = "A", b = "B", c = "C";
  openWith({entry(1, 1, "@s2", a), entry(2, 1, "@s2", b), entry(3, 1, "@s2", c)});
  ui().select(1);
  ui().select();
  ui().accept();
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  ui().select(2);  // the procedure sends input back to where it ended
  keys("'X' Enter");
  ui().accept();
  EXPECT_EQ(ui().field(), 2);
  EXPECT_EQ(ui().keyCode(), key::Enter);
  // Forward jumps keep completing: from 1 jump to 3.
  ui().select(1);
  ui().select();
  ui().accept();
  ui().select(3);
  ui().accept();
  EXPECT_EQ(ui().field(), 3);
  EXPECT_EQ(ui().keyCode(), key::None);
}

}  // namespace

namespace {

TEST_F(Entries, EveryRefusalTellsTheNoticeWhy) {
  struct Case {
    const char* picture;
    unsigned options;
    const char* typed;
    const char* reason;
  };
  const Case cases[] = {
      {"@d1", 0, "'02/30/2025' Enter", "Invalid Date"},
      {"@n5", 0, "'12a'", "Character Not Allowed Here"},
      {"@n5", 0, "'1.2.3' Enter", "Invalid Number"},
      {"@d1", 0, "'3/x'", "Character Not Allowed Here"},
      {"@p(###) ###-####pb", 0, "'55x'", "Character Not Allowed Here"},
      {"@s8", opt::NoBlank, "Enter", "Entry Required"},
      {"@p(###) ###-####pb", opt::NoBlank, "Enter", "Entry Required"},
  };
  for (const auto& c : cases) {
    ui().reset();
    std::vector<std::string> told;
    ui().setRefusalNotice([&](const std::string& why) { told.push_back(why); });
    std::string text;
    double number = 0;
    Picture p = *Picture::parse(c.picture);
    openWith({p.isText() ? entry(1, 1, c.picture, text, {.options = c.options})
                         : entry(1, 1, c.picture, number, {.options = c.options})});
    const int beepsBefore = backend.beeps();
    keys(c.typed);
    EXPECT_THROW(ui().accept(), ScriptEnded) << c.picture;
    ASSERT_EQ(told.size(), 1u) << c.picture;
    EXPECT_EQ(told[0], c.reason) << c.picture;
    EXPECT_EQ(backend.beeps() - beepsBefore, 1) << c.picture;
  }
}

TEST_F(Entries, APatternShowingItsZerosIsTypedOverInInsertMode) {
  double phone = 0;
  openWith({entry(1, 1, "@p(###) ###-####p", phone, {.options = opt::Insert})});
  EXPECT_EQ(text(1, 1, 14), "(000) 000-0000");
  keys("'5551234567' Enter");
  ui().accept();
  EXPECT_EQ(backend.beeps(), 0);
  ui().update(1);
  EXPECT_EQ(phone, 5551234567.0);
}

}  // namespace

namespace {

TEST_F(Entries, APhoneTypedAsItIsShownOrInPart) {
  double phone = 0;
  openWith({entry(1, 1, "@p(###) ###-####pb", phone)});
  keys("'(555) 123-4567' Enter");
  ui().accept();
  EXPECT_EQ(backend.beeps(), 0);
  ui().update(1);
  EXPECT_EQ(phone, 5551234567.0);
  // A number typed in part never reaches the variable.
  ui().reset();
  phone = 0;
  openWith({entry(1, 1, "@p(###) ###-####pb", phone)});
  keys("'555' Enter");
  EXPECT_THROW(ui().accept(), ScriptEnded);
  EXPECT_EQ(phone, 0.0);
}

}  // namespace

namespace {

TEST_F(Entries, BackspaceAfterTheLastColumnErasesIt) {
  std::string code;
  double phone = 0;
  openWith({entry(1, 1, "@s4", code), entry(2, 1, "@p(###) ###-####pb", phone)});
  keys("'ABCD' Backspace 'X' Enter");
  ui().accept();
  EXPECT_EQ(ui().value(1), "ABCX");
  keys("'5551234567' Backspace '8' Enter");
  ui().accept();
  EXPECT_EQ(ui().value(2), "(555) 123-4568");
  // End on a full field stands after it as well.
  ui().reset();
  code = "WXYZ";
  openWith({entry(1, 1, "@s4", code)});
  keys("End Backspace Backspace Enter");
  ui().accept();
  EXPECT_EQ(ui().value(1), "WX  ");
}

}  // namespace

// What a field's picture cannot hold is refused as it is typed, with the beep, and the
// text stays as it was: letters in numbers, dates (but for month names where the picture
// shows them) and times (but for AM and PM); and a full field takes no more characters.
TEST_F(Entries, KeysThePictureCannotHoldAreRefusedAsTyped) {
  struct Case {
    const char* picture;
    const char* typed;
    const char* shown;  // the field's text afterwards
    int beeps;
  };
  const Case cases[] = {
      {"@n$,11.2b", "'1x2,5q00.5'", "12,500.5   ", 2},
      {"@n3", "'4z5'", "45 ", 1},
      {"@n3", "'1234'", "123", 1},
      {"@d1", "'3/7/2025'", "3/7/2025  ", 0},
      {"@d1", "'3a/7b/2025'", "3/7/2025  ", 2},
      {"@d3", "'Mar 7,2025'", "Mar 7,2025 ", 0},
      {"@t2", "'9:05pm'", "9:05pm ", 0},
      {"@t1", "'9h05'", "905  ", 1},
      {"@s20", "'ABCDEFGHIJKLMNOPQRSTZ'", "ABCDEFGHIJKLMNOPQRST", 1},
      {"@s4", "'ABCDxy'", "ABCD", 2},
  };
  for (const Case& c : cases) {
    ui().reset();
    std::string str;
    double number = 0;
    const Picture p = *Picture::parse(c.picture);
    openWith({p.isText() ? entry(1, 1, c.picture, str) : entry(1, 1, c.picture, number)});
    const int beepsBefore = backend.beeps();
    keys(c.typed);
    EXPECT_THROW(ui().accept(), ScriptEnded) << c.picture << " " << c.typed;
    EXPECT_EQ(text(1, 1, p.width()), c.shown) << c.picture << " " << c.typed;
    EXPECT_EQ(backend.beeps() - beepsBefore, c.beeps) << c.picture << " " << c.typed;
  }
}

// Up and Shift-Tab always leave an entry backwards, also one that may not stay blank or
// holds a value its picture cannot take yet; what the picture cannot take reaches no
// variable, and Enter still refuses it.
TEST_F(Entries, UpAndShiftTabAlwaysGoBack) {
  for (const char* backKey : {"Up", "Shift-Tab"}) {
    ui().reset();
    std::string zip = "60601", code;
    double phone = 5551234567;
    openWith({entry(1, 1, "@s5", zip), entry(2, 1, "@s8", code, {.options = opt::NoBlank}),
              entry(3, 1, "@p(###) ###-####pb", phone)});
    const int beeps = backend.beeps();
    ui().select(2);
    keys(backKey);
    ui().accept();
    EXPECT_EQ(ui().field(), 2) << backKey;
    EXPECT_EQ(ui().keyCode(), keyByName(backKey));
    EXPECT_EQ(ui().nextField(), 1);
    EXPECT_EQ(backend.beeps(), beeps);

    ui().select(3);
    keys("Ctrl-End '5551' " + std::string(backKey));
    ui().accept();
    EXPECT_EQ(ui().field(), 3);
    EXPECT_EQ(ui().nextField(), 2);
    ui().update(3);
    EXPECT_EQ(phone, 5551234567) << "a phone typed in part reaches no variable";
    EXPECT_EQ(ui().value(3), "(555) 1  -    ");
    ui().select(3);
    keys("Enter");
    EXPECT_THROW(ui().accept(), ScriptEnded);
    EXPECT_EQ(backend.beeps(), beeps + 1);
  }
}
