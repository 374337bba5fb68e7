// vendkeys: shows the key code of every key pressed, as the program receives it, and logs it.
//
//   vendkeys LOGFILE [--count N] [--end CODE,CODE...]
//   vendkeys --version
//
// Each key is written to LOGFILE as "KEY 0x0241 Ctrl-A". The log starts with "READY" once
// the terminal is set up and ends with "END". The run ends after N keys, or when the
// codes given with --end arrive in a row (hexadecimal, default 0x0251,0x0251: Ctrl-Q
// twice). ESC_DELAY, BLINK_AS_BRIGHT and SCREEN_CHARSET come from the site configuration,
// the terminal type from TERM.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "app/version.h"
#include "runtime/base/config.h"
#include "runtime/screen/keydecoder.h"
#include "runtime/screen/palette.h"
#include "runtime/screen/terminal.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vendkeys LOGFILE [--count N] [--end CODE,CODE...]\n");
  return 2;
}

bool parseCodes(const std::string& text, std::vector<rt::KeyCode>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t comma = text.find(',', pos);
    const std::string item =
        text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    char* end = nullptr;
    const unsigned long v = std::strtoul(item.c_str(), &end, 16);
    if (item.empty() || *end != '\0' || v == 0 || v > 0xFFFF) return false;
    out.push_back(static_cast<rt::KeyCode>(v));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return !out.empty();
}

// "0x0241 Ctrl-A"; for the log in UTF-8, for the screen in code page 437.
std::string describe(rt::KeyCode k, bool forScreen) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X ", k);
  if (forScreen && rt::key::isCharacter(k))
    return buf + std::string("'") + static_cast<char>(k) + "'";
  return buf + rt::keyName(k);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (std::string(argv[1]) == "--version") {
    std::printf("%s\n", app::versionLine("vendkeys").c_str());
    return 0;
  }
  const std::string logName = argv[1];
  long count = 0;
  std::vector<rt::KeyCode> endKeys = {rt::key::ctrl('Q'), rt::key::ctrl('Q')};
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) {
      char* end = nullptr;
      count = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || count < 1) return usage();
    } else if (arg == "--end" && i + 1 < argc) {
      if (!parseCodes(argv[++i], endKeys)) return usage();
    } else {
      return usage();
    }
  }

  std::FILE* log = std::fopen(logName.c_str(), "w");
  if (!log) {
    std::perror(logName.c_str());
    return 1;
  }

  try {
    rt::TerminalOptions options;
    options.escDelayMs = static_cast<int>(rt::config::number("ESC_DELAY", 25));
    options.blinkAsBright = rt::config::number("BLINK_AS_BRIGHT", 0) != 0;
    const auto charset = rt::ScreenCharset::fromSetting(rt::config::text("SCREEN_CHARSET", "auto"));
    options.charset = charset.value_or(rt::ScreenCharset::ofLocale());
    std::string note;
    options.type = rt::TerminalType::ofEnvironment(note);
    // Said only where there is a terminal to set up (else that is the one message).
    if (!note.empty() && ::isatty(0)) std::fprintf(stderr, "vendkeys: %s\n", note.c_str());
    rt::TerminalBackend term(options);

    std::string endText;
    for (rt::KeyCode k : endKeys) endText += (endText.empty() ? "" : " ") + rt::keyName(k);
    using enum rt::Colour;
    constexpr rt::Attr kTitle = rt::on(White, Blue), kText = rt::on(LightGrey, Black),
                       kKey = rt::on(Yellow, Black), kStatus = rt::on(Black, LightGrey);
    rt::Screen screen;
    screen.fill(1, 1, 1, rt::kCols, ' ', kTitle);
    screen.put(1, 35, "Key codes", kTitle);
    screen.put(3, 3, "Press keys to see the code the program receives for each.", kText);
    screen.put(4, 3, "Ends with: " + endText, kText);
    screen.fill(25, 1, 1, rt::kCols, ' ', kStatus);
    term.present(screen);
    std::fputs("READY\n", log);
    std::fflush(log);

    std::deque<std::string> shown;
    std::size_t matched = 0;
    long taken = 0;
    for (;;) {
      const auto k = term.waitKey(std::chrono::milliseconds(-1));
      if (!k) continue;
      ++taken;
      std::fprintf(log, "KEY %s\n", describe(*k, false).c_str());
      std::fflush(log);

      shown.push_back(describe(*k, true));
      if (shown.size() > 19) shown.pop_front();
      screen.fill(6, 1, 19, rt::kCols, ' ', kText);
      int row = 6;
      for (const auto& line : shown) screen.put(row++, 3, line, kKey);
      screen.fill(25, 1, 1, rt::kCols, ' ', kStatus);
      screen.put(25, 2, "Keys: " + std::to_string(taken), kStatus);
      term.present(screen);

      matched = (*k == endKeys[matched]) ? matched + 1 : (*k == endKeys[0] ? 1 : 0);
      if (matched == endKeys.size() || (count > 0 && taken >= count)) break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vendkeys: %s\n", e.what());
    std::fclose(log);
    return 1;
  }
  std::fputs("END\n", log);
  std::fclose(log);
  return 0;
}
