// One key file filled in one batch, as a long run of adds fills each key of a data file:
// random key values (a name key: 30 bytes, duplicates allowed) added one by one with the
// batch on and the cache at a given budget, timed per slice so that the cost of an add can be
// followed as the file grows past what the batch may hold in memory. Prints, per slice, the
// entries so far, the file's nodes, the time per add, the node reads and the writes.
//
// Usage: keybatch_bench [COUNT] [SLICE] [CACHE_KB] [held|each [BEFORE]]   (default 3,000,000
// entries, slices of 250,000, a cache budget of 5,461 KiB: KEY_CACHE_KB's 16 MiB split over
// three keys). With `held` the batch holds its entries back, sorted in runs of 8 MiB beside
// the file, with 8,192 nodes, as a data file's batch does for such a key; they go in at the
// flush; with `each` (the default) each entry goes into its leaf at once. BEFORE entries are
// put in the file first, as a rebuild writes them (not timed).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "runtime/files/keyfile.h"
#include "runtime/files/runsort.h"

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 3000000;
  const long slice = argc > 2 ? std::atol(argv[2]) : 250000;
  const long cacheKb = argc > 3 ? std::atol(argv[3]) : 16384 / 3;
  const bool held = argc > 4 && std::string(argv[4]) == "held";
  const long before = argc > 5 ? std::atol(argv[5]) : 0;
  if (count <= 0 || slice <= 0 || cacheKb < 0 || before < 0 ||
      (argc > 4 && !held && std::string(argv[4]) != "each")) {
    std::fprintf(stderr, "usage: %s [COUNT] [SLICE] [CACHE_KB] [held|each [BEFORE]]\n", argv[0]);
    return 2;
  }
  const rt::KeySpec shape{0x10 | 0x20, 30, 1};
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("keybatch-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/NAMES.K02";
  if (rt::KeyFile::create(path, shape) != 0) return 1;
  rt::KeyFile kf;
  if (kf.open(path, shape, true) != 0) return 1;
  kf.setCacheNodes(static_cast<std::size_t>(cacheKb) * 1024 / 512);
  kf.setCache(true, 0.0);
  rt::TempFolder runs(dir + "/NAMES.DAT");
  if (held) {
    kf.setBatchRuns(&runs, std::size_t{8} << 20);
    kf.setBatchNodes(8192);
  }
  kf.setBatch(true);

  std::mt19937_64 rng(12345);
  rt::KeyEntry e;
  e.key.resize(shape.length);
  auto randomName = [&] {
    std::uint64_t v = rng();
    for (std::size_t b = 0; b < 10; ++b) {  // ten letters, then blanks, as names are
      e.key[b] = static_cast<std::uint8_t>('A' + v % 26);
      v /= 26;
      if (v == 0) v = rng();
    }
    for (std::size_t b = 10; b < shape.length; ++b) e.key[b] = ' ';
  };
  if (before > 0) {  // the file as a rebuild or an import leaves it: leaves full
    // Names spread evenly over the random ones, made in key order.
    struct Spread final : rt::SortedEntries {
      long n, at = 0;
      std::uint32_t first;
      std::vector<std::uint8_t> key = std::vector<std::uint8_t>(30, ' ');
      Spread(long count, std::uint32_t from) : n(count), first(from) {}
      bool next(std::span<const std::uint8_t>& k, std::uint32_t& record) override {
        if (at == n) return false;
        double v = (static_cast<double>(at) + 0.5) / static_cast<double>(n);
        for (std::size_t b = 0; b < 10; ++b) {  // the letters of a fraction in base 26
          v *= 26;
          const int d = std::min(25, static_cast<int>(v));
          key[b] = static_cast<std::uint8_t>('A' + d);
          v -= d;
        }
        k = key;
        record = first + static_cast<std::uint32_t>(at++);
        return true;
      }
    } spread(before, static_cast<std::uint32_t>(count + 1));
    kf.close();
    if (rt::KeyFile::build(path, shape, static_cast<std::size_t>(before), spread) != 0 ||
        kf.open(path, shape, true) != 0)
      return 1;
    std::printf("%ld entries in the file first\n", before);
  }
  std::printf("%10s %10s %12s %12s %12s\n", "entries", "on disk", "us per add", "node reads",
              "writes");
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto mark = start;
  std::uint64_t reads = 0, writes = rt::keyFileWrites();
  for (long i = 1; i <= count; ++i) {
    randomName();
    e.record = static_cast<std::uint32_t>(i);
    if (int rc = kf.insert(e)) {
      std::fprintf(stderr, "insert %ld: %d\n", i, rc);
      return 1;
    }
    if (i % slice == 0 || i == count) {
      const auto now = Clock::now();
      const double us = std::chrono::duration<double, std::micro>(now - mark).count();
      const long n = i % slice == 0 ? slice : i % slice;
      const std::uint64_t r = kf.nodeReads(), w = rt::keyFileWrites();
      const long size = static_cast<long>(std::filesystem::file_size(path));
      std::printf("%10ld %10ld %12.2f %12llu %12llu\n", i, size / 512, us / static_cast<double>(n),
                  static_cast<unsigned long long>(r - reads),
                  static_cast<unsigned long long>(w - writes));
      std::fflush(stdout);
      reads = r;
      writes = w;
      mark = now;
    }
  }
  const auto flushStart = Clock::now();
  const int rc = kf.flushBatch();
  const auto end = Clock::now();
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("flush %.3f s (code %d); total %.3f s; peak memory %.1f MiB\n",
              std::chrono::duration<double>(end - flushStart).count(), rc,
              std::chrono::duration<double>(end - start).count(),
              static_cast<double>(ru.ru_maxrss) / 1024.0);
  kf.close();
  std::filesystem::remove_all(dir);
  return rc == 0 ? 0 : 1;
}
