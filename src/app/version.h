// What --version prints: the version of the project and the commit the build was made from
// (written at build time).
#pragma once
#include <cstdio>
#include <string>

namespace app {

extern const char* const kVersion;
extern const char* const kCommit;

// "PROGRAM 1.0.0 (commit 0123456789ab)"
inline std::string versionLine(const char* program) {
  return std::string(program) + " " + kVersion + " (" + kCommit + ")";
}

}  // namespace app
