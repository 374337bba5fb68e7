/*
 * Hands program end and code clearing to the run-time, and keeps the command tail, which is empty
 * until setCommandLine stores it.
 */
#include "dos/dos.h"

#include "runtime/base/program.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/ui.h"

namespace vend {
namespace {
std::string& tail() {
  static std::string t;
  return t;
}
}  // namespace

void GODOS(int exitCode) { rt::endProgram(exitCode); }

void setCommandLine(int argc, const char* const* argv) {
  std::string t;
  for (int i = 1; i < argc; ++i) {
    t.push_back(' ');
    t += argv[i];
  }
  tail() = t;
}

std::string COMMAND_LINE() {
  std::string t = tail();
  // Measured before trimming: 129 characters give an empty result even when some are trailing
  // blanks.
  if (t.size() > 128) return {};
  return std::string(rt::text::trimRight(t));
}

void CLRERR() { rt::clearError(); }

void CLRKCD() { rt::ui().clearKeyCode(); }

}  // namespace vend
