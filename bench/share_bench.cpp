// Stations on a file share, measured in requests: the program's keys and record work over the
// share simulator (tools/sharesim) at 0, 1 and 20 ms per request, each line the requests per
// operation by kind and the time per operation, with SQLite doing the same record work on
// the same share beside it. On a share every read, write, lock, sync and path look-up is a
// round trip to the server, so the requests are what a station pays for there; the times at
// 1 and 20 ms are those of an office network and of a VPN.
//
// The vendor file of COUNT vendors (default 10,000) is written on the server's side, then
// worked on through the share: the vendor table (open, PgDn, Down, Ctrl-PgDn, a locator key,
// opening the vendor form on a vendor and saving it) on the headless screen, GET, a single
// ADD, PUT (GET and PUT) and DELETE (GET and DELETE) without and with sync, the vendor list
// of every vendor to a file on the share, and tag all. SQLite works on a table of the same
// vendors with the same three keys: with its rollback journal (the mode stations share a
// database in over a share) and with WAL, which on a share works only with
// locking_mode=EXCLUSIVE (its index lives in shared memory, which a share has not), each
// with synchronous=FULL and OFF.
//
// Usage: share_bench [COUNT [DELAY_MS,...]]   (default 10000 vendors, delays 0,1,20)
// At 20 ms fewer of each are run (the form saved once), each measurement is cut at a minute
// (the line says so, with the requests until then), and the vendor list and tag all run only
// when their requests at the first delay say they would take under a minute there.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/files.h"
#include "doubles/headless.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "runtime/files/records.h"
#include "runtime/screen/ui.h"
#include "share.h"
#include "vendor_file.h"
#include "vendor_runs.h"
#include "vendors/vendor_form.h"
#include "vendors/vendor_table.h"
#if VEND_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using benchfile::codeOf;
using Clock = std::chrono::steady_clock;
using sharesim::Counts;
using sharesim::Kind;

sharesim::Share share;
rt::HeadlessBackend backend;

struct Cost {
  double ms = 0;
  Counts requests;
  bool cut = false;  // stopped at the cap: the requests until then, the time at least the cap
};

Cost operator-(const Cost& a, const Cost& b) {
  return {a.ms - b.ms, a.requests - b.requests, a.cut || b.cut};
}

Cost& operator+=(Cost& a, const Cost& b) {
  a.ms += b.ms;
  for (std::size_t k = 0; k < sharesim::kKindCount; ++k) a.requests.n[k] += b.requests.n[k];
  a.cut = a.cut || b.cut;
  return a;
}

double gDelay = 0;  // the share's delay per request
double gCapMs = 0;  // the longest one measurement may take (0: no cap)

// The time and the requests of f. A measurement that would go on past the cap has its
// requests counted up to there; the share then answers at once, to let f finish.
Cost measure(const std::function<void()>& f) {
  share.reset();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Cost c;
  std::thread watch;
  if (gCapMs > 0)
    watch = std::thread([&] {
      std::unique_lock<std::mutex> l(m);
      if (!cv.wait_for(l, std::chrono::duration<double, std::milli>(gCapMs),
                       [&] { return done; })) {
        c.requests = share.counts();
        c.cut = true;
        share.delay(0);
      }
    });
  const auto t0 = Clock::now();
  f();
  const auto t1 = Clock::now();
  {
    std::lock_guard<std::mutex> l(m);
    done = true;
  }
  cv.notify_all();
  if (watch.joinable()) watch.join();
  if (c.cut) {
    share.delay(gDelay);
    c.ms = gCapMs;
  } else {
    c.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    c.requests = share.counts();
  }
  return c;
}

void printHeader(double delay) {
  std::printf("\n== %g ms per request ==\n", delay);
  std::printf("%-52s %8s %7s %7s %7s %7s %7s %7s %7s %10s\n", "per operation", "requests",
              "getattr", "open", "read", "write", "lock", "fsync", "other", "time ms");
}

// One line: the cost of n operations, per operation.
void line(const std::string& what, const Cost& c, int n) {
  const auto& r = c.requests;
  const double per = n;
  const long long opens = r[Kind::Open] + r[Kind::Create] + r[Kind::Flush] + r[Kind::Release];
  const long long other = r.total() - r[Kind::Getattr] - opens - r[Kind::Read] - r[Kind::Write] -
                          r[Kind::Lock] - r[Kind::Fsync];
  std::printf("%-52s %8.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %10.2f%s\n", what.c_str(),
              static_cast<double>(r.total()) / per, static_cast<double>(r[Kind::Getattr]) / per,
              static_cast<double>(opens) / per, static_cast<double>(r[Kind::Read]) / per,
              static_cast<double>(r[Kind::Write]) / per, static_cast<double>(r[Kind::Lock]) / per,
              static_cast<double>(r[Kind::Fsync]) / per, static_cast<double>(other) / per,
              c.ms / per, c.cut ? "  (cut at the cap: at least this, and more requests)" : "");
  std::fflush(stdout);
}

void need(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + rt::errorText());
}

std::string repeat(const std::string& item, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += item + " ";
  return s;
}

// One run of the vendor table on the keys (which must end it).
Cost table(const std::string& keys) {
  backend.add(keys);
  const Cost c = measure([] { vend::VENDOR(); });
  if (backend.stepsLeft() != 0) throw std::runtime_error("the table left before its keys ran out");
  return c;
}

// The cost of `keys` typed `times` times after `lead`, per key: the run less a run of the
// lead alone.
void perKey(const std::string& what, const std::string& lead, const std::string& keys, int times,
            int keysEach = 1) {
  const Cost base = table(lead + " Esc");
  const Cost full = table(lead + " " + repeat(keys, times) + " Esc");
  line(what, full - base, times * keysEach);
}

void tableLines(long count, int n) {  // n: how many of each
  Cost opens{};
  for (int i = 0; i < n; ++i) opens += table("Esc");
  line("open the vendor table (and Esc)", opens, n);
  perKey("PgDn", "", "PgDn", n);
  perKey("Down (bar on the last row: scroll)", "End", "Down", n);
  perKey("Ctrl-PgDn and Ctrl-PgUp", "", "Ctrl-PgDn Ctrl-PgUp", n, 2);
  // A locator key: each character of a code typed with time between them, each searched.
  const std::string code = codeOf(count / 2);
  std::string typed;
  for (char c : code) typed += std::string("wait:10 '") + c + "' ";
  perKey("a locator key (each searched)", "", typed, (n + 7) / 8, 8);
  // The vendor form on the highlighted vendor: opened and left, and opened, changed, saved.
  const Cost table0 = table("Esc");
  Cost opened{};
  Cost saved{};
  // Saving checks the file for a likely duplicate: at a long delay once, under the cap.
  const int saves = gDelay >= 10 ? 1 : n;
  for (int i = 0; i < saves; ++i) {
    const Cost o = table("Enter Esc Esc") - table0;
    char phone[32];
    std::snprintf(phone, sizeof phone, "'31255%05d'", 10000 + i + static_cast<int>(gDelay) * 100);
    const Cost s = table(std::string("Enter Enter Enter Enter Enter Enter Enter Enter Ctrl-End ") +
                         phone + " F10 Esc") -
                   table0;
    opened += o;
    saved += s - o;
  }
  n = saves;
  line("open the vendor form on a vendor (Enter, Esc)", opened, n);
  // Again from the same table: the terms file the first form opened is still open.
  const Cost once = table("Enter Esc Esc");
  line("open the vendor form again (Enter, Esc)", table("Enter Esc Enter Esc Esc") - once, 1);
  line("save the vendor form (a field changed, F10)", saved, n);
}

// The vendor file as written, kept on the server's side, so that each round of record work
// starts from a file without deleted slots.
std::filesystem::path dataFolder() {
  return std::filesystem::path(share.backing()) / "MENU" / "DATA";
}
std::filesystem::path pristineFolder() {
  return std::filesystem::path(share.backing()).parent_path() / "pristine";
}

void keepPristine() {
  std::filesystem::create_directories(pristineFolder());
  for (const auto& e : std::filesystem::directory_iterator(dataFolder()))
    if (e.path().filename().string().rfind("VENDORS.", 0) == 0)
      std::filesystem::copy_file(e.path(), pristineFolder() / e.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
}

void restorePristine() {
  for (const auto& e : std::filesystem::directory_iterator(dataFolder()))
    if (e.path().filename().string().rfind("VENDORS.", 0) == 0 &&
        !std::filesystem::exists(pristineFolder() / e.path().filename()))
      std::filesystem::remove(e.path());
  for (const auto& e : std::filesystem::directory_iterator(pristineFolder()))
    std::filesystem::copy_file(e.path(), dataFolder() / e.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
}

// The terms the vendors' form checks their terms code against.
void writeTerms() {
  rt::RecordFile f(vend::files::netcode());
  f.create();
  need(rt::errorCode() == 0, "create NETCODE");
  f.clear();
  f.setText(vend::net::CODE, "N3");
  f.setText(vend::net::TERMS, "Net 30 days");
  f.setNumber(vend::net::DAYS, 30);
  f.add();
  need(rt::errorCode() == 0, "add to NETCODE");
  f.close();
}

long nextNew = 0;    // the new vendors' numbers, never the same twice in a run
long nextValue = 0;  // the values PUT writes, never the same twice (an unchanged row is no
                     // change to SQLite)

void recordLines(long count, int n) {
  auto f = vend::files::makeFile(vend::files::vendors());
  f->share();
  need(rt::errorCode() == 0, "SHARE");
  std::uint64_t draw = 12345;
  auto some = [&] {
    draw = draw * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<long>((draw >> 33) % static_cast<std::uint64_t>(count));
  };
  auto get = [&](const std::string& code) {
    f->clear();
    f->setText(vend::ven::CODE, code);
    f->key(1).get();
    need(rt::errorCode() == 0, "GET " + code);
  };
  line("GET by code", measure([&] {
         for (int i = 0; i < n; ++i) get(codeOf(some()));
       }),
       n);
  auto add = [&](const std::string& what, bool durable) {
    rt::io::setDurable(durable);
    line(what, measure([&] {
           for (int i = 0; i < n; ++i) {
             f->clear();
             f->setText(vend::ven::CODE, "N" + codeOf(nextNew++).substr(1));
             f->setText(vend::ven::NAME, "New vendor " + std::to_string(nextNew));
             f->setText(vend::ven::CITY, "Chicago");
             f->add();
             need(rt::errorCode() == 0, "ADD");
           }
         }),
         n);
  };
  auto put = [&](const std::string& what, bool durable) {
    rt::io::setDurable(durable);
    line(what, measure([&] {
           for (int i = 0; i < n; ++i) {
             get(codeOf(some()));
             f->setText(vend::ven::CONTACT1, "Changed " + std::to_string(nextValue++));
             f->put();
             need(rt::errorCode() == 0, "PUT");
           }
         }),
         n);
  };
  auto remove = [&](const std::string& what, bool durable, long first) {
    rt::io::setDurable(durable);
    line(what, measure([&] {
           for (long i = first; i < first + n; ++i) {
             get("N" + codeOf(i).substr(1));
             f->remove();
             need(rt::errorCode() == 0, "DELETE");
           }
         }),
         n);
  };
  // The file has no deleted slot yet: the adds take new ones; the deletes come after them,
  // and the last adds take the slots they freed.
  const long plain = nextNew;
  add("ADD into a new slot, no sync", false);
  put("GET and PUT, no sync", false);
  const long synced = nextNew;
  add("ADD into a new slot, synced", true);
  put("GET and PUT, synced", true);
  remove("GET and DELETE, no sync", false, plain);
  remove("GET and DELETE, synced", true, synced);
  add("ADD into a deleted slot, synced", true);
  rt::io::setDurable(true);
  f->close();
}

// What each long run cost at the first delay, to tell what it would take at a longer one.
std::map<std::string, Cost> firstCost;

// Runs f once as the line `what`, unless its requests at the first delay say it would take
// more than a minute at this one.
void onceOrEstimate(const std::string& what, double delay, const std::function<void()>& f) {
  const auto it = firstCost.find(what);
  if (it != firstCost.end()) {
    const double ms = static_cast<double>(it->second.requests.total()) * delay + it->second.ms;
    if (ms > 60000) {
      std::printf("%-52s %8.1f   (not run: about %.0f s at this delay)\n", what.c_str(),
                  static_cast<double>(it->second.requests.total()), ms / 1000);
      return;
    }
  }
  const Cost c = measure(f);
  if (it == firstCost.end()) firstCost[what] = c;
  line(what, c, 1);
}

// The tag file gone, on the server's side: no tags left from before.
void noTags() {
  for (const auto& e : std::filesystem::directory_iterator(share.backing()))
    if (e.path().filename().string().rfind("TagFile_.", 0) == 0) std::filesystem::remove(e.path());
}

void reportLines(long count, double delay) {
  onceOrEstimate("vendor list of " + std::to_string(count) + " to disk", delay,
                 [] { benchruns::vendorListTo("LIST.TXT"); });
  noTags();
  onceOrEstimate("tag all (Alt-T), no tags before", delay, [] { benchruns::tagAll(); });
  // Opening the list clears the tags the last run left, then tags all again.
  onceOrEstimate("tag all again (" + std::to_string(count) + " tags cleared first)", delay,
                 [] { benchruns::tagAll(); });
  rt::ui().setBackend(&backend);
}

#if VEND_HAVE_SQLITE
void exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    const std::string why = msg != nullptr ? msg : "?";
    sqlite3_free(msg);
    throw std::runtime_error("sqlite: " + sql + ": " + why);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db));
  return st;
}

// The same vendors in SQLite, written on the server's side.
void writeSqlite(const std::string& path, long count) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  exec(db,
       "CREATE TABLE vendors (code TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,"
       " address TEXT COLLATE NOCASE, city TEXT, state TEXT, zip INTEGER, contact1 TEXT,"
       " phone1 INTEGER)");
  exec(db, "BEGIN");
  sqlite3_stmt* ins = prepare(db,
                              "INSERT INTO vendors VALUES (?1, ?2, '', 'Chicago', 'IL', ?3,"
                              " '', ?4)");
  for (long i = 0; i < count; ++i) {
    const std::string code = codeOf(i), name = "Vendor " + std::to_string(i);
    sqlite3_bind_text(ins, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins, 3, 606010000 + i % 10000);
    sqlite3_bind_int64(ins, 4, 3125550000 + i % 10000);
    if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error("sqlite INSERT");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
  exec(db, "CREATE UNIQUE INDEX vend_key ON vendors(code)");
  exec(db, "CREATE INDEX vname_key ON vendors(name)");
  exec(db, "CREATE INDEX venadd ON vendors(name, address)");
  sqlite3_close(db);
}

// SQLite's record work on the share, in one journal mode and synchronous setting.
void sqliteLines(const std::string& path, long count, int n, bool wal, bool full) {
  sqlite3* db = nullptr;
  const std::string mode =
      std::string(wal ? "WAL exclusive" : "rollback journal") + (full ? ", FULL" : ", OFF");
  const Cost opened = measure([&] {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    sqlite3_busy_timeout(db, 10000);
    if (wal) exec(db, "PRAGMA locking_mode = EXCLUSIVE");
    exec(db, wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
    exec(db, full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
    exec(db, "SELECT count(*) FROM vendors WHERE code = ''");
  });
  line("sqlite " + mode + ": open", opened, 1);
  sqlite3_stmt* get = prepare(db, "SELECT * FROM vendors WHERE code = ?1");
  sqlite3_stmt* page = prepare(db, "SELECT * FROM vendors WHERE code > ?1 ORDER BY code LIMIT 20");
  sqlite3_stmt* ins = prepare(db,
                              "INSERT INTO vendors VALUES (?1, ?2, '', 'Chicago', 'IL',"
                              " 606010000, '', 3125550000)");
  sqlite3_stmt* put = prepare(db, "UPDATE vendors SET contact1 = ?2 WHERE code = ?1");
  sqlite3_stmt* del = prepare(db, "DELETE FROM vendors WHERE code = ?1");
  std::uint64_t draw = 12345;
  auto some = [&] {
    draw = draw * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<long>((draw >> 33) % static_cast<std::uint64_t>(count));
  };
  auto step = [&](sqlite3_stmt* st, int want, const char* what) {
    const int rc = sqlite3_step(st);
    if (rc != want)
      throw std::runtime_error(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db));
    sqlite3_reset(st);
  };
  auto bind = [](sqlite3_stmt* st, int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.c_str(), -1, SQLITE_TRANSIENT);
  };
  line("sqlite " + mode + ": GET by code", measure([&] {
         for (int i = 0; i < n; ++i) {
           bind(get, 1, codeOf(some()));
           step(get, SQLITE_ROW, "SELECT");
         }
       }),
       n);
  line("sqlite " + mode + ": a page of 20 by code", measure([&] {
         for (int i = 0; i < n; ++i) {
           bind(page, 1, codeOf(some()));
           while (sqlite3_step(page) == SQLITE_ROW) {}
           sqlite3_reset(page);
         }
       }),
       n);
  const long first = nextNew;
  line("sqlite " + mode + ": INSERT", measure([&] {
         for (int i = 0; i < n; ++i) {
           bind(ins, 1, "N" + codeOf(nextNew++).substr(1));
           bind(ins, 2, "New vendor " + std::to_string(nextNew));
           step(ins, SQLITE_DONE, "INSERT");
         }
       }),
       n);
  line("sqlite " + mode + ": SELECT and UPDATE", measure([&] {
         for (int i = 0; i < n; ++i) {
           const std::string code = codeOf(some());
           bind(get, 1, code);
           step(get, SQLITE_ROW, "SELECT");
           bind(put, 1, code);
           bind(put, 2, "Changed " + std::to_string(nextValue++));
           step(put, SQLITE_DONE, "UPDATE");
         }
       }),
       n);
  line("sqlite " + mode + ": SELECT and DELETE", measure([&] {
         for (long i = first; i < first + n; ++i) {
           const std::string code = "N" + codeOf(i).substr(1);
           bind(get, 1, code);
           step(get, SQLITE_ROW, "SELECT");
           bind(del, 1, code);
           step(del, SQLITE_DONE, "DELETE");
         }
       }),
       n);
  for (sqlite3_stmt* st : {get, page, ins, put, del}) sqlite3_finalize(st);
  // Left in WAL mode the file could be opened again only in exclusive mode.
  if (wal) exec(db, "PRAGMA journal_mode = DELETE");
  sqlite3_close(db);
}
#endif

std::vector<double> delaysOf(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atof(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 10000;
  const std::vector<double> delays = delaysOf(argc > 2 ? argv[2] : "0,1,20");
  if (count < 100 || delays.empty()) {
    std::fprintf(stderr, "usage: share_bench [COUNT of at least 100 [DELAY_MS,...]]\n");
    return 2;
  }
  std::string why;
  if (!share.mount(0, &why)) {
    std::fprintf(stderr, "share_bench: no simulated share: %s\n", why.c_str());
    return 1;
  }
  int rc = 0;
  try {
    const auto t0 = Clock::now();
    // The files are written on the server's side, then worked on through the share only.
    rt::setDriveRoot(share.backing());
    benchfile::writeVendors(count, [](rt::RecordFile& f, long i) {
      benchfile::fillInChicago(f, i);
      f.setText(vend::ven::TERMS, "N3");
      f.setText(vend::ven::TYPEMUS, "Active");
    });
    writeTerms();
    keepPristine();
#if VEND_HAVE_SQLITE
    writeSqlite(share.backing() + "/vendors.sqlite", count);
#endif
    std::printf(
        "stations on a simulated share: %ld vendors (written in %.1f s); requests and "
        "time per operation\n",
        count, std::chrono::duration<double>(Clock::now() - t0).count());
    rt::setDriveRoot(share.path());
    std::filesystem::current_path(share.path());
    rt::ui().setBackend(&backend);
    rt::ui().reset();
    vend::vendorForm() = vend::VENDOR_UPD;

    for (double delay : delays) {
      share.delay(delay);
      gDelay = delay;
      gCapMs = delay >= 10 ? 60000 : 0;
      const int n = delay >= 10 ? 3 : delay >= 1 ? 10 : 50;
      printHeader(delay);
      tableLines(count, n);
      restorePristine();
      recordLines(count, n);
      restorePristine();  // the table of the next round as it was
      reportLines(count, delay);
#if VEND_HAVE_SQLITE
      for (bool wal : {false, true})
        for (bool full : {true, false})
          sqliteLines(share.file("vendors.sqlite"), count, n, wal, full);
#endif
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "share_bench: %s\n", e.what());
    for (int row = 1; row <= 25; ++row)
      std::fprintf(stderr, "  |%s|\n", backend.shown().text(row, 1, 80).c_str());
    rc = 1;
  }
  if (vend::VENDORS.isOpen()) vend::VENDORS.close();
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  share.unmount();
  return rc;
}
