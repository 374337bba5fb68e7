// Record services against SQLite, measured as the stations run: every measurement in a
// process of its own (this program run again with --run), the two engines alternating,
// REPS repetitions, the median and the spread (max - min) of each, the load average before
// and after, and one table of ratios (SQLite's median time / ours; above 1: ours is faster).
//
// Classes are paired: ours shared (SHARE_MODE M, the program's mode) against SQLite's normal
// locking; ours with SYNC=0 against synchronous=OFF, ours with SYNC=1 against
// synchronous=FULL (rollback journal and WAL). Both keep the same cache budget (16 MiB), and
// both decode every field of each record read.
//
//   add        COUNT vendors with their 3 keys in one batch (STREAM/FLUSH; one transaction)
//   get        100,000 reads by vendor code; miss: codes that are not there; cold: 10,000
//              reads after the files were dropped from the page cache (posix_fadvise)
//   scan       a full ordered read by each key
//   add1/put1/del1   1,000 single changes into the COUNT-vendor file, each its own change
//   durable    the same, 200 of each, synced (SYNC=1 / synchronous=FULL)
//   stations   2 and 4 processes at once, each 2,000 operations (80% GET, 20% PUT)
//   build      all three key files rebuilt (REINDEX)
//
// Usage: records_bench [COUNT] [REPS]   (default 1000000 vendors, 5 repetitions)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "runtime/files/records.h"

#ifdef VEND_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

struct Vendor {
  std::string code, name, address, city, state, contact1, contact2, location, typecont, typemus,
      terms, taxemp, taxcode;
  long long zip = 0, phone1 = 0, phone2 = 0, phone3 = 0, fax = 0, count = 0;
  int startdate = 0, birthdate = 0, date = 0;
  double limit = 0, due = 0;
};

// Deterministic data: codes of 8 capitals and digits, all different (a bijection of the
// record index), names drawn from a pool a third the size of the data, so many repeat.
std::vector<Vendor> makeVendors(std::size_t n) {
  static const char* kFirst[] = {"Acme", "Allied", "American", "Atlas", "Bay", "Blue Ridge",
                                 "Capitol", "Cascade", "Central", "Coastal", "Delta", "Eagle",
                                 "Empire", "First", "Frontier", "Gateway", "Golden", "Granite",
                                 "Great Lakes", "Harbor", "Heartland", "Keystone", "Liberty",
                                 "Lone Star", "Midwest", "National", "North Star", "Pacific",
                                 "Pioneer", "Prairie", "Summit", "United", "Valley", "Western"};
  static const char* kSecond[] = {"Office", "Paper", "Hardware", "Printing", "Electric",
                                  "Janitorial", "Furniture", "Computer", "Freight", "Supply",
                                  "Business", "Packaging", "Toner", "Safety", "Uniform"};
  static const char* kThird[] = {"Co.", "Inc.", "Corp.", "Supply", "Distributors", "Products",
                                 "Services", "Wholesale", "Systems", "Company"};
  static const char* kStreet[] = {"Main Street", "Elm Street", "Oak Avenue", "Industrial Pkwy",
                                  "Commerce Drive", "Lake Street", "Market Street", "Pine Road"};
  static const char* kCity[] = {"Chicago", "Denver", "Dallas", "Boston", "Memphis", "Tacoma",
                                "Fresno", "Omaha", "Tulsa", "Reno"};
  static const char* kState[] = {"IL", "CO", "TX", "MA", "TN", "WA", "CA", "NE", "OK", "NV"};
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937_64 rng(19980704);
  const std::size_t pool = n / 3 + 1;
  std::vector<std::string> names;
  names.reserve(pool);
  for (std::size_t i = 0; i < pool; ++i) {
    std::string s = std::string(kFirst[rng() % std::size(kFirst)]) + " " +
                    kSecond[rng() % std::size(kSecond)] + " " + kThird[rng() % std::size(kThird)];
    s += " " + std::to_string(i % 997);
    names.push_back(s.substr(0, 35));
  }
  std::vector<Vendor> out(n);
  const unsigned long long space = 2821109907456ULL;  // 36^8
  for (std::size_t i = 0; i < n; ++i) {
    Vendor& v = out[i];
    unsigned long long x = (static_cast<unsigned long long>(i) * 1000003ULL + 7777777ULL) % space;
    v.code.resize(8);
    for (int k = 7; k >= 0; --k) {
      v.code[static_cast<std::size_t>(k)] = alphabet[x % 36];
      x /= 36;
    }
    v.name = names[rng() % pool];
    v.address = std::to_string(100 + rng() % 9900) + " " + kStreet[rng() % std::size(kStreet)];
    const std::size_t c = rng() % std::size(kCity);
    v.city = kCity[c];
    v.state = kState[c];
    v.zip = 100000000LL + static_cast<long long>(rng() % 899999999ULL);
    v.contact1 = "Contact " + std::to_string(rng() % 5000);
    v.contact2 = (rng() % 2) ? "Assistant " + std::to_string(rng() % 5000) : "";
    v.phone1 = 2125550100LL + static_cast<long long>(rng() % 7000000000ULL);
    v.phone2 = (rng() % 2) ? 3125550100LL + static_cast<long long>(rng() % 100) : 0;
    v.fax = 2025550100LL + static_cast<long long>(rng() % 100);
    v.location = "Warehouse " + std::to_string(rng() % 9);
    v.typecont = "Sales Rep";
    v.typemus = (rng() % 5) ? "Active" : "Non-Active";
    v.startdate = 66000 + static_cast<int>(rng() % 6000);
    v.birthdate = 50000 + static_cast<int>(rng() % 10000);
    v.date = 72000 + static_cast<int>(rng() % 700);
    v.terms = "N3";
    v.limit = static_cast<double>(rng() % 5000000) / 100.0;
    v.due = static_cast<double>(rng() % 100000) / 100.0;
    v.taxemp = (rng() % 4) ? "N" : "Y";
    v.taxcode = v.state;
    v.count = static_cast<long long>(rng() % 100);
  }
  return out;
}

double seconds(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void need(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void needNoError(const std::string& what) {
  if (rt::errorCode() != 0) throw std::runtime_error(what + ": " + rt::errorText());
}


void fill(rt::RecordFile& f, const Vendor& v) {
  f.clear();
  f.setText(vend::ven::CODE, v.code);
  f.setText(vend::ven::NAME, v.name);
  f.setText(vend::ven::ADDRESS, v.address);
  f.setText(vend::ven::CITY, v.city);
  f.setText(vend::ven::STATE, v.state);
  f.setNumber(vend::ven::ZIP, static_cast<double>(v.zip));
  f.setText(vend::ven::CONTACT1, v.contact1);
  f.setText(vend::ven::CONTACT2, v.contact2);
  f.setNumber(vend::ven::PHONE1, static_cast<double>(v.phone1));
  f.setNumber(vend::ven::PHONE2, static_cast<double>(v.phone2));
  f.setNumber(vend::ven::PHONE3, static_cast<double>(v.phone3));
  f.setNumber(vend::ven::FAX, static_cast<double>(v.fax));
  f.setText(vend::ven::LOCATION, v.location);
  f.setText(vend::ven::TYPECONT, v.typecont);
  f.setText(vend::ven::TYPEMUS, v.typemus);
  f.setNumber(vend::ven::STARTDATE, v.startdate);
  f.setNumber(vend::ven::BIRTHDATE, v.birthdate);
  f.setText(vend::ven::TERMS, v.terms);
  f.setNumber(vend::ven::LIMIT, v.limit);
  f.setNumber(vend::ven::DUE, v.due);
  f.setNumber(vend::ven::DATE, v.date);
  f.setText(vend::ven::TAXEMP, v.taxemp);
  f.setText(vend::ven::TAXCODE, v.taxcode);
  f.setNumber(vend::ven::COUNT, static_cast<double>(v.count));
}


constexpr std::size_t kCacheBytes = std::size_t{16} << 20;
constexpr int kGets = 100000, kColdGets = 10000, kSingles = 1000, kDurables = 200,
              kStationOps = 2000;

std::string missCode(std::size_t i) { return "zz" + std::to_string(100000 + i % 900000); }
std::string newCode(std::size_t i) { return "ZQ" + std::to_string(100000 + i); }
// The value a change writes: new in every process, so no repetition rewrites a record with
// the bytes it already holds (SQLite writes nothing for an UPDATE that changes nothing, and
// its repetitions would then commit no change at all).
std::string changedValue(int i) {
  static const std::string run = std::to_string(getpid());
  return "Changed " + std::to_string(i) + " " + run;
}

void dropFromCache(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Reads every field of the record in the buffer, as a screen or a report does.
std::size_t decode(const rt::RecordFile& f) {
  std::size_t sum = 0;
  for (const auto& field : f.decl().fields) {
    if (field.member) continue;
    if (field.type == rt::FieldType::String || field.type == rt::FieldType::Group)
      sum += static_cast<std::size_t>(f.record()[field.offset]);
    else
      sum += static_cast<std::size_t>(f.number(rt::FieldRef{field.name.c_str(), field.type,
                                                             field.offset, field.length,
                                                             field.digits, field.places,
                                                             field.date, false}));
  }
  return sum;
}

struct Result {
  double seconds = 0;
  std::string info;
};

Result runOurs(const std::string& phase, const std::string& dir, std::size_t count, int station) {
  rt::setKeyCacheBudget(kCacheBytes);
  rt::io::setDurable(phase.rfind("durable", 0) == 0);
  const auto data = makeVendors(count);
  rt::RecordFile f(vend::files::vendors());
  f.setName(dir + "/VENDORS.DAT");
  Result r;
  if (phase == "add") {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    f.create();
    needNoError("CREATE");
    f.close();
    f.share();
    needNoError("SHARE");
    r.seconds = seconds([&] {
      f.stream();
      for (const auto& v : data) {
        fill(f, v);
        f.add();
        needNoError("ADD " + v.code);
      }
      f.flush();
      needNoError("FLUSH");
    });
    return r;
  }
  if (phase == "build") {
    r.seconds = seconds([&] {
      f.build();
      needNoError("BUILD");
    });
    return r;
  }
  if (phase == "cold") dropFromCache(dir);
  f.share();
  needNoError("SHARE");
  std::mt19937_64 rng(4711 + static_cast<unsigned>(station));
  std::size_t sum = 0;
  if (phase == "get" || phase == "miss" || phase == "cold") {
    const int n = phase == "cold" ? kColdGets : kGets;
    const std::uint64_t before = f.nodeReads();
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::size_t at = rng() % count;
        f.clear();
        f.setText(vend::ven::CODE, phase == "miss" ? missCode(at) : data[at].code);
        f.key(1).get();
        if (phase == "miss") {
          need(rt::errorCode() == rt::err::RecordNotFound, "a missing code was found");
          rt::clearError();
        } else {
          needNoError("GET");
          sum += decode(f);
        }
      }
    });
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.2f node reads per GET",
                  static_cast<double>(f.nodeReads() - before) / n);
    r.info = buf;
  } else if (phase.rfind("scan", 0) == 0) {
    const int k = phase.back() - '0';
    std::size_t seen = 0;
    r.seconds = seconds([&] {
      f.key(k).set();
      for (;;) {
        f.next();
        if (rt::errorCode() != 0) break;
        sum += decode(f);
        ++seen;
      }
    });
    rt::clearError();
    need(seen == count, "scan " + std::to_string(k) + " read " + std::to_string(seen));
  } else if (phase == "add1" || phase == "durable-add1") {
    const int n = phase == "add1" ? kSingles : kDurables;
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        fill(f, data[static_cast<std::size_t>(i) % count]);
        f.setText(vend::ven::CODE, newCode(static_cast<std::size_t>(i)));
        f.add();
        needNoError("ADD");
      }
    });
  } else if (phase == "put1" || phase == "durable-put1") {
    const int n = phase == "put1" ? kSingles : kDurables;
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        f.clear();
        f.setText(vend::ven::CODE, data[rng() % count].code);
        f.key(1).get();
        needNoError("GET for PUT");
        f.setText(vend::ven::CONTACT1, changedValue(i));
        f.put();
        needNoError("PUT");
      }
    });
  } else if (phase == "del1" || phase == "durable-del1") {
    const int n = phase == "del1" ? kSingles : kDurables;
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        f.clear();
        f.setText(vend::ven::CODE, newCode(static_cast<std::size_t>(i)));
        f.key(1).get();
        needNoError("GET for DELETE");
        f.remove();
        needNoError("DELETE");
      }
    });
  } else if (phase == "station") {
    rt::setWait(60);
    r.seconds = seconds([&] {
      for (int i = 0; i < kStationOps; ++i) {
        f.clear();
        f.setText(vend::ven::CODE, data[rng() % count].code);
        f.key(1).get();
        needNoError("GET");
        sum += decode(f);
        if (i % 5 == 0) {
          f.setText(vend::ven::CONTACT1, changedValue(i));
          f.put();
          needNoError("PUT");
        }
      }
    });
  } else {
    throw std::runtime_error("no phase " + phase);
  }
  if (sum == 42) std::fputc(' ', stderr);
  f.close();
  return r;
}

#ifdef VEND_HAVE_SQLITE
void exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string m = msg ? msg : "?";
    sqlite3_free(msg);
    throw std::runtime_error(std::string(sql) + ": " + m);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
  return st;
}

// Reads every column of the current row, as a GET or NEXT fills the whole record buffer.
std::size_t readRow(sqlite3_stmt* st) {
  std::size_t sum = 0;
  const int n = sqlite3_column_count(st);
  for (int c = 0; c < n; ++c) {
    if (sqlite3_column_type(st, c) == SQLITE_TEXT)
      sum += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
    else
      sum += static_cast<std::size_t>(sqlite3_column_int64(st, c));
  }
  return sum;
}

#endif

#ifdef VEND_HAVE_SQLITE
// engine: "sqlite" (rollback journal) or "sqlite-wal".
Result runSqlite(const std::string& engine, const std::string& phase, const std::string& dir,
                 std::size_t count, int station) {
  const auto data = makeVendors(count);
  const std::string path = dir + "/vendors.db";
  Result r;
  if (phase == "add") {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  if (phase == "cold") dropFromCache(dir);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  sqlite3_busy_timeout(db, 60000);
  exec(db, "PRAGMA cache_size = -16384");
  exec(db, engine == "sqlite-wal" ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
  exec(db, phase.rfind("durable", 0) == 0 ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
  auto insert = [&](const std::vector<Vendor>& rows) {
    sqlite3_stmt* st = prepare(db,
                               "INSERT INTO vendors VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
                               " ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
                               " ?22, ?23, ?24)");
    auto text = [&](int i, const std::string& s) {
      sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    };
    for (const auto& v : rows) {
      text(1, v.code);
      text(2, v.name);
      text(3, v.address);
      text(4, v.city);
      text(5, v.state);
      sqlite3_bind_int64(st, 6, v.zip);
      text(7, v.contact1);
      text(8, v.contact2);
      sqlite3_bind_int64(st, 9, v.phone1);
      sqlite3_bind_int64(st, 10, v.phone2);
      sqlite3_bind_int64(st, 11, v.phone3);
      sqlite3_bind_int64(st, 12, v.fax);
      text(13, v.location);
      text(14, v.typecont);
      text(15, v.typemus);
      sqlite3_bind_int(st, 16, v.startdate);
      sqlite3_bind_int(st, 17, v.birthdate);
      text(18, v.terms);
      sqlite3_bind_double(st, 19, v.limit);
      sqlite3_bind_double(st, 20, v.due);
      sqlite3_bind_int(st, 21, v.date);
      text(22, v.taxemp);
      text(23, v.taxcode);
      sqlite3_bind_int64(st, 24, v.count);
      if (sqlite3_step(st) != SQLITE_DONE)
        throw std::runtime_error(std::string("INSERT: ") + sqlite3_errmsg(db));
      sqlite3_reset(st);
    }

    sqlite3_finalize(st);
  };
  std::mt19937_64 rng(4711 + static_cast<unsigned>(station));
  std::size_t sum = 0;
  auto byCode = [&](sqlite3_stmt* st, const std::string& code) {
    sqlite3_bind_text(st, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) sum += readRow(st);
    sqlite3_reset(st);
    return rc == SQLITE_ROW;
  };
  if (phase == "add") {

  exec(db,
       "CREATE TABLE vendors (code TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,"
       " address TEXT COLLATE NOCASE, city TEXT, state TEXT, zip INTEGER, contact1 TEXT,"
       " contact2 TEXT, phone1 INTEGER, phone2 INTEGER, phone3 INTEGER, fax INTEGER,"
       " location TEXT, typecont TEXT, typemus TEXT, startdate INTEGER, birthdate INTEGER,"
       " terms TEXT, credit_limit REAL, due REAL, date INTEGER, taxemp TEXT, taxcode TEXT,"
       " count INTEGER)");
  exec(db, "CREATE UNIQUE INDEX vend_key ON vendors(code)");
  exec(db, "CREATE INDEX vname_key ON vendors(name)");
  exec(db, "CREATE INDEX venadd ON vendors(name, address)");
    r.seconds = seconds([&] {
      exec(db, "BEGIN");
      insert(data);
      exec(db, "COMMIT");
    });
  } else if (phase == "build") {
    r.seconds = seconds([&] { exec(db, "REINDEX vendors"); });
  } else if (phase == "get" || phase == "miss" || phase == "cold") {
    const int n = phase == "cold" ? kColdGets : kGets;
    sqlite3_stmt* st = prepare(db, "SELECT * FROM vendors WHERE code = ?1");
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::size_t at = rng() % count;
        const bool found = byCode(st, phase == "miss" ? missCode(at) : data[at].code);
        need(found == (phase != "miss"), "GET by code");
      }
    });
    sqlite3_finalize(st);
  } else if (phase.rfind("scan", 0) == 0) {
    const char* scans[3] = {"SELECT * FROM vendors INDEXED BY vend_key ORDER BY code",
                            "SELECT * FROM vendors INDEXED BY vname_key ORDER BY name",
                            "SELECT * FROM vendors INDEXED BY venadd ORDER BY name, address"};
    std::size_t seen = 0;
    r.seconds = seconds([&] {
      sqlite3_stmt* st = prepare(db, scans[phase.back() - '1']);
      while (sqlite3_step(st) == SQLITE_ROW) {
        sum += readRow(st);
        ++seen;
      }
      sqlite3_finalize(st);
    });
    need(seen == count, "scan read too few rows");
  } else if (phase == "add1" || phase == "durable-add1") {
    const int n = phase == "add1" ? kSingles : kDurables;
    std::vector<Vendor> one(1);
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        one[0] = data[static_cast<std::size_t>(i) % count];
        one[0].code = newCode(static_cast<std::size_t>(i));
        insert(one);
      }
    });
  } else if (phase == "put1" || phase == "durable-put1" || phase == "station") {
    const bool mixed = phase == "station";
    const int n = mixed ? kStationOps : phase == "put1" ? kSingles : kDurables;
    sqlite3_stmt* get = prepare(db, "SELECT * FROM vendors WHERE code = ?1");
    sqlite3_stmt* put = prepare(db, "UPDATE vendors SET contact1 = ?2 WHERE code = ?1");
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::string& code = data[rng() % count].code;
        need(byCode(get, code), "GET for UPDATE");
        if (mixed && i % 5 != 0) continue;
        const std::string value = changedValue(i);
        sqlite3_bind_text(put, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        need(sqlite3_step(put) == SQLITE_DONE, std::string("UPDATE: ") + sqlite3_errmsg(db));
        sqlite3_reset(put);
      }
    });
    sqlite3_finalize(get);
    sqlite3_finalize(put);
  } else if (phase == "del1" || phase == "durable-del1") {
    const int n = phase == "del1" ? kSingles : kDurables;
    sqlite3_stmt* del = prepare(db, "DELETE FROM vendors WHERE code = ?1");
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::string code = newCode(static_cast<std::size_t>(i));
        sqlite3_bind_text(del, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
        need(sqlite3_step(del) == SQLITE_DONE, "DELETE");
        sqlite3_reset(del);
      }
    });
    sqlite3_finalize(del);
  } else {
    throw std::runtime_error("no phase " + phase);
  }
  if (sum == 42) std::fputc(' ', stderr);
  sqlite3_close(db);
  return r;
}
#endif

// The child: one measurement, printed as "seconds peak-KiB info".
int runChild(const std::string& engine, const std::string& phase, const std::string& dir,
             std::size_t count, int station) {
  Result r;
  if (engine == "ours") r = runOurs(phase, dir, count, station);
#ifdef VEND_HAVE_SQLITE
  else r = runSqlite(engine, phase, dir, count, station);
#endif
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%.6f %ld %s\n", r.seconds, ru.ru_maxrss, r.info.c_str());
  return 0;
}

struct Sample {
  double seconds = 0;
  long peakKiB = 0;
  std::string info;
};

// Runs `stations` children at once; the wall time of all of them and the largest peak.
Sample spawn(const std::string& self, const std::string& engine, const std::string& phase,
             const std::string& dir, std::size_t count, int stations = 1) {
  std::vector<std::pair<pid_t, int>> kids;
  const auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s < stations; ++s) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      const std::string c = std::to_string(count), st = std::to_string(s);
      execl(self.c_str(), self.c_str(), "--run", engine.c_str(), phase.c_str(), dir.c_str(),
            c.c_str(), st.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    kids.emplace_back(pid, fds[0]);
  }
  Sample out;
  for (auto& [pid, fd] : kids) {
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error(engine + " " + phase + " failed");
    double sec = 0;
    long kib = 0;
    char info[256] = "";
    std::sscanf(text.c_str(), "%lf %ld %255[^\n]", &sec, &kib, info);
    out.seconds = std::max(out.seconds, sec);
    out.peakKiB = std::max(out.peakKiB, kib);
    out.info = info;
  }
  // Stations: the slowest one's own time (the data each makes before it starts is not
  // counted; they run at the same time).
  (void)t0;
  return out;
}

struct Stats {
  double median = 0, spread = 0;
  long peakKiB = 0;
  std::string info;
};
Stats stats(std::vector<Sample> v) {
  Stats s;
  std::sort(v.begin(), v.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  s.median = v[v.size() / 2].seconds;
  s.spread = v.back().seconds - v.front().seconds;
  for (const auto& x : v) s.peakKiB = std::max(s.peakKiB, x.peakKiB);
  s.info = v[v.size() / 2].info;
  return s;
}

std::string loadAverage() {
  double l[3] = {0, 0, 0};
  if (getloadavg(l, 3) != 3) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  rt::setDriveRoot("/");
  if (argc == 7 && std::string(argv[1]) == "--run") {
    try {
      return runChild(argv[2], argv[3], argv[4], std::strtoul(argv[5], nullptr, 10),
                      std::atoi(argv[6]));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "records_bench: %s\n", e.what());
      return 1;
    }
  }
  std::size_t count = 1000000;
  int reps = 5;
  if (argc > 1) count = std::strtoul(argv[1], nullptr, 10);
  if (argc > 2) reps = std::atoi(argv[2]);
  if (count < 2000 || reps < 1) {
    std::fprintf(stderr, "usage: %s [COUNT (2000 or more)] [REPS]\n", argv[0]);
    return 2;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "records_bench.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string self = "/proc/self/exe";
  char exe[4096];
  const ssize_t len = readlink(self.c_str(), exe, sizeof exe - 1);
  const std::string me = len > 0 ? std::string(exe, static_cast<std::size_t>(len)) : argv[0];
  int rc = 0;
  try {
    std::printf("%zu vendors, %d repetitions; load average %s\n", count, reps, loadAverage().c_str());
    // A line of the table: our engine against one SQLite setting, each measured reps times,
    // alternating which goes first.
    struct Line {
      std::string label, phase, lite;
      int stations = 1;
    };
#ifdef VEND_HAVE_SQLITE
    const std::vector<Line> lines = {
        {"add COUNT, batch, no sync", "add", "sqlite"},
        {"get 100k by code", "get", "sqlite"},
        {"get 100k missing codes", "miss", "sqlite"},
        {"get 10k, cold cache", "cold", "sqlite"},
        {"scan by VEN:VEND_KEY", "scan1", "sqlite"},
        {"scan by VEN:VNAME_KEY", "scan2", "sqlite"},
        {"scan by VEN:VENADD", "scan3", "sqlite"},
        {"1k single ADD, no sync (WAL)", "add1", "sqlite-wal"},
        {"1k single PUT, no sync (WAL)", "put1", "sqlite-wal"},
        {"1k single DELETE, no sync (WAL)", "del1", "sqlite-wal"},
        {"200 ADD, synced / FULL rollback", "durable-add1", "sqlite"},
        {"200 PUT, synced / FULL rollback", "durable-put1", "sqlite"},
        {"200 DELETE, synced / FULL rollback", "durable-del1", "sqlite"},
        {"200 ADD, synced / FULL WAL", "durable-add1", "sqlite-wal"},
        {"200 PUT, synced / FULL WAL", "durable-put1", "sqlite-wal"},
        {"200 DELETE, synced / FULL WAL", "durable-del1", "sqlite-wal"},
        {"2 stations GET+PUT, no sync (WAL)", "station", "sqlite-wal", 2},
        {"4 stations GET+PUT, no sync (WAL)", "station", "sqlite-wal", 4},
        {"build 3 keys / REINDEX", "build", "sqlite"},
    };
    std::printf("%-36s %15s %15s %7s %9s %9s  %s\n", "work", "ours (spread)", "SQLite (spread)",
                "ratio", "ours MiB", "SQLite MiB", "");
    for (const auto& line : lines) {
      std::vector<Sample> a, b;
      const std::string ourDir = dir + "/ours", liteDir = dir + "/" + line.lite;
      for (int r = 0; r < reps; ++r) {
        auto one = [&](bool ours) {
          if (ours) a.push_back(spawn(me, "ours", line.phase, ourDir, count, line.stations));
          else b.push_back(spawn(me, line.lite, line.phase, liteDir, count, line.stations));
        };
        const bool oursFirst = r % 2 == 0;
        one(oursFirst);
        one(!oursFirst);
        // The single adds are taken back before the next repetition adds them again.
        if (line.phase == "add1" || line.phase == "durable-add1") {
          const std::string del = line.phase == "add1" ? "del1" : "durable-del1";
          if (r + 1 < reps) {
            spawn(me, "ours", del, ourDir, count);
            spawn(me, line.lite, del, liteDir, count);
          }
        }
        if ((line.phase == "del1" || line.phase == "durable-del1") && r + 1 < reps) {
          const std::string add = line.phase == "del1" ? "add1" : "durable-add1";
          spawn(me, "ours", add, ourDir, count);
          spawn(me, line.lite, add, liteDir, count);
        }
      }
      // The WAL database is made from the rollback one's after the batch line.
      if (line.phase == "add") {
        std::filesystem::remove_all(dir + "/sqlite-wal");
        std::filesystem::copy(dir + "/sqlite", dir + "/sqlite-wal");
      }
      const Stats x = stats(a), y = stats(b);
      std::string label = line.label;
      if (auto at = label.find("COUNT"); at != std::string::npos) label.replace(at, 5, std::to_string(count));
      std::printf("%-36s %7.3f (%5.3f) %7.3f (%5.3f) %6.2fx %9.1f %9.1f  %s\n", label.c_str(),
                  x.median, x.spread, y.median, y.spread, y.median / x.median,
                  static_cast<double>(x.peakKiB) / 1024, static_cast<double>(y.peakKiB) / 1024,
                  x.info.c_str());
      std::fflush(stdout);
    }
    std::printf("times in seconds (median of %d); ratio = SQLite / ours; MiB = peak resident "
                "memory of the process (it includes the generated test data)\n", reps);
#else
    std::printf("built without SQLite: nothing to compare\n");
#endif
    std::printf("load average after: %s\n", loadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "records_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
