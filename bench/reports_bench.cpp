// The reports on a large file: the vendor list of COUNT vendors to a disk file (every
// vendor, name order) beside the sqlite3 command line printing the same lines (name, first
// phone as (###) ###-####, first contact, the same widths, name order through an index)
// from the same data, each in a process of its own; the same vendor list as a PDF and as a
// CSV file beside the text report's (documents); and a tag-all (Alt-T in the vendor list
// module) of COUNT vendors. Each prints records per second and the run's peak resident
// memory, so that a run's memory can be seen to stay flat whatever the size.
//
// Usage: reports_bench [COUNT [list|documents|tag]]   (default 1000000 vendors, every part)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "data/files.h"
#include "frame/messages.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/records.h"
#include "vendor_file.h"
#include "vendor_runs.h"
#if VEND_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::string nameOf(long i) {
  // Names not in code order, so that the list's name order differs from the file's.
  char buf[40];
  std::snprintf(buf, sizeof buf, "VENDOR %07ld", (i * 7919) % 1000003);
  return buf;
}

double phoneOf(long i) { return i % 10 == 0 ? 0 : 2125550000.0 + static_cast<double>(i % 10000); }

void writeVendors(long count) {
  benchfile::writeVendors(count, [](rt::RecordFile& f, long i) {
    f.setText(vend::ven::NAME, nameOf(i));
    f.setNumber(vend::ven::PHONE1, phoneOf(i));
    f.setText(vend::ven::CONTACT1, "CONTACT " + std::to_string(i % 977));
  });
}

long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Runs f in a child process (the peak memory it reports counts the pages it shares with
// this process too); returns its seconds (written back through a pipe).
double inChild(const std::function<void()>& f, long& childPeakKb) {
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto t0 = Clock::now();
    f();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const long kb = peakKb();
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.6f %ld", s, kb);
    if (write(fds[1], buf, static_cast<std::size_t>(n)) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  char buf[64] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the child run failed");
  double s = 0;
  std::sscanf(buf, "%lf %ld", &s, &childPeakKb);
  return s;
}

void vendorListTo(const std::string& file) { benchruns::vendorListTo(file); }

void vendorListToDisk() { vendorListTo("LIST.TXT"); }

void tagAll() { benchruns::tagAll(); }

#if VEND_HAVE_SQLITE
void writeSqlite(const std::string& path, long count) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
  sqlite3_exec(db,
               "CREATE TABLE vendors(code TEXT PRIMARY KEY, name TEXT, phone INTEGER, "
               "contact TEXT); BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO vendors VALUES(?,?,?,?)", -1, &st, nullptr);
  for (long i = 0; i < count; ++i) {
    char code[24];
    std::snprintf(code, sizeof code, "V%07ld", i);
    const std::string name = nameOf(i), contact = "CONTACT " + std::to_string(i % 977);
    sqlite3_bind_text(st, 1, code, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(phoneOf(i)));
    sqlite3_bind_text(st, 4, contact.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT; CREATE INDEX vname ON vendors(name);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void sqliteList(const std::string& db, const std::string& out) {
  const char* query =
      "SELECT printf(' %-35s %s %-30s', name, CASE WHEN phone = 0 THEN '              ' ELSE "
      "printf('(%s) %s-%s', substr(printf('%010d', phone), 1, 3), substr(printf('%010d', "
      "phone), 4, 3), substr(printf('%010d', phone), 7, 4)) END, contact) FROM vendors "
      "ORDER BY name;";
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (!f) _exit(3);
    execlp("sqlite3", "sqlite3", db.c_str(), query, static_cast<char*>(nullptr));
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed");
}
#endif

void listPart(const std::filesystem::path& dir, long count, bool compare) {
  long kb = 0;
  const double ours = inChild(vendorListToDisk, kb);
  std::printf(
      "vendor list to disk: %ld vendors in %.2f s, %.0f records/s, peak RSS %ld KB, "
      "%ju bytes\n",
      count, ours, static_cast<double>(count) / ours, kb,
      static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "LIST.TXT")));
  if (!compare) return;
#if VEND_HAVE_SQLITE
  const std::string db = (dir / "vendors.sqlite").string();
  writeSqlite(db, count);
  long skb = 0;
  const double theirs = inChild([&] { sqliteList(db, (dir / "sqlite.txt").string()); }, skb);
  std::printf("sqlite3 command line, same lines: %.2f s, %.0f records/s\n", theirs,
              static_cast<double>(count) / theirs);
  std::printf("ratio (sqlite3 time / vendor list time): %.2f (1 or more: at least as fast)\n",
              theirs / ours);
#else
  std::printf("sqlite3: not built with SQLite, no comparison\n");
#endif
}

// The vendor list as text, as a PDF and as CSV, one after the other, each in a process of
// its own.
void documentsPart(const std::filesystem::path& dir, long count) {
  double textRate = 0;
  for (const char* file : {"LIST.TXT", "LIST.PDF", "LIST.CSV"}) {
    long kb = 0;
    const double s = inChild([&] { vendorListTo(file); }, kb);
    const double rate = static_cast<double>(count) / s;
    if (textRate == 0) textRate = rate;
    std::printf(
        "vendor list to %s: %ld vendors in %.2f s, %.0f records/s (%.2f of the text's), "
        "peak RSS %ld KB, %ju bytes\n",
        file, count, s, rate, rate / textRate, kb,
        static_cast<std::uintmax_t>(std::filesystem::file_size(dir / file)));
    std::fflush(stdout);
  }
}

void tagPart(long count) {
  long kb = 0;
  const double tag = inChild(tagAll, kb);
  std::printf("tag all (Alt-T): %ld vendors in %.2f s, %.0f records/s, peak RSS %ld KB\n", count,
              tag, static_cast<double>(count) / tag, kb);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::string only = argc > 2 ? argv[2] : "";
  std::string templ = (std::filesystem::temp_directory_path() / "vendbench.XXXXXX").string();
  if (!mkdtemp(templ.data())) return 1;
  const std::filesystem::path dir = templ;
  std::filesystem::current_path(dir);
  rt::setDriveRoot(dir.string());
  int rc = 0;
  try {
    std::printf("writing %ld vendors ...\n", count);
    std::fflush(stdout);
    writeVendors(count);
    malloc_trim(0);  // the children start small: their peak is their own run's
    if (only.empty() || only == "list") listPart(dir, count, only != "list");
    if (only.empty() || only == "documents") documentsPart(dir, count);
    if (only.empty() || only == "tag") tagPart(count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reports_bench: %s\n", e.what());
    rc = 1;
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return rc;
}
