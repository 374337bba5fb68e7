/*
 * Runs a command through popen, gathers its output until end of file, then takes its exit status
 * from pclose. A pipe that cannot be opened gives empty text and -1.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

std::string commandOutput(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int s = ::pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

}  // namespace testing_support
