#include "app/vendfile/importer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/vendfile/csvio.h"
#include "app/vendfile/tableio.h"
#include "data/files.h"
#include "data/settings.h"
#include "runtime/base/dospath.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/io.h"
#include "runtime/files/runsort.h"

namespace vend::importer {

namespace {

namespace fs = std::filesystem;
using tableio::columnName;

struct Target {
  const rt::FileDecl* decl = nullptr;
  std::string path;  // host path
  std::string name;  // as shown in messages
};

// Where a message is about: the CSV file and a line of it.
struct Lines {
  std::string csvName;
  std::string operator()(long line) const {
    return csvName + " line " + std::to_string(line) + ": ";
  }
};

std::string keyValueText(const rt::RecordFile& f, const rt::KeyDecl& k) {
  std::string s;
  for (const auto& c : k.components) {
    const rt::FieldDecl* fd = f.decl().field(c);
    if (!fd) continue;
    if (!s.empty()) s += ", ";
    s += columnName(*fd) + " \"" + tableio::shownValue(tableio::fieldText(f, *fd)) + "\"";
  }
  return s;
}

bool uniqueKey(const rt::KeyDecl& k) { return !(k.flags & rt::keyflag::Duplicates); }

// Streams the rows of `in`: the header names the field each column fills, and each row is
// parsed into the record buffer of `scratch`. `good(line)` is called for every good row (it
// returns false to stop), `bad(message)` for every problem. False when the text is not
// read to its end: bad CSV, a bad header or `good` stopping.
template <class Good, class Bad>
bool eachRow(const Target& t, std::istream& in, const Lines& at, rt::RecordFile& scratch, Good good,
             Bad bad) {
  csvio::Reader reader(in);
  csvio::Row row;
  if (!reader.next(row)) {
    if (reader.errorLine()) bad(at(reader.errorLine()) + "not valid CSV: " + reader.error());
    else bad(at.csvName + ": no header row");
    return false;
  }
  const long headLine = row.line;
  const std::size_t width = row.fields.size();
  std::vector<const rt::FieldDecl*> fieldOf;
  std::string known;
  for (const auto* c : tableio::columns(*t.decl))
    known += (known.empty() ? "" : " ") + columnName(*c);
  bool headerGood = true;
  for (const auto& name : row.fields) {
    const rt::FieldDecl* fd = tableio::findColumn(*t.decl, name);
    if (!fd) {
      bad(at(headLine) + "unknown column: " + tableio::shownValue(name) + " (" + t.decl->label +
          " has " + known + ")");
      headerGood = false;
    } else if (std::find(fieldOf.begin(), fieldOf.end(), fd) != fieldOf.end()) {
      bad(at(headLine) + "column " + columnName(*fd) + " is given twice");
      headerGood = false;
    }
    fieldOf.push_back(fd);
  }
  if (!headerGood) return false;
  while (reader.next(row)) {
    if (row.fields.size() != width) {
      bad(at(row.line) + std::to_string(row.fields.size()) + " fields, the header has " +
          std::to_string(width));
      continue;
    }
    scratch.clear();
    bool rowGood = true;
    for (std::size_t c = 0; c < width; ++c) {
      if (auto problem = tableio::setFieldFromCell(scratch, *fieldOf[c], row.fields[c])) {
        bad(at(row.line) + columnName(*fieldOf[c]) + ": " + *problem);
        rowGood = false;
      }
    }
    if (rowGood && !good(row.line)) return false;
  }
  if (reader.errorLine()) {
    bad(at(reader.errorLine()) + "not valid CSV: " + reader.error());
    return false;
  }
  return true;
}

// ---- the items of the key sort ----------------------------------------------------------
// A key value of a row: the key's number (1 byte), its bytes, the row's line (8 bytes, high
// byte first, so that equal values come in line order) and the bytes of the key's fields (to
// name the value in a message). A repeat found: its line, the key's number, the line it
// repeats, and the bytes of the key's fields.

void putLine(std::vector<std::uint8_t>& out, long line) {
  const auto v = static_cast<std::uint64_t>(line);
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

long getLine(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<long>(v);
}

// The fields of a key, as they sit in a record.
std::vector<const rt::FieldDecl*> keyFields(const rt::FileDecl& decl, const rt::KeyDecl& k) {
  std::vector<const rt::FieldDecl*> out;
  for (const auto& c : k.components)
    if (const rt::FieldDecl* fd = decl.field(c)) out.push_back(fd);
  return out;
}

void putFields(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rec,
               const std::vector<const rt::FieldDecl*>& fields) {
  for (const auto* fd : fields)
    out.insert(out.end(), rec.begin() + fd->offset, rec.begin() + fd->offset + fd->length);
}

void getFields(std::span<std::uint8_t> rec, const std::uint8_t* p,
               const std::vector<const rt::FieldDecl*>& fields) {
  for (const auto* fd : fields) {
    std::copy(p, p + fd->length, rec.begin() + fd->offset);
    p += fd->length;
  }
}

// ---- the records an import added ----------------------------------------------------------

// Record numbers in the order they were added, as runs of consecutive numbers: a batch
// appends its records one after the other, so this stays small whatever the row count.
class Added {
 public:
  void push(std::int32_t n) {
    if (!runs_.empty() && runs_.back().first + runs_.back().second == n) ++runs_.back().second;
    else runs_.emplace_back(n, 1);
    ++count_;
  }
  std::size_t count() const { return count_; }
  // The numbers from the first added on.
  class Cursor {
   public:
    explicit Cursor(const Added& added) : added_(added) {}
    bool next(std::int32_t& n) {
      if (run_ >= added_.runs_.size()) return false;
      const auto& r = added_.runs_[run_];
      n = r.first + i_;
      if (++i_ == r.second) {
        ++run_;
        i_ = 0;
      }
      return true;
    }

   private:
    const Added& added_;
    std::size_t run_ = 0;
    std::int32_t i_ = 0;
  };
  template <class Visit>
  void forEachBackwards(Visit visit) const {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
      for (std::int32_t i = it->second - 1; i >= 0; --i) visit(it->first + i);
  }

 private:
  std::vector<std::pair<std::int32_t, std::int32_t>> runs_;  // first, count
  std::size_t count_ = 0;
};

// Removes the data file, key files and journal that this run created.
void removeCreated(const Target& t) {
  std::error_code ec;
  for (int k = 1; k <= static_cast<int>(t.decl->keys.size()); ++k)
    fs::remove(filecheck::keyFilePath(t.path, k), ec);
  fs::remove(rt::withExtension(t.path, "JNL"), ec);
  fs::remove(t.path, ec);
}

// Rebuilds the key files when the check finds them unsound; the problems still left.
std::vector<std::string> repairKeys(const Target& t) {
  auto problems = filecheck::check(*t.decl, t.path, ownerPassword(*t.decl));
  if (problems.empty()) return problems;
  rt::RecordFile f(*t.decl);
  nameFile(f, t.path);
  f.build();
  rt::clearError();
  f.close();
  rt::clearError();
  return filecheck::check(*t.decl, t.path, ownerPassword(*t.decl));
}

// The input: the CSV file, or a copy of what a pipe gave, read from the start again for
// each pass.
class Input {
 public:
  Input(const std::string& path, rt::TempFolder& folder) : path_(path), folder_(folder) {}
  ~Input() {
    if (!copy_.empty()) folder_.drop(-1, copy_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens it for a pass; "" or what is wrong.
  std::string open() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return "cannot be read";
    if (!S_ISREG(st.st_mode) && copy_.empty()) {
      if (std::string problem = copyIn(); !problem.empty()) return problem;
    }
    in_.close();
    in_.clear();
    in_.open(copy_.empty() ? path_ : copy_, std::ios::binary);
    if (!in_) return "cannot be read";
    if (copy_.empty()) {
      if (size_ >= 0 &&
          (st.st_size != size_ || st.st_mtim.tv_sec != mtime_ || st.st_mtim.tv_nsec != mtimeNs_))
        return "changed while it was imported";
      size_ = st.st_size;
      mtime_ = st.st_mtim.tv_sec;
      mtimeNs_ = st.st_mtim.tv_nsec;
    }
    return "";
  }
  std::istream& stream() { return in_; }

 private:
  // What a pipe or a device gives, copied to a temporary file.
  std::string copyIn() {
    std::ifstream src(path_, std::ios::binary);
    if (!src) return "cannot be read";
    std::string temp;
    const int fd = folder_.newFile(temp);
    if (fd < 0) return "cannot be copied beside the data file: " + rt::errorText(-fd);
    std::vector<char> buf(64 * 1024);
    off_t at = 0;
    int rc = 0;
    while (rc == 0 && src) {
      src.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      const auto got = static_cast<std::size_t>(src.gcount());
      if (got == 0) break;
      rc = rt::io::writeAt(fd, buf.data(), got, at);
      at += static_cast<off_t>(got);
    }
    rt::io::current().close(fd);
    if (rc != 0) {
      folder_.drop(-1, temp);
      return "cannot be copied beside the data file: " + rt::errorText(rc);
    }
    copy_ = temp;
    return "";
  }

  std::string path_;
  rt::TempFolder& folder_;
  std::string copy_;
  std::ifstream in_;
  long size_ = -1;
  long mtime_ = 0, mtimeNs_ = 0;
};

// A temporary folder beside the data file, or in the system's temporary folder when the
// data file's folder is still to be made.
std::string tempBase(const Target& t) {
  const fs::path parent = fs::path(t.path).parent_path();
  std::error_code ec;
  if (parent.empty() || fs::is_directory(parent, ec)) return t.path;
  return (fs::temp_directory_path(ec) / fs::path(t.path).filename()).string();
}

class Import {
 public:
  Import(const Target& t, const std::string& csvPath, std::ostream& out, std::ostream& err,
         const Options& options)
      : t_(t),
        at_{fs::path(csvPath).filename().string()},
        out_(out),
        err_(err),
        options_(options),
        folder_(tempBase(t)),
        input_(csvPath, folder_),
        scratch_(*t.decl) {}

  int run();

 private:
  bool checkRows(rt::RecordFile* file);
  bool checkRepeats(rt::RunSorter& keys);
  int writeRows(rt::RecordFile& f, bool created);
  std::vector<std::string> takeBack(const Added& added);
  int refused() {
    err_ << "nothing was imported\n";
    return 1;
  }
  void problem(const std::string& text) {
    err_ << text << "\n";
    ++problems_;
  }
  std::string openInput() {
    std::string p = input_.open();
    return p.empty() ? p : at_.csvName + ": " + p;
  }

  const Target& t_;
  Lines at_;
  std::ostream& out_;
  std::ostream& err_;
  Options options_;
  rt::TempFolder folder_;
  Input input_;
  rt::RecordFile scratch_;
  long problems_ = 0;
  std::size_t rows_ = 0;
};

// The first pass: every row parsed, its unique keys looked up in the file (when there is
// one) and sorted to find the rows that repeat one another.
bool Import::checkRows(rt::RecordFile* file) {
  const rt::FileDecl& decl = *t_.decl;
  rt::RunSorter keys(folder_, options_.sortBudget);
  std::vector<std::vector<const rt::FieldDecl*>> fields;
  for (const auto& k : decl.keys) fields.push_back(keyFields(decl, k));
  std::vector<std::uint8_t> item;
  int sortError = 0;
  const bool read = eachRow(
      t_, input_.stream(), at_, scratch_,
      [&](long line) {
        ++rows_;
        if (file)
          std::copy(scratch_.record().begin(), scratch_.record().end(), file->record().begin());
        for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k) {
          const auto& kd = decl.keys[static_cast<std::size_t>(k - 1)];
          if (!uniqueKey(kd) || scratch_.key(k).leftOut()) continue;
          if (file) {
            const bool dup = file->key(k).duplicate();
            if (rt::errorCode() != 0) {
              problem(at_(line) + "cannot look up " + kd.name + ": " + rt::errorText());
              rt::clearError();
            } else if (dup) {
              problem(at_(line) + "duplicate key " + kd.name + " (" + keyValueText(*file, kd) +
                      "), already in " + t_.name);
            }
          }
          item.assign(1, static_cast<std::uint8_t>(k));
          const auto bytes = scratch_.key(k).bytes();
          item.insert(item.end(), bytes.begin(), bytes.end());
          putLine(item, line);
          putFields(item, scratch_.record(), fields[static_cast<std::size_t>(k - 1)]);
          if ((sortError = keys.add(item))) return false;
        }
        return true;
      },
      [&](const std::string& message) { problem(message); });
  if (sortError == 0) sortError = keys.finish();
  if (sortError != 0) {
    problem(t_.name + ": the rows cannot be checked: the sort beside the data file failed: " +
            rt::errorText(sortError));
    return false;
  }
  if (!read) return false;
  if (!checkRepeats(keys)) return false;
  return problems_ == 0;
}

// The repeats among the rows, from the merged key values, said in the order of their lines.
bool Import::checkRepeats(rt::RunSorter& keys) {
  const rt::FileDecl& decl = *t_.decl;
  std::vector<std::vector<const rt::FieldDecl*>> fields;
  std::vector<std::size_t> length;
  for (std::size_t k = 0; k < decl.keys.size(); ++k) {
    fields.push_back(keyFields(decl, decl.keys[k]));
    length.push_back(0);
  }
  rt::RunSorter repeats(folder_, options_.sortBudget / 4);
  std::vector<std::uint8_t> first, item;  // the first item of the current value
  long firstLine = 0;
  std::span<const std::uint8_t> it;
  int rc = 0;
  while (rc == 0 && keys.next(it)) {
    const std::size_t k = it[0];
    std::size_t& len = length[k - 1];
    if (len == 0) {
      std::size_t fieldBytes = 0;
      for (const auto* fd : fields[k - 1]) fieldBytes += fd->length;
      len = it.size() - 8 - fieldBytes;  // the number and the key's bytes
    }
    const long line = getLine(it.data() + len);
    if (!first.empty() && first.size() == len &&
        std::equal(first.begin(), first.end(), it.begin())) {
      item.clear();
      putLine(item, line);
      item.push_back(static_cast<std::uint8_t>(k));
      putLine(item, firstLine);
      item.insert(item.end(), it.begin() + static_cast<std::ptrdiff_t>(len + 8), it.end());
      rc = repeats.add(item);
    } else {
      first.assign(it.begin(), it.begin() + static_cast<std::ptrdiff_t>(len));
      firstLine = line;
    }
  }
  if (rc == 0) rc = keys.error();
  if (rc == 0) rc = repeats.finish();
  while (rc == 0 && repeats.next(it)) {
    const std::size_t k = it[8];
    scratch_.clear();
    getFields(scratch_.record(), it.data() + 17, fields[k - 1]);
    const auto& kd = decl.keys[k - 1];
    problem(at_(getLine(it.data())) + "duplicate key " + kd.name + " (" +
            keyValueText(scratch_, kd) + "), as on line " + std::to_string(getLine(it.data() + 9)));
  }
  if (rc == 0) rc = repeats.error();
  if (rc != 0) {
    problem(t_.name + ": the rows cannot be checked: the sort beside the data file failed: " +
            rt::errorText(rc));
    return false;
  }
  return true;
}

// After a failed batch: whatever of it reached the file is deleted again, and the key files
// are made sound. A failed write leaves the key files to be rebuilt, and which of the
// batch's records the data file then holds is read back from it: a record still there with
// exactly the bytes of its row is deleted (the rows are read again for that). Returns the
// problems left (none: the file holds what it held before).
std::vector<std::string> Import::takeBack(const Added& added) {
  auto problems = repairKeys(t_);
  if (!problems.empty()) return problems;
  rt::RecordFile f(*t_.decl);
  if (!openFile(f, t_.path, t_.name, true, err_)) return {"cannot be opened to take back the rows"};
  std::vector<std::string> left;
  if (std::string p = openInput(); !p.empty()) {
    left.push_back(p + "; the rows added cannot be told from the others to take them back");
  } else {
    Added::Cursor cursor(added);
    eachRow(
        t_, input_.stream(), at_, scratch_,
        [&](long line) {
          std::int32_t n = 0;
          if (!cursor.next(n)) return false;  // every added record seen
          f.get(n);
          if (rt::errorCode() != 0) {  // not in the file
            rt::clearError();
            return true;
          }
          const auto want = scratch_.record();
          if (!std::equal(want.begin(), want.end(), f.record().begin())) {
            left.push_back("record " + std::to_string(n) + " (line " + std::to_string(line) +
                           ") does not hold its row; left as it is");
            return true;
          }
          f.remove();
          if (rt::errorCode() != 0)
            left.push_back("record " + std::to_string(n) + " (line " + std::to_string(line) +
                           ") cannot be deleted: " + rt::errorText());
          rt::clearError();
          return true;
        },
        [&](const std::string& message) { left.push_back(message); });
  }
  f.close();
  rt::clearError();
  problems = repairKeys(t_);
  left.insert(left.end(), problems.begin(), problems.end());
  return left;
}

// The second pass: the rows added in one batch. A failure takes back the rows already added
// (or removes the file this run created).
int Import::writeRows(rt::RecordFile& f, bool created) {
  Added added;
  long failedLine = 0;
  std::string failure;
  // The batch's nodes within the budget asked for, this batch only.
  struct BatchBudget {
    explicit BatchBudget(std::size_t bytes) { rt::setBatchBudget(bytes); }
    ~BatchBudget() { rt::setBatchBudget(0); }
  } budget(options_.batchBudget);
  f.stream();
  if (rt::errorCode() != 0) {
    failure = t_.name + ": the batch cannot be started: " + rt::errorText();
    rt::clearError();
  } else if (std::string p = openInput(); !p.empty()) {
    failure = p;
  } else {
    eachRow(
        t_, input_.stream(), at_, scratch_,
        [&](long line) {
          std::copy(scratch_.record().begin(), scratch_.record().end(), f.record().begin());
          f.add();
          if (rt::errorCode() != 0) {
            failedLine = line;
            failure = at_(line) + rt::errorText();
            rt::clearError();
            return false;
          }
          added.push(f.pointer());
          return true;
        },
        [&](const std::string& message) {
          // The rows read differently now: the file changed since it was checked.
          if (failure.empty())
            failure = message + " (" + at_.csvName + " changed while it was imported)";
        });
    if (failure.empty() && added.count() != rows_)
      failure = at_.csvName + ": changed while it was imported";
  }
  if (!failure.empty()) {
    added.forEachBackwards([&](std::int32_t n) {
      f.get(n);
      if (rt::errorCode() == 0) f.remove();
      rt::clearError();
    });
  }
  f.flush();
  const int flushCode = rt::errorCode();
  const std::string flushText = rt::errorText();
  rt::clearError();
  f.close();
  rt::clearError();

  if (failure.empty() && flushCode == 0) {
    out_ << t_.name << ": " << rows_ << (rows_ == 1 ? " row" : " rows") << " imported from "
         << at_.csvName << "\n";
    return 0;
  }
  if (!failure.empty()) err_ << failure << "\n";
  if (flushCode) err_ << t_.name << ": writing the batch failed: " << flushText << "\n";
  if (created) {
    removeCreated(t_);
    err_ << "nothing was imported; " << t_.name << " was not created\n";
    return 1;
  }
  const auto left = takeBack(added);
  if (left.empty()) {
    err_ << "nothing was imported: " << t_.name << " holds what it held before\n";
  } else {
    for (const auto& p : left) err_ << t_.name << ": " << p << "\n";
    err_ << t_.name << ": the rows added before the failure could not all be taken back\n";
  }
  return 1;
}

int Import::run() {
  if (std::string p = openInput(); !p.empty()) {
    err_ << p << "\n";
    return 1;
  }
  // An existing file is opened first, for this station alone, and stays open until the
  // rows are in: nothing changes it between the check and the writing.
  rt::RecordFile f(*t_.decl);
  nameFile(f, t_.path);
  const bool created = !fs::exists(t_.path);
  if (!created && !openFile(f, t_.path, t_.name, true, err_)) return 1;
  const bool good = checkRows(created ? nullptr : &f);
  if (!good) {
    if (!created) f.close();
    rt::clearError();
    return refused();
  }
  if (created) {
    f.create();
    if (rt::errorCode() != 0) {
      err_ << t_.name << ": cannot be created: " << rt::errorText() << "\n";
      rt::clearError();
      removeCreated(t_);
      return 1;
    }
  }
  return writeRows(f, created);
}

}  // namespace

namespace {

std::string ownerAndMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const passwd* owner = ::getpwuid(st.st_uid);
  return ": owner " + (owner ? std::string(owner->pw_name) : std::to_string(st.st_uid)) +
         ", mode " + mode;
}

}  // namespace

std::string whyNotWritable(const rt::FileDecl& decl, const std::string& dataPath) {
  std::vector<std::string> paths{dataPath};
  for (std::size_t k = 0; k < decl.keys.size(); ++k)
    paths.push_back(
        rt::withExtension(dataPath, rt::datafile::keyExtension(static_cast<int>(k + 1))));
  paths.push_back(rt::withExtension(dataPath, "JNL"));
  std::string folder = fs::path(dataPath).parent_path().string();
  if (folder.empty()) folder = ".";
  auto refusal = [](const std::string& path, const std::string& what) -> std::string {
    if (::access(path.c_str(), W_OK) == 0 || errno == ENOENT) return {};
    if (errno == EROFS)
      return "the file system of " + fs::path(path).filename().string() + " is read-only";
    if (errno == EACCES || errno == EPERM) return "no right to write " + what + ownerAndMode(path);
    return {};
  };
  for (const std::string& p : paths)
    if (std::string why = refusal(p, fs::path(p).filename().string()); !why.empty()) return why;
  return refusal(folder, "in the folder " + folder);
}

std::string ownerPassword(const rt::FileDecl& decl) {
  return (decl.flags & rt::fileflag::Owner) ? OWNER_PASSWORD() : std::string();
}

void nameFile(rt::RecordFile& f, const std::string& dataPath) {
  f.setName(dataPath);
  files::prepare(f);
}

bool openFile(rt::RecordFile& f, const std::string& dataPath, const std::string& dataName,
              bool exclusive, std::ostream& err, const std::string* ownerPassword) {
  nameFile(f, dataPath);
  if (ownerPassword) f.setOwnerPassword(*ownerPassword);
  if (exclusive) f.open();
  else f.share();
  if (rt::errorCode() == 0) return true;
  const int code = rt::errorCode();
  err << dataName << ": cannot be opened: " << rt::errorText();
  const bool owner = (f.decl().flags & rt::fileflag::Owner) != 0;
  if (code == rt::err::RebuildKeys) err << " (vendfile rebuild repairs the key files)";
  else if (code == rt::err::InvalidDataFile && owner)
    err << " (or the owner password is not the one it was written with)";
  else if (code == rt::err::AccessDenied) {
    const std::string why = whyNotWritable(f.decl(), dataPath);
    err << " (" << (why.empty() ? "another station has the file open" : why) << ")";
  } else if (code != rt::err::FileNotFound && f.rebuildRepairs())
    err << " (vendfile rebuild repairs it)";
  err << "\n";
  rt::clearError();
  return false;
}

int run(const rt::FileDecl& decl, const std::string& dataPath, const std::string& dataName,
        const std::string& csvPath, std::ostream& out, std::ostream& err, const Options& options) {
  const Target t{&decl, dataPath, dataName};
  Import import(t, csvPath, out, err, options);
  return import.run();
}

}  // namespace vend::importer
