// Record services against SQLite, measured as the stations run: every measurement in a
// process of its own (this program run again with --run), the two engines alternating,
// REPS repetitions, the median and the spread (max - min) of each, the load average before
// and after, and one table of ratios (SQLite's median time / ours; above 1: ours is faster).
//
// Classes are paired: ours shared (SHARE, SHARE_MODE M, the program's mode) against SQLite's
// normal locking; ours alone (OPEN, SHARE_MODE S) against locking_mode=EXCLUSIVE; ours with
// SYNC=0 against synchronous=OFF, ours with SYNC=1 against synchronous=FULL (rollback
// journal and WAL). Both keep the same cache budget (16 MiB), and both decode every field
// of each record read. No process holds the test data: each vendor is made from its number
// when it is needed, on both sides, so the memory column is the engine's own.
//
//   add        COUNT vendors with their 3 keys in one batch (STREAM/FLUSH; one transaction);
//              then the levels of each key's tree on both sides
//   get        100,000 reads by vendor code (with our node reads per GET); miss: codes that
//              are not there; cold: 10,000 reads after the files were dropped from the page
//              cache (posix_fadvise)
//   scan       a full ordered read by each key
//   add1/put1/del1   1,000 single changes into the COUNT-vendor file, each its own change
//   durable    the same, 200 of each, synced (SYNC=1 / synchronous=FULL)
//   fresh      200 synced ADDs into new slots (SQLite: WAL, synchronous=FULL), each run on
//              a fresh copy of the files the batch made (copied and synced before the
//              clock starts), so every run adds past the last slot of the same file
//   station    2 and 4 processes at once, each 2,000 operations (80% GET, 20% PUT)
//   build      all three key files rebuilt (REINDEX)
// and, as a reference for the GET lines, the same lookups in a hash table in memory, and the
// floor a shared GET cannot go under: those lookups with the lock, the header's and the
// slot's reads and the release on our file (alone: the slot's read).
//
// Usage: records_bench [COUNT] [REPS] [LINE...]   (default 1000000 vendors, 5 repetitions,
// every line). LINE names the lines to run by phase (get, miss, cold, scan1, scan2, scan3,
// add1, put1, del1, durable-add1, durable-put1, durable-del1, fresh-add1, station, build),
// "-alone"
// appended for the pairing of ours alone (get-alone, scan1-alone, add1-alone ...); the batch
// add always runs first, since it makes the files. A run of 3,000,000 vendors:
// `records_bench 3000000 1`, about 7 minutes on the development machine under load (as long
// as `records_bench 1000000 3`), with a few GB of files in the temporary directory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/files.h"
#include "runtime/base/dospath.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/filelock.h"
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

// A number from a number (splitmix64): the same input always gives the same output.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// A stream of numbers drawn from one seed.
struct Draw {
  std::uint64_t state;
  explicit Draw(std::uint64_t seed) : state(mix(seed)) {}
  std::uint64_t operator()() { return mix(state += 0x2545F4914F6CDD1DULL); }
};

// Deterministic data, made from the vendor's number whenever it is needed, so that no
// process holds the test data and the memory figures are the engines' own. Codes are 8
// capitals and digits, all different (a bijection of the number); names come from a pool a
// third the size of the data, so many repeat.
void codeAt(std::size_t i, std::string& out) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const unsigned long long space = 2821109907456ULL;  // 36^8
  unsigned long long x = (static_cast<unsigned long long>(i) * 1000003ULL + 7777777ULL) % space;
  out.resize(8);
  for (int k = 7; k >= 0; --k) {
    out[static_cast<std::size_t>(k)] = alphabet[x % 36];
    x /= 36;
  }
}

std::string& append(std::string& to, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return to.append(digits, end);
}

template <std::size_t N>
const char* pick(const char* const (&list)[N], std::uint64_t r) {
  return list[r % N];
}

void makeVendor(std::size_t i, std::size_t n, Vendor& v) {
  static const char* const kFirst[] = {
      "Acme",     "Allied",  "American",  "Atlas",   "Bay",         "Blue Ridge", "Capitol",
      "Cascade",  "Central", "Coastal",   "Delta",   "Eagle",       "Empire",     "First",
      "Frontier", "Gateway", "Golden",    "Granite", "Great Lakes", "Harbor",     "Heartland",
      "Keystone", "Liberty", "Lone Star", "Midwest", "National",    "North Star", "Pacific",
      "Pioneer",  "Prairie", "Summit",    "United",  "Valley",      "Western"};
  static const char* const kSecond[] = {"Office",   "Paper",      "Hardware",  "Printing",
                                        "Electric", "Janitorial", "Furniture", "Computer",
                                        "Freight",  "Supply",     "Business",  "Packaging",
                                        "Toner",    "Safety",     "Uniform"};
  static const char* const kThird[] = {"Co.",          "Inc.",     "Corp.",    "Supply",
                                       "Distributors", "Products", "Services", "Wholesale",
                                       "Systems",      "Company"};
  static const char* const kStreet[] = {"Main Street",     "Elm Street",     "Oak Avenue",
                                        "Industrial Pkwy", "Commerce Drive", "Lake Street",
                                        "Market Street",   "Pine Road"};
  static const char* const kCity[] = {"Chicago", "Denver", "Dallas", "Boston", "Memphis",
                                      "Tacoma",  "Fresno", "Omaha",  "Tulsa",  "Reno"};
  static const char* const kState[] = {"IL", "CO", "TX", "MA", "TN", "WA", "CA", "NE", "OK", "NV"};
  Draw rng(i);
  codeAt(i, v.code);
  const std::uint64_t name = rng() % (n / 3 + 1);
  Draw pool(name ^ 0x5EED0000ULL);
  const std::uint64_t first = pool(), second = pool(), third = pool();
  v.name.assign(pick(kFirst, first)).append(" ").append(pick(kSecond, second)).append(" ");
  append(v.name.append(pick(kThird, third)).append(" "), name % 997);
  if (v.name.size() > 35) v.name.resize(35);
  const std::uint64_t number = rng();
  v.address.clear();
  append(v.address, 100 + number % 9900).append(" ").append(pick(kStreet, rng()));
  const std::size_t c = rng() % std::size(kCity);
  v.city = kCity[c];
  v.state = kState[c];
  v.zip = 100000000LL + static_cast<long long>(rng() % 899999999ULL);
  append(v.contact1.assign("Contact "), rng() % 5000);
  if (rng() % 2) append(v.contact2.assign("Assistant "), rng() % 5000);
  else v.contact2.clear();
  v.phone1 = 2125550100LL + static_cast<long long>(rng() % 7000000000ULL);
  v.phone2 = (rng() % 2) ? 3125550100LL + static_cast<long long>(rng() % 100) : 0;
  v.fax = 2025550100LL + static_cast<long long>(rng() % 100);
  append(v.location.assign("Warehouse "), rng() % 9);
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
      sum += static_cast<std::size_t>(
          f.number(rt::FieldRef{field.name.c_str(), field.type, field.offset, field.length,
                                field.digits, field.places, field.date, false}));
  }
  return sum;
}

// The same for a vendor held in memory (the reference lookup).
std::size_t decode(const Vendor& v) {
  return v.code.size() + v.name.size() + v.address.size() + v.city.size() + v.state.size() +
         v.contact1.size() + v.contact2.size() + v.location.size() + v.typecont.size() +
         v.typemus.size() + v.terms.size() + v.taxemp.size() + v.taxcode.size() +
         static_cast<std::size_t>(v.zip + v.phone1 + v.phone2 + v.phone3 + v.fax + v.count +
                                  v.startdate + v.birthdate + v.date) +
         static_cast<std::size_t>(v.limit + v.due);
}

// The levels of each key's tree, from the key files' headers ("VEND_KEY 3, ...").
std::string ourHeights(const rt::FileDecl& decl, const std::string& dataPath) {
  std::string out;
  for (std::size_t k = 0; k < decl.keys.size(); ++k) {
    const std::string path =
        rt::withExtension(dataPath, rt::datafile::keyExtension(static_cast<int>(k + 1)));
    std::uint8_t head[35] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool read =
        fd >= 0 && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    if (fd >= 0) ::close(fd);
    std::string name = decl.keys[k].name;
    if (auto colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
    if (!out.empty()) out += ", ";
    out += name + " " + (read ? std::to_string(head[33] | head[34] << 8) : std::string("?"));
  }
  return out;
}

struct Result {
  double seconds = 0;
  std::string info;
};

// engine: "ours" (SHARE, the program's SHARE_MODE M) or "ours-alone" (OPEN, SHARE_MODE S).
Result runOurs(const std::string& engine, const std::string& phase, const std::string& dir,
               std::size_t count, int station) {
  rt::setKeyCacheBudget(kCacheBytes);
  rt::io::setDurable(phase.rfind("durable", 0) == 0 || phase.rfind("fresh", 0) == 0);
  rt::RecordFile f(vend::files::vendors());
  f.setName(dir + "/VENDORS.DAT");
  Result r;
  Vendor v;
  std::string code;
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
      for (std::size_t i = 0; i < count; ++i) {
        makeVendor(i, count, v);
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
  if (phase == "heights") {
    r.info = ourHeights(f.decl(), dir + "/VENDORS.DAT");
    return r;
  }
  if (phase == "cold") dropFromCache(dir);
  if (engine == "ours-alone") {
    f.open();
    needNoError("OPEN");
  } else {
    f.share();
    needNoError("SHARE");
  }
  std::mt19937_64 rng(4711 + static_cast<unsigned>(station));
  std::size_t sum = 0;
  if (phase == "get" || phase == "miss" || phase == "cold") {
    const int n = phase == "cold" ? kColdGets : kGets;
    const std::uint64_t before = f.nodeReads();
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        const std::size_t at = rng() % count;
        f.clear();
        if (phase == "miss") {
          f.setText(vend::ven::CODE, missCode(at));
        } else {
          codeAt(at, code);
          f.setText(vend::ven::CODE, code);
        }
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
  } else if (phase == "add1" || phase == "durable-add1" || phase == "fresh-add1") {
    const int n = phase == "add1" ? kSingles : kDurables;
    if (phase == "fresh-add1")
      need(f.records() == static_cast<std::int32_t>(count),
           "the fresh copy is not the batch's file");
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        makeVendor(static_cast<std::size_t>(i) % count, count, v);
        fill(f, v);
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
        codeAt(rng() % count, code);
        f.setText(vend::ven::CODE, code);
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
        codeAt(rng() % count, code);
        f.setText(vend::ven::CODE, code);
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

// The reference for a GET: the same 100,000 codes looked up in a hash table of every vendor
// held in memory, every field read. Making the table is not timed. phase "floor" adds to
// each lookup what a shared read of our file cannot do without, as the stations' locking
// has it: the shared change lock, a read of the header, a read of the journal's head (which
// tells of a station that died in a change), a read of the vendor's slot and the release,
// real system calls on our own file of the same vendors; "floor-alone" what a read
// of a file open for one station alone cannot do without: the slot's read.
Result runMemory(const std::string& phase, const std::string& dir, std::size_t count) {
  struct Entry {
    Vendor vendor;
    std::uint32_t record = 0;
  };
  std::unordered_map<std::string, Entry> all;
  all.reserve(count);
  Vendor v;
  for (std::size_t i = 0; i < count; ++i) {
    makeVendor(i, count, v);
    all.emplace(v.code, Entry{v, static_cast<std::uint32_t>(i + 1)});  // the batch adds in order
  }
  const bool shared = phase == "floor", slots = shared || phase == "floor-alone";
  int fd = -1, journal = -1;
  std::uint8_t journalHead[16 + 16 + 85];
  rt::datafile::Header header;
  std::vector<std::uint8_t> slot;
  if (slots) {
    fd = ::open((dir + "/VENDORS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    need(fd >= 0 && ::pread(fd, header.bytes.data(), header.bytes.size(), 0) ==
                        static_cast<ssize_t>(header.bytes.size()),
         "VENDORS.DAT cannot be read");
    need(header.slots() >= count, "VENDORS.DAT holds fewer vendors");
    slot.resize(header.slotSize());
    for (std::size_t i : {std::size_t{0}, count - 1}) {  // vendor i is record i + 1
      makeVendor(i, count, v);
      const off_t at =
          static_cast<off_t>(header.firstSlot()) + static_cast<off_t>(i) * header.slotSize();
      need(::pread(fd, slot.data(), slot.size(), at) == static_cast<ssize_t>(slot.size()) &&
               std::memcmp(slot.data() + rt::datafile::kSlotPrefix + vend::ven::CODE.offset,
                           v.code.data(), v.code.size()) == 0,
           "VENDORS.DAT does not hold the vendors in order");
    }
    need(!shared || rt::filelock::tryLock(fd, rt::filelock::kOpenByte, rt::filelock::Mode::Shared),
         "the open lock");
    if (shared) {
      journal = ::open((dir + "/VENDORS.JNL").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      need(journal >= 0, "VENDORS.JNL cannot be opened");
    }
  }
  std::mt19937_64 rng(4711);
  std::string code;
  std::size_t sum = 0;
  Result r;
  r.seconds = seconds([&] {
    for (int i = 0; i < kGets; ++i) {
      codeAt(rng() % count, code);
      auto it = all.find(code);
      need(it != all.end(), "an in-memory code is missing");
      if (slots) {
        if (shared) {
          need(rt::filelock::tryLock(fd, rt::filelock::kChangeByte, rt::filelock::Mode::Shared),
               "the change lock");
          need(::pread(fd, header.bytes.data(), header.bytes.size(), 0) ==
                   static_cast<ssize_t>(header.bytes.size()),
               "the header's read");
          need(::pread(journal, journalHead, sizeof journalHead, 0) >= 0, "the journal's read");
        }
        const off_t at = static_cast<off_t>(header.firstSlot()) +
                         static_cast<off_t>(it->second.record - 1) * header.slotSize();
        need(::pread(fd, slot.data(), slot.size(), at) == static_cast<ssize_t>(slot.size()),
             "the slot's read");
        if (shared) rt::filelock::unlock(fd, rt::filelock::kChangeByte);
        sum += slot[0];
      }
      sum += decode(it->second.vendor);
    }
  });
  if (fd >= 0) ::close(fd);
  if (journal >= 0) ::close(journal);
  if (sum == 42) std::fputc(' ', stderr);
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
    else sum += static_cast<std::size_t>(sqlite3_column_int64(st, c));
  }
  return sum;
}

// The levels of each index's b-tree, from the dbstat table when the library has it.
std::string sqliteHeights(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  const char* sql =
      "SELECT name, max(length(path) - length(replace(path, '/', ''))) FROM dbstat"
      " WHERE name IN ('vend_key', 'vname_key', 'venadd') GROUP BY name"
      " ORDER BY CASE name WHEN 'vend_key' THEN 1 WHEN 'vname_key' THEN 2 ELSE 3 END";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return "? (no dbstat)";
  std::string out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (!out.empty()) out += ", ";
    out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    out += " " + std::to_string(sqlite3_column_int(st, 1));
  }
  sqlite3_finalize(st);
  return out;
}

// engine: "sqlite" (rollback journal) or "sqlite-wal", normal locking; with "-x" appended,
// locking_mode=EXCLUSIVE (the connection keeps its lock from the first read or write on).
Result runSqlite(const std::string& engine, const std::string& phase, const std::string& dir,
                 std::size_t count, int station) {
  const bool wal = engine.rfind("sqlite-wal", 0) == 0;
  const bool exclusive = engine.size() > 2 && engine.compare(engine.size() - 2, 2, "-x") == 0;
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
  if (exclusive) exec(db, "PRAGMA locking_mode = EXCLUSIVE");
  exec(db, wal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = DELETE");
  const bool durable = phase.rfind("durable", 0) == 0 || phase.rfind("fresh", 0) == 0;
  exec(db, durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
  if (phase == "heights") {
    r.info = sqliteHeights(db);
    sqlite3_close(db);
    return r;
  }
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
  }
  sqlite3_stmt* ins = nullptr;
  if (phase == "add" || phase == "add1" || phase == "durable-add1" || phase == "fresh-add1")
    ins = prepare(db,
                  "INSERT INTO vendors VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
                  " ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
                  " ?22, ?23, ?24)");
  auto insert = [&](const Vendor& v) {
    auto text = [&](int i, const std::string& s) {
      sqlite3_bind_text(ins, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    };
    text(1, v.code);
    text(2, v.name);
    text(3, v.address);
    text(4, v.city);
    text(5, v.state);
    sqlite3_bind_int64(ins, 6, v.zip);
    text(7, v.contact1);
    text(8, v.contact2);
    sqlite3_bind_int64(ins, 9, v.phone1);
    sqlite3_bind_int64(ins, 10, v.phone2);
    sqlite3_bind_int64(ins, 11, v.phone3);
    sqlite3_bind_int64(ins, 12, v.fax);
    text(13, v.location);
    text(14, v.typecont);
    text(15, v.typemus);
    sqlite3_bind_int(ins, 16, v.startdate);
    sqlite3_bind_int(ins, 17, v.birthdate);
    text(18, v.terms);
    sqlite3_bind_double(ins, 19, v.limit);
    sqlite3_bind_double(ins, 20, v.due);
    sqlite3_bind_int(ins, 21, v.date);
    text(22, v.taxemp);
    text(23, v.taxcode);
    sqlite3_bind_int64(ins, 24, v.count);
    if (sqlite3_step(ins) != SQLITE_DONE)
      throw std::runtime_error(std::string("INSERT: ") + sqlite3_errmsg(db));
    sqlite3_reset(ins);
  };
  std::mt19937_64 rng(4711 + static_cast<unsigned>(station));
  std::size_t sum = 0;
  Vendor v;
  std::string code;
  auto byCode = [&](sqlite3_stmt* st, const std::string& key) {
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) sum += readRow(st);
    sqlite3_reset(st);
    return rc == SQLITE_ROW;
  };
  if (phase == "add") {
    r.seconds = seconds([&] {
      exec(db, "BEGIN");
      for (std::size_t i = 0; i < count; ++i) {
        makeVendor(i, count, v);
        insert(v);
      }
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
        if (phase == "miss") code = missCode(at);
        else codeAt(at, code);
        const bool found = byCode(st, code);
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
  } else if (phase == "add1" || phase == "durable-add1" || phase == "fresh-add1") {
    const int n = phase == "add1" ? kSingles : kDurables;
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        makeVendor(static_cast<std::size_t>(i) % count, count, v);
        v.code = newCode(static_cast<std::size_t>(i));
        insert(v);
      }
    });
  } else if (phase == "put1" || phase == "durable-put1" || phase == "station") {
    const bool mixed = phase == "station";
    const int n = mixed ? kStationOps : phase == "put1" ? kSingles : kDurables;
    sqlite3_stmt* get = prepare(db, "SELECT * FROM vendors WHERE code = ?1");
    sqlite3_stmt* put = prepare(db, "UPDATE vendors SET contact1 = ?2 WHERE code = ?1");
    r.seconds = seconds([&] {
      for (int i = 0; i < n; ++i) {
        codeAt(rng() % count, code);
        need(byCode(get, code), "GET for UPDATE");
        if (mixed && i % 5 != 0) continue;
        const std::string value = changedValue(i);
        sqlite3_bind_text(put, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
        sqlite3_bind_text(put, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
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
        code = newCode(static_cast<std::size_t>(i));
        sqlite3_bind_text(del, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
        need(sqlite3_step(del) == SQLITE_DONE, "DELETE");
        need(sqlite3_changes(db) == 1, "DELETE found no row");
        sqlite3_reset(del);
      }
    });
    sqlite3_finalize(del);
  } else {
    throw std::runtime_error("no phase " + phase);
  }
  if (ins) sqlite3_finalize(ins);
  if (sum == 42) std::fputc(' ', stderr);
  sqlite3_close(db);
  return r;
}
#endif

long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The child: one measurement, printed as "seconds growth-KiB info", where the growth is the
// peak resident memory less what the process had before the phase began.
int runChild(const std::string& engine, const std::string& phase, const std::string& dir,
             std::size_t count, int station) {
  const long before = residentKiB();
  Result r;
  if (engine == "memory") r = runMemory(phase, dir, count);
  else if (engine.rfind("ours", 0) == 0) r = runOurs(engine, phase, dir, count, station);
#ifdef VEND_HAVE_SQLITE
  else r = runSqlite(engine, phase, dir, count, station);
#endif
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%.6f %ld %s\n", r.seconds, std::max(0L, ru.ru_maxrss - before), r.info.c_str());
  return 0;
}

struct Sample {
  double seconds = 0;
  long growthKiB = 0;
  std::string info;
};

// Runs `stations` children at once: the slowest one's own time (what each does before it
// starts is not counted; they run at the same time) and the largest growth.
Sample spawn(const std::string& self, const std::string& engine, const std::string& phase,
             const std::string& dir, std::size_t count, int stations = 1) {
  std::vector<std::pair<pid_t, int>> kids;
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
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<std::size_t>(n));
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
    out.growthKiB = std::max(out.growthKiB, kib);
    out.info = info;
  }
  return out;
}

struct Stats {
  double median = 0, spread = 0;
  long growthKiB = 0;
  std::string info;
};
Stats stats(std::vector<Sample> v) {
  Stats s;
  std::sort(v.begin(), v.end(),
            [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  s.median = v[v.size() / 2].seconds;
  s.spread = v.back().seconds - v.front().seconds;
  for (const auto& x : v) s.growthKiB = std::max(s.growthKiB, x.growthKiB);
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

// A line of the table: our engine in one mode against one SQLite setting.
struct Line {
  std::string label, phase, ours, lite;
  int stations = 1;
  // The name a line is chosen by on the command line: the phase, "-alone" for ours alone.
  std::string name() const { return phase + (ours == "ours-alone" ? "-alone" : ""); }
};

// Copies the files of `from` into `to` (made afresh) and puts them on the disk, so that the
// first sync of a measurement does not pay for the copy.
void freshCopy(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to);
  for (const auto& e : std::filesystem::directory_iterator(to)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + e.path().string());
    ::fsync(fd);
    ::close(fd);
  }
  const int dfd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Where an engine keeps its files: ours in both modes share one file, and each SQLite
// journal mode one database in both locking modes.
std::string dirOf(const std::string& root, const std::string& engine) {
  if (engine.rfind("ours", 0) == 0) return root + "/ours";
  return root + (engine.rfind("sqlite-wal", 0) == 0 ? "/sqlite-wal" : "/sqlite");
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
  std::set<std::string> chosen;
  for (int i = 3; i < argc; ++i) chosen.insert(argv[i]);
  if (count < 2000 || reps < 1) {
    std::fprintf(stderr, "usage: %s [COUNT (2000 or more)] [REPS] [LINE...]\n", argv[0]);
    return 2;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "records_bench.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  char exe[4096];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string me = len > 0 ? std::string(exe, static_cast<std::size_t>(len)) : argv[0];
  int rc = 0;
  const auto began = std::chrono::steady_clock::now();
  try {
    std::printf("%zu vendors, %d repetitions; load average %s\n", count, reps,
                loadAverage().c_str());
#ifdef VEND_HAVE_SQLITE
    const std::vector<Line> lines = {
        {"add COUNT, batch, no sync", "add", "ours", "sqlite"},
        {"get 100k by code", "get", "ours", "sqlite"},
        {"get 100k by code, alone / EXCLUSIVE", "get", "ours-alone", "sqlite-x"},
        {"get 100k missing codes", "miss", "ours", "sqlite"},
        {"get 100k missing, alone / EXCLUSIVE", "miss", "ours-alone", "sqlite-x"},
        {"get 10k, cold cache", "cold", "ours", "sqlite"},
        {"scan by VEN:VEND_KEY", "scan1", "ours", "sqlite"},
        {"scan by VEN:VEND_KEY, alone / EXCL.", "scan1", "ours-alone", "sqlite-x"},
        {"scan by VEN:VNAME_KEY", "scan2", "ours", "sqlite"},
        {"scan by VEN:VNAME_KEY, alone / EXCL.", "scan2", "ours-alone", "sqlite-x"},
        {"scan by VEN:VENADD", "scan3", "ours", "sqlite"},
        {"scan by VEN:VENADD, alone / EXCL.", "scan3", "ours-alone", "sqlite-x"},
        {"1k single ADD, no sync (WAL)", "add1", "ours", "sqlite-wal"},
        {"1k single ADD, alone / EXCL. WAL", "add1", "ours-alone", "sqlite-wal-x"},
        {"1k single PUT, no sync (WAL)", "put1", "ours", "sqlite-wal"},
        {"1k single PUT, alone / EXCL. WAL", "put1", "ours-alone", "sqlite-wal-x"},
        {"1k single DELETE, no sync (WAL)", "del1", "ours", "sqlite-wal"},
        {"1k single DELETE, alone / EXCL. WAL", "del1", "ours-alone", "sqlite-wal-x"},
        {"200 ADD, synced / FULL rollback", "durable-add1", "ours", "sqlite"},
        {"200 PUT, synced / FULL rollback", "durable-put1", "ours", "sqlite"},
        {"200 DELETE, synced / FULL rollback", "durable-del1", "ours", "sqlite"},
        {"200 ADD, synced / FULL WAL", "durable-add1", "ours", "sqlite-wal"},
        {"200 PUT, synced / FULL WAL", "durable-put1", "ours", "sqlite-wal"},
        {"200 DELETE, synced / FULL WAL", "durable-del1", "ours", "sqlite-wal"},
        {"200 ADD new slots, fresh / FULL WAL", "fresh-add1", "ours", "sqlite-wal"},
        {"2 stations GET+PUT, no sync (WAL)", "station", "ours", "sqlite-wal", 2},
        {"4 stations GET+PUT, no sync (WAL)", "station", "ours", "sqlite-wal", 4},
        {"build 3 keys / REINDEX", "build", "ours", "sqlite"},
    };
    // The single adds each directory holds now (0, kSingles or kDurables): the single
    // ADD lines need them gone, the DELETE lines present; settling them is not measured.
    std::map<std::string, int> singles;
    auto settle = [&](const std::string& engine, int want) {
      const std::string at = dirOf(dir, engine);
      int& have = singles[at];
      if (have == want) return;
      if (have) spawn(me, engine, have == kSingles ? "del1" : "durable-del1", at, count);
      have = 0;
      if (want) spawn(me, engine, want == kSingles ? "add1" : "durable-add1", at, count);
      have = want;
    };
    std::printf("%-40s %15s %15s %7s %9s %9s  %s\n", "work", "ours (spread)", "SQLite (spread)",
                "ratio", "ours MiB", "SQLite MiB", "");
    std::map<std::string, double> getMedians;
    for (const auto& line : lines) {
      if (line.phase != "add" && !chosen.empty() && !chosen.count(line.name())) continue;
      const bool adds = line.phase == "add1" || line.phase == "durable-add1";
      const bool fresh = line.phase == "fresh-add1";
      const bool deletes = line.phase == "del1" || line.phase == "durable-del1";
      const int size = line.phase.rfind("durable", 0) == 0 ? kDurables : kSingles;
      std::vector<Sample> a, b;
      for (int r = 0; r < reps; ++r) {
        auto one = [&](bool ours) {
          const std::string& engine = ours ? line.ours : line.lite;
          if (adds) settle(engine, 0);
          if (deletes) settle(engine, size);
          std::string at = dirOf(dir, engine);
          if (fresh) {
            freshCopy(at + "-batch", dir + "/fresh");
            at = dir + "/fresh";
          }
          (ours ? a : b).push_back(spawn(me, engine, line.phase, at, count, line.stations));
          if (adds || deletes) singles[dirOf(dir, engine)] = adds ? size : 0;
        };
        const bool oursFirst = r % 2 == 0;
        one(oursFirst);
        one(!oursFirst);
      }
      // The WAL database is made from the rollback one's after the batch line. The fresh
      // line copies the files as the batch left them (the WAL one once in WAL mode).
      if (line.phase == "add") {
        std::filesystem::remove_all(dir + "/sqlite-wal");
        std::filesystem::copy(dir + "/sqlite", dir + "/sqlite-wal");
        if (chosen.empty() || chosen.count("fresh-add1")) {
          spawn(me, "sqlite-wal", "heights", dir + "/sqlite-wal", count);
          for (const char* engine : {"ours", "sqlite-wal"})
            std::filesystem::copy(dirOf(dir, engine), dirOf(dir, engine) + "-batch");
        }
      }
      const Stats x = stats(a), y = stats(b);
      if (line.phase == "get") getMedians[line.ours] = x.median;
      std::string label = line.label;
      if (auto at = label.find("COUNT"); at != std::string::npos)
        label.replace(at, 5, std::to_string(count));
      std::printf("%-40s %7.3f (%5.3f) %7.3f (%5.3f) %6.2fx %9.1f %9.1f  %s\n", label.c_str(),
                  x.median, x.spread, y.median, y.spread, y.median / x.median,
                  static_cast<double>(x.growthKiB) / 1024, static_cast<double>(y.growthKiB) / 1024,
                  x.info.c_str());
      if (line.phase == "add") {
        std::printf("  tree levels: ours %s; SQLite %s\n",
                    spawn(me, "ours", "heights", dirOf(dir, "ours"), count).info.c_str(),
                    spawn(me, "sqlite", "heights", dirOf(dir, "sqlite"), count).info.c_str());
      }
      std::fflush(stdout);
    }
    std::printf(
        "times in seconds (median of %d); ratio = SQLite / ours; MiB = the phase's own "
        "peak memory (peak resident memory less what the process had before the phase; "
        "no test data is held: each vendor is made from its number)\n",
        reps);
    if (!getMedians.empty()) {
      // The reference and the floors, each REPS times, alternating.
      const char* const kinds[] = {"get", "floor", "floor-alone"};
      std::vector<Sample> m[3];
      for (int r = 0; r < reps; ++r)
        for (int k = 0; k < 3; ++k)
          m[k].push_back(spawn(me, "memory", kinds[k], dirOf(dir, "ours"), count));
      const Stats s = stats(m[0]), floor = stats(m[1]), alone = stats(m[2]);
      std::printf(
          "reference: the same 100k codes looked up in a hash table in memory, every "
          "field read: %.3f s (spread %.3f)",
          s.median, s.spread);
      for (const auto& [engine, median] : getMedians)
        std::printf("; %s GET %.1fx of it", engine == "ours" ? "shared" : "alone",
                    median / s.median);
      std::printf("\n");
      std::printf(
          "floor: the same lookups, each with the shared change lock, a read of the journal's "
          "head, of the "
          "header and of the slot and the release on our file: %.3f s (spread %.3f)",
          floor.median, floor.spread);
      if (getMedians.count("ours"))
        std::printf("; shared GET %.2fx of it", getMedians["ours"] / floor.median);
      std::printf("\n");
      std::printf(
          "floor alone: the same lookups, each with a read of the slot: %.3f s (spread "
          "%.3f)",
          alone.median, alone.spread);
      if (getMedians.count("ours-alone"))
        std::printf("; alone GET %.2fx of it", getMedians["ours-alone"] / alone.median);
      std::printf("\n");
    }
#else
    std::printf("built without SQLite: nothing to compare\n");
#endif
    std::printf("load average after: %s; %.0f s in all\n", loadAverage().c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "records_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
