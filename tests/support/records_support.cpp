/*
 * Gives record file tests a scratch directory, raw file bytes and views of key files. The key
 * helpers share one route: the key file is found beside the data file, its shape is derived from
 * the declaration, and a KeyFile opened with both lists or checks the entries.
 */
#include "support/records_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "runtime/base/dospath.h"
#include "runtime/files/datafile.h"

namespace recordstest {

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the X's in place, so the pattern must be a writable string; afterwards it
  // holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "vendrec.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::string keyPath(const std::string& dataPath, int number) {
  return rt::withExtension(dataPath, rt::datafile::keyExtension(number));
}

rt::KeySpec keySpec(const rt::FileDecl& decl, int number) {
  // Key numbers start at 1: number 1 reads keys.at(0), while 0 wraps to a huge index that at()
  // rejects by throwing.
  return rt::datafile::KeyLayout(decl, decl.keys.at(static_cast<std::size_t>(number - 1))).shape();
}

std::vector<rt::KeyEntry> keyEntries(const rt::FileDecl& decl, const std::string& dataPath,
                                     int number, int* error) {
  rt::KeyFile kf;
  int rc = kf.open(keyPath(dataPath, number), keySpec(decl, number), false);
  if (error) *error = rc;
  if (rc) return {};
  return kf.all(error);
}

std::vector<std::string> keyProblems(const rt::FileDecl& decl, const std::string& dataPath,
                                     int number, std::uint32_t maxRecord) {
  rt::KeyFile kf;
  int rc = kf.open(keyPath(dataPath, number), keySpec(decl, number), false);
  if (rc) return {"cannot open: code " + std::to_string(rc)};
  return kf.check(maxRecord);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

// Whitespace must part the bytes: "80 00 01" gives three, but "8000" is one token whose cast keeps
// only 00. A token with no leading hex digits makes stoi throw.
std::vector<std::uint8_t> unhex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) out.push_back(static_cast<std::uint8_t>(std::stoi(token, nullptr, 16)));
  return out;
}

}  // namespace recordstest
