// The vendor table on a large file: the time per key for opening the table, typing a
// locator (one character at a time, each searched, and as one burst), scrolling by one
// record down and up, paging down and up, and jumping to the last and first page. The
// table runs on the headless screen, so the times are the table's and the record
// services' own, without a terminal. Each line also gives the record slots read per key.
//
// Usage: browse_bench [COUNT]   (default 1000000 vendors)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "data/files.h"
#include "doubles/headless.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/records.h"
#include "runtime/screen/ui.h"
#include "vendor_file.h"
#include "vendors/vendor_table.h"

namespace {

using benchfile::codeOf;

void writeVendors(long count) { benchfile::writeVendors(count, benchfile::fillInChicago); }

std::string repeat(const std::string& item, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += item + " ";
  return s;
}

struct Run {
  double ms = 0;
  std::uint64_t slots = 0;
};

rt::HeadlessBackend backend;

// One run of the table on the keys (which must end it).
Run table(const std::string& keys) {
  backend.add(keys);
  const std::uint64_t before = vend::VENDORS.slotReads();
  const auto t0 = std::chrono::steady_clock::now();
  vend::VENDOR();
  const auto t1 = std::chrono::steady_clock::now();
  if (backend.stepsLeft() != 0) throw std::runtime_error("the table left before its keys ran out");
  return Run{std::chrono::duration<double, std::milli>(t1 - t0).count(),
             vend::VENDORS.slotReads() - before};
}

// The cost of `keys` typed `times` times after `lead`, per key: the run less a run of the
// lead alone, divided by the keys.
void perKey(const char* what, const std::string& lead, const std::string& keys, int times,
            int keysEach = 1) {
  const Run base = table(lead + " Esc");
  const Run full = table(lead + " " + repeat(keys, times) + " Esc");
  const int n = times * keysEach;
  const double us = (full.ms - base.ms) * 1000.0 / n;
  const double slots = static_cast<double>(full.slots - base.slots) / n;
  std::printf("%-34s %10.1f us per key %8.1f slots per key\n", what, us, slots);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (count < 100) {
    std::fprintf(stderr, "usage: browse_bench [COUNT of at least 100]\n");
    return 2;
  }
  std::string templ = (std::filesystem::temp_directory_path() / "browsebench.XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = templ;
  int rc = 0;
  try {
    rt::setDriveRoot(dir.string());
    std::filesystem::current_path(dir);
    const auto t0 = std::chrono::steady_clock::now();
    writeVendors(count);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("vendor table on %ld vendors (file written in %.1f s)\n", count,
                std::chrono::duration<double>(t1 - t0).count());

    rt::ui().setBackend(&backend);
    rt::ui().reset();
    vend::vendorForm() = nullptr;

    const int opens = 20;
    Run many{};
    for (int i = 0; i < opens; ++i) {
      const Run r = table("Esc");
      many.ms += r.ms;
      many.slots += r.slots;
    }
    std::printf("%-34s %10.1f us per open %7.1f slots per open\n", "opening the table and Esc",
                many.ms * 1000.0 / opens, static_cast<double>(many.slots) / opens);

    // Typing: each character searched (time passes between the keys), or one burst of
    // eight that costs one search.
    const std::string middle = codeOf(count / 2);
    std::string slow;
    for (char c : middle) slow += std::string("wait:10 '") + c + "' ";
    {
      const Run base = table("Esc");
      const Run typed = table(repeat(slow, 10) + "Esc");
      std::printf("%-34s %10.1f us per key %8.1f slots per key\n", "typing, each key searched",
                  (typed.ms - base.ms) * 1000.0 / 80,
                  static_cast<double>(typed.slots - base.slots) / 80);
      const Run burst = table(repeat("wait:10 '" + middle + "'", 10) + "Esc");
      std::printf("%-34s %10.1f us per key %8.1f slots per key\n", "typing, 8 keys in one burst",
                  (burst.ms - base.ms) * 1000.0 / 80,
                  static_cast<double>(burst.slots - base.slots) / 80);
    }
    perKey("Down, bar on the last row (scroll)", "End", "Down", 2000);
    perKey("Up, bar on the first row (scroll)", "Ctrl-PgDn Home", "Up", 2000);
    perKey("Down and Up, bar moving", "", "Down Up", 1000, 2);
    perKey("PgDn", "", "PgDn", 1000);
    perKey("PgUp", "Ctrl-PgDn", "PgUp", 1000);
    perKey("Ctrl-PgDn and Ctrl-PgUp", "", "Ctrl-PgDn Ctrl-PgUp", 200, 2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "browse_bench: %s\n", e.what());
    rc = 1;
  }
  if (vend::VENDORS.isOpen()) vend::VENDORS.close();
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(dir, ec);
  return rc;
}
