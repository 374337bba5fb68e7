// vendfile: checks, dumps, rebuilds, imports and exports the data files.
//
//   vendfile check FILE.DAT                 the data file and its key files, one line per problem
//   vendfile dump [--json|--csv] FILE.DAT   the live records
//   vendfile rebuild FILE.DAT               rebuilds the key files
//   vendfile import FILE.DAT ROWS.csv       adds the rows (creates the file when missing)
//   vendfile export FILE.DAT                the live records as CSV
//
// The file is recognised by its name (VENDORS.DAT, NETCODE.DAT, ... in any case and any
// directory). Exit status 0 on success (check: the file set is sound), 1 on failure or
// problems found, 2 on wrong usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/vendfile/csvio.h"
#include "app/vendfile/importer.h"
#include "app/vendfile/tableio.h"
#include "app/version.h"
#include "data/files.h"
#include "data/settings.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/io.h"
#include "runtime/files/records.h"

namespace {

namespace fs = std::filesystem;
using vend::tableio::columnName;
using vend::tableio::columns;

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

// The declaration of the file a path names, by its base name in any case.
const rt::FileDecl* declarationFor(const std::string& path) {
  return vend::files::declaration(fs::path(path).stem().string());
}

std::string knownNames() {
  std::string s;
  for (const rt::FileDecl* d : vend::files::all()) s += (s.empty() ? "" : ", ") + d->label;
  return s;
}

// A file named on the command line: its declaration and its absolute host path.
struct Target {
  const rt::FileDecl* decl = nullptr;
  std::string path;
  std::string name;                          // as shown in messages
  std::optional<std::string> ownerPassword;  // given for this run, in place of the setting's
};

bool enciphered(const rt::FileDecl& decl) { return (decl.flags & rt::fileflag::Owner) != 0; }

// The owner password, given explicitly to read an enciphered file out: the first line of
// standard input, or typed at the terminal without echo. Nothing (said on standard error)
// when neither gives it.
std::optional<std::string> givenOwnerPassword(const Target& t, bool fromStdin) {
  std::string line;
  if (fromStdin) {
    if (!std::getline(std::cin, line)) {
      std::cerr << "vendfile: --owner-password-stdin: standard input holds no line\n";
      return std::nullopt;
    }
  } else {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    termios saved{};
    if (tty < 0 || ::tcgetattr(tty, &saved) != 0) {
      if (tty >= 0) ::close(tty);
      std::cerr << "vendfile: " << t.name << " is enciphered with the owner password, which "
                << "must be given to read it out: type it at a terminal, or give it on the first "
                << "line of standard input with --owner-password-stdin\n";
      return std::nullopt;
    }
    const std::string prompt = "Owner password of " + t.name + ": ";
    if (::write(tty, prompt.data(), prompt.size()) < 0) {}
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n') line.push_back(c);
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    if (::write(tty, "\n", 1) < 0) {}
    ::close(tty);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<Target> target(const std::string& arg) {
  Target t;
  std::string ext = fs::path(arg).extension().string();
  for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  t.decl = ext == ".DAT" ? declarationFor(arg) : nullptr;
  if (!t.decl) {
    std::cerr << "vendfile: " << arg << ": not a data file of this system (the name must be one "
              << "of " << knownNames() << ", with the extension .DAT)\n";
    return std::nullopt;
  }
  std::error_code ec;
  t.path = fs::absolute(arg, ec).lexically_normal().string();
  if (ec) t.path = arg;
  t.name = baseName(arg);
  return t;
}

std::string ownerPassword(const rt::FileDecl& decl) { return vend::importer::ownerPassword(decl); }

void name(rt::RecordFile& f, const Target& t) { vend::importer::nameFile(f, t.path); }

// Opens the file through the record services; reports and returns false when it fails.
bool openFile(rt::RecordFile& f, const Target& t, bool exclusive) {
  return vend::importer::openFile(f, t.path, t.name, exclusive, std::cerr,
                                  t.ownerPassword ? &*t.ownerPassword : nullptr);
}

// Reads every live record in record order, calling back with the buffer filled.
template <class Visit>
bool forEachRecord(rt::RecordFile& f, const Target& t, Visit visit) {
  f.set();
  for (;;) {
    f.next();
    const int code = rt::errorCode();
    if (code == rt::err::RecordNotAvailable) break;
    if (code != 0) {
      std::cerr << t.name << ": reading stopped after record " << f.pointer() << ": "
                << rt::errorText() << "\n";
      rt::clearError();
      return false;
    }
    visit();
  }
  rt::clearError();
  return true;
}

std::vector<std::string> rowTexts(const rt::RecordFile& f) {
  std::vector<std::string> row;
  for (const auto* c : columns(f.decl())) row.push_back(vend::tableio::fieldText(f, *c));
  return row;
}

// A row as CSV cells: text that a spreadsheet would run as a formula is written as text.
std::vector<std::string> rowCells(const rt::RecordFile& f) {
  std::vector<std::string> row;
  for (const auto* c : columns(f.decl())) row.push_back(vend::tableio::cellText(f, *c));
  return row;
}

std::vector<std::string> headerRow(const rt::FileDecl& decl) {
  std::vector<std::string> row;
  for (const auto* c : columns(decl)) row.push_back(columnName(*c));
  return row;
}

std::size_t displayWidth(const std::string& s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// ---- check ----------------------------------------------------------------------------

int runCheck(const Target& t) {
  const auto problems = vend::filecheck::check(*t.decl, t.path, ownerPassword(*t.decl));
  for (const auto& p : problems) std::cout << t.name << ": " << p << "\n";
  if (!problems.empty()) {
    std::cout << t.name << ": " << problems.size()
              << (problems.size() == 1 ? " problem" : " problems") << "\n";
    return kFailed;
  }
  std::cout << t.name << ": no problems\n";
  return kOk;
}

// ---- dump and export ------------------------------------------------------------------

int runExport(const Target& t) {
  rt::RecordFile f(*t.decl);
  if (!openFile(f, t, false)) return kFailed;
  std::string out = vend::tableio::csvLine(headerRow(*t.decl)) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  bool ok = forEachRecord(f, t, [&] {
    out = vend::tableio::csvLine(rowCells(f)) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
  });
  f.close();
  rt::clearError();
  return ok ? kOk : kFailed;
}

int runDumpJson(const Target& t) {
  rt::RecordFile f(*t.decl);
  if (!openFile(f, t, false)) return kFailed;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  bool ok = forEachRecord(f, t, [&] { all.push_back(vend::tableio::recordJson(f)); });
  f.close();
  rt::clearError();
  std::cout << all.dump(2) << "\n";
  return ok ? kOk : kFailed;
}

int runDumpTable(const Target& t) {
  rt::RecordFile f(*t.decl);
  if (!openFile(f, t, false)) return kFailed;
  std::vector<std::string> head = headerRow(*t.decl);
  head.insert(head.begin(), "#");
  std::vector<std::vector<std::string>> rows;
  bool ok = forEachRecord(f, t, [&] {
    auto row = rowTexts(f);
    row.insert(row.begin(), std::to_string(f.pointer()));
    rows.push_back(std::move(row));
  });
  f.close();
  rt::clearError();
  // Numbers line up on the right, text on the left.
  std::vector<bool> right{true};
  for (const auto* c : columns(*t.decl))
    right.push_back(
        c->type == rt::FieldType::Decimal ||
        ((c->type == rt::FieldType::Short || c->type == rt::FieldType::Long) && !c->date));
  std::vector<std::size_t> width(head.size());
  for (std::size_t c = 0; c < head.size(); ++c) width[c] = displayWidth(head[c]);
  for (const auto& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], displayWidth(r[c]));
  auto print = [&](const std::vector<std::string>& r) {
    std::string line;
    for (std::size_t c = 0; c < r.size(); ++c) {
      if (c) line += "  ";
      std::string cell = r[c];
      for (auto& ch : cell)
        if (static_cast<unsigned char>(ch) < 0x20) ch = '.';  // control codes stay off the terminal
      const std::size_t pad = width[c] - displayWidth(cell);
      line += right[c] ? std::string(pad, ' ') + cell : cell + std::string(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << "\n";
  };
  print(head);
  std::vector<std::string> rule;
  for (auto w : width) rule.push_back(std::string(w, '-'));
  print(rule);
  for (const auto& r : rows) print(r);
  std::cout << rows.size() << (rows.size() == 1 ? " record" : " records") << "\n";
  return ok ? kOk : kFailed;
}

// ---- rebuild --------------------------------------------------------------------------

struct Stamp {
  bool exists = false;
  std::int64_t mtime = 0, mtimeNs = 0;
  std::int64_t size = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
}

int runRebuild(const Target& t) {
  const std::string bld = rt::withExtension(t.path, "BLD");
  const Stamp before = stampOf(bld);
  // BUILD opens the file for this station alone itself: it needs no sound key files.
  rt::RecordFile f(*t.decl);
  name(f, t);
  f.build();
  const int code = rt::errorCode();
  const std::string text = rt::errorText();
  rt::clearError();
  f.close();
  rt::clearError();
  if (code != 0) {
    std::cerr << t.name << ": rebuilding the key files failed: " << text;
    // A file set this user may not change is no file in use.
    if (code == rt::err::ExclusiveAccessRequired || code == rt::err::AccessDenied) {
      if (const std::string why = vend::importer::whyNotWritable(*t.decl, t.path); !why.empty())
        std::cerr << " (" << why << ")";
      else if (code == rt::err::ExclusiveAccessRequired)
        std::cerr << " (another station has the file open)";
    }
    std::cerr << "\n";
    return kFailed;
  }
  std::cout << t.name << ": rebuilt " << t.decl->keys.size()
            << (t.decl->keys.size() == 1 ? " key file" : " key files") << "\n";
  const Stamp after = stampOf(bld);
  if (after.exists && !(after == before)) {
    std::cout << t.name << ": unique keys hold repeated values; listed in " << baseName(bld)
              << ":\n";
    std::ifstream in(bld, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::cout << "  " << line << "\n";
    }
  }
  return kOk;
}

// ---- import ---------------------------------------------------------------------------

int runImport(const Target& t, const std::string& csvPath) {
  // The batch keeps its key nodes within the key-cache budget, so that memory stays flat
  // however many rows come.
  vend::importer::Options options;
  options.batchBudget = static_cast<std::size_t>(vend::KEY_CACHE_KB()) * 1024;
  return vend::importer::run(*t.decl, t.path, t.name, csvPath, std::cout, std::cerr, options);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "vendfile: checks, dumps, rebuilds, imports and exports the data files of the "
      "vendor maintenance program.\nThe file is recognised by its name: VENDORS.DAT, "
      "NETCODE.DAT, PRODUCTS.DAT, PRNCTL_.DAT, TagFile_.DAT, USER_.DAT, ACCESS_.DAT, PASS_.DAT or "
      "LOCKOUT_.DAT (any case, any directory)."};
  app.set_version_flag("--version", app::versionLine("vendfile"),
                       "the version and the commit it was built from");
  app.require_subcommand(1);
  std::string file, rows;
  bool json = false, csv = false;

  auto* check = app.add_subcommand(
      "check",
      "validate a data file and its key files; one line per problem, exit status 0 "
      "only when sound");
  check->add_option("FILE.DAT", file, "the data file")->required();
  auto* dump = app.add_subcommand("dump", "show the live records (a table unless --json or --csv)");
  dump->add_option("FILE.DAT", file, "the data file")->required();
  auto* jsonFlag = dump->add_flag("--json", json, "an array of JSON objects");
  dump->add_flag("--csv", csv, "CSV, as export writes it")->excludes(jsonFlag);
  bool passwordStdin = false;
  constexpr const char* kPasswordHelp =
      "an enciphered file (USER_, ACCESS_, PASS_): read its owner password from the first line "
      "of standard input (else it is asked at the terminal)";
  dump->add_flag("--owner-password-stdin", passwordStdin, kPasswordHelp);
  auto* rebuild = app.add_subcommand("rebuild", "rebuild the key files from the data file");
  rebuild->add_option("FILE.DAT", file, "the data file")->required();
  auto* import = app.add_subcommand(
      "import",
      "add the rows of a CSV file (header row of column names) through the record "
      "services, creating the data file when it is missing; nothing is written unless "
      "every row is good");
  import->add_option("FILE.DAT", file, "the data file")->required();
  import->add_option("ROWS.csv", rows, "the rows")->required();
  auto* exportCmd =
      app.add_subcommand("export", "write the live records as CSV on standard output");
  exportCmd->add_option("FILE.DAT", file, "the data file")->required();
  exportCmd->add_flag("--owner-password-stdin", passwordStdin, kPasswordHelp);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kOk : kUsage;
  }

  // The owner password of the enciphered files is a setting: a bad one would read garbage.
  if (!vend::settingsValid("vendfile")) return kUsage;
  rt::io::setDurable(vend::SYNC() != 0);
  rt::setAddLog(vend::ADD_LOG() != 0);
  rt::setKeyCacheBudget(static_cast<std::size_t>(vend::KEY_CACHE_KB()) * 1024);
  auto t = target(file);
  if (!t) return kUsage;
  std::optional<vend::files::PrivateFiles> closed;
  if (enciphered(*t->decl)) {
    // What is made of the logon's files is closed to others; what is shown of them needs
    // their owner password given, not the setting's, which may well be the public one.
    closed.emplace();
    const bool readOut = dump->parsed() || exportCmd->parsed();
    for (const std::string& w :
         vend::files::logonFileWarnings(fs::path(t->path).parent_path().string(), !readOut))
      std::cerr << "vendfile: warning: " << w << "\n";
    if (readOut) {
      t->ownerPassword = givenOwnerPassword(*t, passwordStdin);
      if (!t->ownerPassword) return kUsage;
    }
  }
  if (check->parsed()) return runCheck(*t);
  if (dump->parsed()) return json ? runDumpJson(*t) : csv ? runExport(*t) : runDumpTable(*t);
  if (rebuild->parsed()) return runRebuild(*t);
  if (import->parsed()) return runImport(*t, rows);
  if (exportCmd->parsed()) return runExport(*t);
  return kUsage;
}
