// What TERM says the terminal takes: the sequences that differ between terminals, read from
// the terminfo database (the alternate screen, cursor visibility, the keypad, autowrap, the
// line-drawing set, how many colours), and whether the extended key reports may be asked
// for.
//
// A sequence is xterm's own where the terminal's entry holds it (every terminal that takes
// it takes it alone, so an xterm-like terminal gets exactly the bytes xterm gets), the
// entry's where it has another, and nothing where it has none (but autowrap, which is
// switched with the VT100's own sequence where the entry does not say). The extended key reports
// (kitty flags, modifyOtherKeys, win32-input-mode) go only to terminals known to take them
// or to pass them over unharmed: the xterm family (which is what most terminal windows
// say they are), tmux, and the terminals of the kitty protocol. A TERM that terminfo does
// not know gets the xterm set.
#pragma once
#include <string>
#include <string_view>

namespace rt {

struct TerminalType {
  // How the colours of a PC attribute are shown.
  enum class Colours {
    Sixteen,  // eight colours and their bright set (90-97, 100-107)
    Eight,    // eight colours; a bright foreground is bold, a bright background plain
    None,     // no colours: dark on light is reverse video, a bright foreground bold
  };

  std::string name = "xterm";  // the entry it was read from
  std::string altScreenOn = "\x1b[?1049h", altScreenOff = "\x1b[?1049l";
  std::string keypadOn = "\x1b=", keypadOff = "\x1b>";
  std::string cursorHide = "\x1b[?25l", cursorShow = "\x1b[?25h";
  std::string autowrapOff = "\x1b[?7l", autowrapOn = "\x1b[?7h";
  // The line-drawing set: how to switch it on and off, what sets it up at start, and the
  // pairs of VT100 letter and the byte the terminal draws it with.
  std::string lineDrawingOn = "\x1b(0", lineDrawingOff = "\x1b(B", lineDrawingSetup;
  std::string acsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  Colours colours = Colours::Sixteen;
  bool keyboardExtensions = true;

  // xterm's set: what a terminal that terminfo does not know gets.
  static TerminalType xterm() { return {}; }
  // What terminfo says of this TERM. `known` is false (and the xterm set returned) when
  // the database has no such entry or TERM is empty.
  static TerminalType lookUp(std::string_view term, bool& known);
  // lookUp for the TERM of the environment (inside tmux, whatever TERM says, with the key
  // reports and the bright colours); `note` gets one line for standard error when TERM is
  // missing or unknown (else it is left empty).
  static TerminalType ofEnvironment(std::string& note);
};

}  // namespace rt
