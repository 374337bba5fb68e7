#include "runtime/base/program.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace rt {
namespace {

struct Handler {
  int id;
  std::function<void()> run;
};

std::vector<Handler>& handlers() {
  static std::vector<Handler> h;
  return h;
}
std::function<void(int)>& hook() {
  static std::function<void(int)> h;
  return h;
}
int nextId = 1;

}  // namespace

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
  handlers().clear();
  for (auto it = run.rbegin(); it != run.rend(); ++it) it->run();
  if (hook()) hook()(code);
  std::exit(code);
}

void setEndHook(std::function<void(int)> h) { hook() = std::move(h); }

}  // namespace rt
