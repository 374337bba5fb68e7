/*
 * Ends the program in a fixed order: the registered handlers run, then the hook, then the kept
 * texts go to standard error, the work files are unlinked and the process exits. The work files
 * sit in a fixed table apart from the handlers, because a signal handler must be able to remove
 * them without allocating or running the rest. Another function finds files shipped with the
 * program.
 */
#include "runtime/base/program.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rt {
namespace {

struct Handler {
  int id;
  std::function<void()> run;
};

// Built at the first call, so a handler can be registered even while other static objects are
// still being initialised.
std::vector<Handler>& handlers() {
  static std::vector<Handler> h;
  return h;
}
std::function<void(int)>& hook() {
  static std::function<void(int)> h;
  return h;
}
int nextId = 1;

std::vector<std::string>& atEnd() {
  static std::vector<std::string> t;
  return t;
}

// The work files, where a signal handler can reach them: a path and whether it is in use.
struct WorkFile {
  volatile sig_atomic_t used = 0;
  char path[4096] = {};
};
WorkFile gWork[8];

}  // namespace

void keepWorkFile(const std::string& path) {
  if (path.empty() || path.size() >= sizeof gWork[0].path) return;
  std::error_code ec;
  // Kept as an absolute path, so that the unlink still finds the file after a change of the
  // current directory.
  const std::string full = std::filesystem::absolute(path, ec).string();
  if (ec || full.size() >= sizeof gWork[0].path) return;
  for (WorkFile& w : gWork)
    if (!w.used) {
      std::memcpy(w.path, full.c_str(), full.size() + 1);
      // Marked last, so that a signal arriving during the copy finds the slot unused rather than a
      // half-written path.
      w.used = 1;
      return;
    }
}

void forgetWorkFile(const std::string& path) {
  std::error_code ec;
  const std::string full = std::filesystem::absolute(path, ec).string();
  for (WorkFile& w : gWork)
    if (w.used && full == w.path) w.used = 0;
}

void removeWorkFiles() {
  for (WorkFile& w : gWork)
    if (w.used) {
      ::unlink(w.path);
      w.used = 0;
    }
}

int atProgramEnd(std::function<void()> handler) {
  handlers().push_back({nextId, std::move(handler)});
  return nextId++;
}

void removeEndHandler(int id) {
  auto& h = handlers();
  for (auto it = h.begin(); it != h.end(); ++it)
    if (it->id == id) {
      h.erase(it);
      return;
    }
}

void endProgram(int code) {
  // Handlers run once: take them out before running them.
  std::vector<Handler> run = std::move(handlers());
  // A moved-from vector is only promised to be in some valid state, so it is emptied explicitly.
  handlers().clear();
  for (auto it = run.rbegin(); it != run.rend(); ++it) it->run();
  // A hook that throws leaves here, with the texts still kept and the work files still in place.
  if (hook()) hook()(code);
  for (const std::string& t : atEnd()) std::fprintf(stderr, "%s\n", t.c_str());
  atEnd().clear();
  removeWorkFiles();
  std::exit(code);
}

void setEndHook(std::function<void(int)> h) { hook() = std::move(h); }

void sayAtEnd(std::string text) { atEnd().push_back(std::move(text)); }
const std::vector<std::string>& textsAtEnd() { return atEnd(); }
void clearTextsAtEnd() { atEnd().clear(); }
std::string shippedFile(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(name, ec)) return name;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return name;
  const auto installed = self.parent_path().parent_path() / "share" / "vend" / name;
  if (std::filesystem::exists(installed, ec)) return installed.string();
  return name;
}

}  // namespace rt
