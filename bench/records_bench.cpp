// Record services against SQLite on the same work, in one process and one run:
//   add     N vendor records with their three keys (one batch: STREAM/FLUSH; one transaction)
//   get     100,000 reads by vendor code (random existing codes)
//   scan    a full ordered read by each key (VEN:VEND_KEY, VEN:VNAME_KEY, VEN:VENADD)
//   build   all three key files rebuilt (REINDEX in SQLite)
// Each line prints both times and SQLite's time divided by ours (above 1: ours is faster).
//
// Usage: records_bench [COUNT]   (default 1000000 records)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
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

struct Times {
  double add = 0, get = 0, scan[3] = {0, 0, 0}, build = 0;
};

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

Times runOurs(const std::string& dir, const std::vector<Vendor>& data,
              const std::vector<std::size_t>& probes) {
  Times t;
  rt::RecordFile f(vend::files::vendors());
  f.setName(dir + "/VENDORS.DAT");
  f.create();
  needNoError("CREATE");
  t.add = seconds([&] {
    f.stream();
    for (const auto& v : data) {
      fill(f, v);
      f.add();
      needNoError("ADD " + v.code);
    }
    f.flush();
    needNoError("FLUSH");
  });
  t.get = seconds([&] {
    for (std::size_t i : probes) {
      f.clear();
      f.setText(vend::ven::CODE, data[i].code);
      f.key(1).get();
      needNoError("GET " + data[i].code);
    }
  });
  for (int k = 1; k <= 3; ++k) {
    std::size_t seen = 0;
    t.scan[k - 1] = seconds([&] {
      f.key(k).set();
      for (;;) {
        f.next();
        if (rt::errorCode() != 0) break;
        ++seen;
      }
    });
    need(seen == data.size(), "scan of key " + std::to_string(k) + " read " +
                                  std::to_string(seen) + " records");
  }
  t.build = seconds([&] {
    f.build();
    needNoError("BUILD");
  });
  f.close();
  return t;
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

Times runSqlite(const std::string& dir, const std::vector<Vendor>& data,
                const std::vector<std::size_t>& probes) {
  Times t;
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/vendors.db").c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("sqlite3_open failed");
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
  t.add = seconds([&] {
    exec(db, "BEGIN");
    sqlite3_stmt* st = prepare(db,
                               "INSERT INTO vendors VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
                               " ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
                               " ?22, ?23, ?24)");
    auto text = [&](int i, const std::string& s) {
      sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    };
    for (const auto& v : data) {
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
    exec(db, "COMMIT");
  });
  t.get = seconds([&] {
    sqlite3_stmt* st = prepare(db, "SELECT * FROM vendors WHERE code = ?1");
    for (std::size_t i : probes) {
      const std::string& code = data[i].code;
      sqlite3_bind_text(st, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
      need(sqlite3_step(st) == SQLITE_ROW, "SELECT " + code);
      readRow(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  });
  const char* scans[3] = {"SELECT * FROM vendors INDEXED BY vend_key ORDER BY code",
                          "SELECT * FROM vendors INDEXED BY vname_key ORDER BY name",
                          "SELECT * FROM vendors INDEXED BY venadd ORDER BY name, address"};
  for (int k = 0; k < 3; ++k) {
    std::size_t seen = 0;
    t.scan[k] = seconds([&] {
      sqlite3_stmt* st = prepare(db, scans[k]);
      while (sqlite3_step(st) == SQLITE_ROW) {
        readRow(st);
        ++seen;
      }
      sqlite3_finalize(st);
    });
    need(seen == data.size(), std::string("scan read too few rows: ") + scans[k]);
  }
  t.build = seconds([&] { exec(db, "REINDEX vendors"); });
  sqlite3_close(db);
  return t;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 1000000;
  if (argc > 1) {
    char* end = nullptr;
    count = std::strtoul(argv[1], &end, 10);
    if (!end || *end || count == 0) {
      std::fprintf(stderr, "usage: %s [COUNT]\n", argv[0]);
      return 2;
    }
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "records_bench.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  rt::setDriveRoot("/");
  int rc = 0;
  try {
    std::printf("generating %zu vendors\n", count);
    const auto data = makeVendors(count);
    std::mt19937_64 rng(4711);
    std::vector<std::size_t> probes(100000);
    for (auto& p : probes) p = rng() % count;

    const Times ours = runOurs(dir, data, probes);
#ifdef VEND_HAVE_SQLITE
    const Times lite = runSqlite(dir, data, probes);
#endif
    std::printf("%-34s %10s %10s %8s\n", "work", "records", "SQLite", "ratio");
    auto line = [&](const std::string& what, double a, [[maybe_unused]] double b) {
#ifdef VEND_HAVE_SQLITE
      std::printf("%-34s %9.3fs %9.3fs %7.2fx\n", what.c_str(), a, b, b / a);
#else
      std::printf("%-34s %9.3fs %10s %8s\n", what.c_str(), a, "-", "-");
#endif
    };
#ifndef VEND_HAVE_SQLITE
    const Times lite;
#endif
    line("add " + std::to_string(count) + " with 3 keys", ours.add, lite.add);
    line("get 100000 by VEN:VEND_KEY", ours.get, lite.get);
    line("scan by VEN:VEND_KEY", ours.scan[0], lite.scan[0]);
    line("scan by VEN:VNAME_KEY", ours.scan[1], lite.scan[1]);
    line("scan by VEN:VENADD", ours.scan[2], lite.scan[2]);
    line("build 3 keys (REINDEX)", ours.build, lite.build);
    std::printf("ratio = SQLite time / record services time (above 1: record services faster)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "records_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
