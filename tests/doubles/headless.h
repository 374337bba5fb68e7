// The headless backend: plays a key script and keeps the grid it was last shown, so that
// tests drive every screen without a terminal.
//
// A script is a list of steps: keys, and "time passes" steps that move the backend's own
// clock on (so an idle procedure can be seen running). When the script is used up, the
// next wait for a key throws ScriptEnded, so a screen that would wait for ever ends the
// test cleanly.
//
// Script text (parseScript): items separated by blanks.
//   'text'        each character as a key ("'AB'" is A then B; '' inside is a quote)
//   Enter Esc Tab Up Down Left Right Home End PgUp PgDn Ins Del Backspace Space ...
//                 the key names of runtime/screen/keynames.h (case does not matter)
//   F1..F12, Shift-F1, Ctrl-F1, Alt-F1, Ctrl-A, Alt-X, Ctrl-Enter, Shift-Tab, ...
//   0x0101 / 257  a key by its code
//   wait:1500     1500 milliseconds pass before the next key
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/keynames.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/screen.h"

namespace rt {

struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("the key script has ended") {}
};

struct ScriptStep {
  bool isWait = false;
  KeyCode key = 0;
  std::int64_t ms = 0;
  static ScriptStep press(KeyCode k) { return {false, k, 0}; }
  static ScriptStep wait(std::int64_t ms) { return {true, 0, ms}; }
};

// Throws std::invalid_argument naming the item it cannot read.
std::vector<ScriptStep> parseScript(std::string_view text);

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend() = default;
  explicit HeadlessBackend(std::string_view script) { add(script); }

  void add(std::string_view script);  // appends parsed steps
  void add(const std::vector<ScriptStep>& steps);
  void press(KeyCode k) { steps_.push_back(ScriptStep::press(k)); }
  void pass(std::int64_t ms) { steps_.push_back(ScriptStep::wait(ms)); }
  // Time passes while the program is busy (not waiting for a key).
  void advance(std::int64_t ms) { now_ += ms; }
  std::size_t stepsLeft() const { return steps_.size(); }

  void present(const Screen& screen) override;
  std::optional<KeyCode> waitKey(std::chrono::milliseconds timeout) override;
  bool keyWaiting() override;
  void beep(int hz, int ms) override;
  std::int64_t nowMs() override { return now_; }
  void pause(std::chrono::milliseconds ms) override { advance(ms.count()); }

  const Screen& shown() const { return shown_; }  // the grid as last presented
  int presents() const { return presents_; }
  int beeps() const { return beeps_; }
  int keysTaken() const { return keysTaken_; }
  int lastBeepHz() const { return lastHz_; }
  int lastBeepMs() const { return lastMs_; }

 private:
  std::deque<ScriptStep> steps_;
  Screen shown_;
  std::int64_t now_ = 0;
  int presents_ = 0, beeps_ = 0, keysTaken_ = 0, lastHz_ = 0, lastMs_ = 0;
};

}  // namespace rt
