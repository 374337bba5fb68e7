/*
 * Turns script text into steps and plays them from the front of a queue against a simulated clock,
 * so no real time passes. Waiting for a key uses up time steps until a key or the timeout comes
 * first; presenting and beeping only record what was asked.
 */
#include "doubles/headless.h"

#include <charconv>
#include <utility>

#include "runtime/base/text.h"

namespace rt {

std::vector<ScriptStep> parseScript(std::string_view text) {
  std::vector<ScriptStep> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\n' || text[i] == '\t') {
      ++i;
      continue;
    }
    if (text[i] == '\'') {
      ++i;
      for (;;) {
        if (i >= text.size()) throw std::invalid_argument("key script: unclosed quote");
        if (text[i] == '\'') {
          // A doubled quote is one quote key and the text goes on: 'a''b' gives a, ' and b.
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            out.push_back(ScriptStep::press('\''));
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // Through unsigned char, so that characters above 127 do not turn negative where char is
        // signed.
        out.push_back(ScriptStep::press(static_cast<KeyCode>(static_cast<unsigned char>(text[i]))));
        ++i;
      }
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\n' && text[j] != '\t') ++j;
    const std::string_view item = text.substr(i, j - i);
    i = j;
    if (text::upper(item).rfind("WAIT:", 0) == 0) {
      const std::string_view digits = item.substr(5);
      long ms = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
      // The number must fill the rest of the item: "wait:15x" is refused, not read as 15.
      if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
        throw std::invalid_argument("key script: bad wait \"" + std::string(item) + "\"");
      out.push_back(ScriptStep::wait(ms));
      continue;
    }
    const KeyCode k = keyByName(item);
    if (k == 0)
      throw std::invalid_argument("key script: unknown key \"" + std::string(item) + "\"");
    out.push_back(ScriptStep::press(k));
  }
  return out;
}

void HeadlessBackend::add(std::string_view script) { add(parseScript(script)); }

void HeadlessBackend::add(const std::vector<ScriptStep>& steps) {
  steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void HeadlessBackend::present(const Screen& screen) {
  shown_ = screen;
  ++presents_;
}

std::optional<KeyCode> HeadlessBackend::waitKey(std::chrono::milliseconds timeout) {
  std::int64_t left = timeout.count();
  for (;;) {
    if (steps_.empty()) throw ScriptEnded();
    ScriptStep& s = steps_.front();
    if (!s.isWait) {
      const KeyCode k = s.key;
      steps_.pop_front();
      ++keysTaken_;
      return k;
    }
    // A negative timeout has no limit. A wait equal to the time left is used up whole, so a key
    // right behind it still wins over the timeout.
    if (left < 0 || s.ms <= left) {
      now_ += s.ms;
      if (left >= 0) left -= s.ms;
      steps_.pop_front();
      continue;
    }
    // The timeout falls inside this step, so its remainder stays queued: wait:1500 with a timeout
    // of 1000 leaves 500 for the next call.
    now_ += left;
    s.ms -= left;
    return std::nullopt;
  }
}

bool HeadlessBackend::keyWaiting() { return !steps_.empty() && !steps_.front().isWait; }

void HeadlessBackend::beep(int hz, int ms) {
  ++beeps_;
  lastHz_ = hz;
  lastMs_ = ms;
}

}  // namespace rt
