// Helpers for the record file tests: a scratch directory per test, file bytes, and the
// key files of a data file read back in key order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/files/keyfile.h"
#include "runtime/files/records.h"

namespace recordstest {

// A fresh directory, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool exists(const std::string& path);

// The key file of key `number` beside a data file (NAME.K01 ...).
std::string keyPath(const std::string& dataPath, int number);
// Every entry of a key file in key order; empty with *error set when it cannot be read.
std::vector<rt::KeyEntry> keyEntries(const rt::FileDecl& decl, const std::string& dataPath,
                                     int number, int* error = nullptr);
// What KeyFile::check says about a key file (one line per problem, or why it cannot open).
std::vector<std::string> keyProblems(const rt::FileDecl& decl, const std::string& dataPath,
                                     int number, std::uint32_t maxRecord);
rt::KeySpec keySpec(const rt::FileDecl& decl, int number);

// Bytes as "80 00 01" for readable failures.
std::string hex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> unhex(const std::string& text);

}  // namespace recordstest
