// Short messages and yes/no questions: the message line on screen row 25, the pause
// message that waits for a key, and the yes/no box.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "data/settings.h"
#include "runtime/screen/window.h"

namespace vend {

// Text aligned in `width` columns: "L" left (leading blanks dropped), "C" centred (blanks
// on both sides dropped; an odd blank goes to the right), "R" right (trailing blanks
// dropped). Any other alignment is taken as "L". Text wider than `width` is cut.
std::string alignText(std::string_view text, int width, std::string_view align);

// The message line: one row of 80 columns at screen row 25, black on light grey, with one
// display field of 80 characters. A caller opens it (for as long as a MessageLine lives)
// before calling SETMESSAGE_ and closes it afterwards.
rt::WindowDef messageLineDef();
class MessageLine {
 public:
  MessageLine();
  ~MessageLine();
  MessageLine(const MessageLine&) = delete;
  MessageLine& operator=(const MessageLine&) = delete;
  void close();

 private:
  int id_ = 0;
  int depth_ = 0;
};

// The four items of the status line (date, time, extra item, free memory) switched off for
// as long as it lives, so that nothing is written over what a procedure shows; their
// switches are put back as they were.
class StatusOff {
 public:
  StatusOff();
  ~StatusOff();
  StatusOff(const StatusOff&) = delete;
  StatusOff& operator=(const StatusOff&) = delete;

 private:
  std::uint8_t date_, time_, extra_, memory_;
};

// Writes the text, aligned in 80 columns, on the message line in the colours given, and
// beeps once when asked. When the message line is not the window on top, the text goes to
// screen row 25 all the same.
void SETMESSAGE_(std::string_view text = "", std::string_view align = MESSAGE_ALIGN,
                 int beep = MESSAGE_BEEP, int fore = MESSAGE_FG, int back = MESSAGE_BG);

// A progress text of a long run ("Tagging All: 1250"): SETMESSAGE_ with the shipped
// alignment and colours, and the screen brought up to date when PROGRESS_EVERY_MS have
// passed since it last was, so that counts move on screen without slowing the run.
// progressDue() tells whether that time has come (a run skips making texts no one sees).
void showProgress(std::string_view text);
bool progressDue();
inline int PROGRESS_EVERY_MS = 50;

// Opens the message line, shows the text there (as SETMESSAGE_ does), waits for any key
// and closes the line again. The status line is not written while it waits.
void PAUSEMSG_(std::string_view text = "", std::string_view align = MESSAGE_ALIGN,
               int beep = PAUSE_BEEP, int fore = MESSAGE_FG, int back = MESSAGE_BG);

// Asks a yes/no question in a framed box and returns "Y" or "N", or "" when the user
// leaves without answering. The box is 30, 40, 60 or 78 characters wide by the length of
// the question without its leading and trailing blanks; `initial` ("Y" or "N") is the
// answer highlighted first.
std::string PAUSEYN_(std::string_view question = "", std::string_view align = "C",
                     int beep = ASK_BEEP, std::string_view initial = "Y");

// The text width of PAUSEYN_'s box for a question, and the box itself (for a question
// variable to show in its field, and the answer variable of its menu).
int questionWidth(std::string_view question);
rt::WindowDef questionBoxDef(int width, std::string& question, std::string& answer);

}  // namespace vend
