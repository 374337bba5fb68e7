// The help file reader. The file is read again for every topic asked for, so that a help
// file edited while the program runs is shown as it now stands.
#include "runtime/screen/help.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "runtime/base/dospath.h"
#include "runtime/base/text.h"

namespace rt::help {
namespace {

constexpr std::size_t kLineWidth = 76;

std::string& fileName() {
  static std::string name;
  return name;
}

// The file on the host: a DOS name resolved, a host path (the installed file) as it is.
std::filesystem::path hostFile() {
  const std::string& name = fileName();
  if (!name.empty() && name.front() == '/') return name;
  return hostPath(name);
}
using text::sameNoCase;

// The topic a section line starts, or nothing when the line starts no section.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = text::trim(line, text::kLineBlanks);
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return text::trim(line.substr(1, line.size() - 2), text::kLineBlanks);
}

// A line as it is shown: tabs to the next multiple of eight, no trailing blanks, at most
// kLineWidth characters.
std::string shownLine(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\r' || c == '\n') continue;
    if (c == '\t') {
      do out.push_back(' ');
      while (out.size() % 8 != 0);
    } else {
      out.push_back(c);
    }
  }
  if (out.size() > kLineWidth) out.resize(kLineWidth);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

void setFile(std::string dosName) { fileName() = std::move(dosName); }

const std::string& file() { return fileName(); }

std::vector<std::string> missingFile() {
  if (fileName().empty()) return {};
  const std::filesystem::path host = hostFile();
  if (std::ifstream(host, std::ios::binary)) return {};
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(host, ec).parent_path();
  if (ec) dir = host.parent_path();
  const std::string name = host.filename().string();
  const std::string line = name + " not found in " + dir.string();
  if (line.size() <= kLineWidth) return {line};
  return {name + " not found in", dir.string()};
}

std::vector<std::string> topic(std::string_view name) {
  std::vector<std::string> lines;
  const std::string_view wanted = text::trim(name, text::kLineBlanks);
  if (wanted.empty() || fileName().empty()) return lines;
  std::ifstream in(hostFile(), std::ios::binary);
  if (!in) return lines;
  bool inTopic = false;
  std::string line;
  while (std::getline(in, line)) {
    if (auto section = sectionName(line)) {
      if (inTopic) break;
      inTopic = sameNoCase(*section, wanted);
      continue;
    }
    if (!inTopic || (!line.empty() && line[0] == ';')) continue;
    lines.push_back(shownLine(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace rt::help
