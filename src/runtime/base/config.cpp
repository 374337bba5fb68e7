#include "runtime/base/config.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "runtime/base/text.h"

namespace rt::config {
namespace {

struct Store {
  bool loaded = false;
  std::map<std::string, std::string, std::less<>> values;
};

Store& store() {
  static Store s;
  return s;
}

std::string trim(std::string_view s) { return std::string(text::trim(s, " \t\r")); }

void load() {
  Store& s = store();
  if (s.loaded) return;
  s.loaded = true;
  const char* named = std::getenv("VEND_CONFIG");
  std::ifstream in(named && *named ? named : "vend.conf");
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    s.values[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
  }
}

}  // namespace

std::string text(std::string_view name, std::string_view shipped) {
  std::string env = "VEND_" + std::string(name);
  if (const char* v = std::getenv(env.c_str())) return v;
  load();
  auto it = store().values.find(name);
  if (it != store().values.end()) return it->second;
  return std::string(shipped);
}

long number(std::string_view name, long shipped) {
  std::string v = text(name, "");
  if (v.empty()) return shipped;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  return (end && *end == '\0') ? n : shipped;
}

void reload() {
  store() = Store{};
}

}  // namespace rt::config
