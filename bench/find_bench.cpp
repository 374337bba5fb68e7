// Find in any field and the duplicate check on a large vendor file. The find (Alt-S, the
// text, Enter, in the vendor table) for a text no vendor holds (the whole file is read),
// for a phone number held by the last vendor in the table's order, and for a name's middle
// word, with the memory the process holds before and after; the table runs on the headless
// screen, so the times are the table's and the record services' own, without a terminal.
// The duplicate check of the vendor form (vendor_dupes.h) for a new vendor like no other
// (every rule tested on every vendor) and for one with the last vendor's phone.
//
// Usage: find_bench [COUNT...]   (default 100000 and 1000000 vendors)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/files.h"
#include "doubles/headless.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/records.h"
#include "runtime/screen/ui.h"
#include "vendor_file.h"
#include "vendors/vendor_dupes.h"
#include "vendors/vendor_table.h"

namespace {

const char* kWords[] = {"Acme",  "Global", "Paper",  "Office",  "Supply",  "Metro",
                        "Delta", "Summit", "Harbor", "Pioneer", "Granite", "Liberty"};

using benchfile::codeOf;

void writeVendors(long count) {
  benchfile::writeVendors(count, [](rt::RecordFile& f, long i) {
    f.setText(vend::ven::NAME, std::string(kWords[i % 12]) + " " + kWords[(i / 12) % 12] +
                                   " Company " + std::to_string(i));
    f.setText(vend::ven::ADDRESS, std::to_string(i % 9000 + 1) + " Main Street");
    f.setText(vend::ven::CITY, "Chicago");
    f.setText(vend::ven::STATE, "IL");
    f.setText(vend::ven::CONTACT1, "Mary Jones");
    f.setNumber(vend::ven::ZIP, 606010000 + static_cast<double>(i % 10000));
    f.setNumber(vend::ven::PHONE1, 3120000000 + static_cast<double>(i));
    f.setNumber(vend::ven::FAX, 7730000000 + static_cast<double>(i));
  });
}

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

rt::HeadlessBackend backend;

double table(const std::string& keys) {
  backend.add(keys);
  const auto t0 = std::chrono::steady_clock::now();
  vend::VENDOR();
  const auto t1 = std::chrono::steady_clock::now();
  if (backend.stepsLeft() != 0) throw std::runtime_error("the table left before its keys ran out");
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The time of a find: the run with it less the run without.
double findMs(const std::string& text) {
  const double base = table("wait:1 Esc");
  const double with = table("Alt-S '" + text + "' Enter wait:1 Esc");
  return with - base;
}

void run(long count) {
  const auto t0 = std::chrono::steady_clock::now();
  writeVendors(count);
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("find in any field on %ld vendors (file written in %.1f s)\n", count,
              std::chrono::duration<double>(t1 - t0).count());
  table("Esc");
  const long before = residentKb();
  const double none = findMs("Nobody holds this");
  char phone[32];
  std::snprintf(phone, sizeof phone, "(312) %03ld-%04ld", (count - 1) / 10000 % 1000,
                (count - 1) % 10000);
  const double last = findMs(phone);
  const double word = findMs("Harbor Pioneer");
  const long after = residentKb();
  std::printf("  %-44s %8.1f ms\n", "a text no vendor holds (whole file read)", none);
  std::printf("  %-44s %8.1f ms\n", "the last vendor's phone, with punctuation", last);
  std::printf("  %-44s %8.1f ms\n", "a name's middle words (first one found)", word);
  std::printf("  %-44s %8ld KiB before, %ld KiB after\n", "memory held (VmRSS)", before, after);

  // The duplicate check, as the vendor form makes it before writing a new vendor.
  vend::VENDORS.share();
  auto check = [&](double number, const char* what) {
    const int runs = 5;
    double ms = 0;
    bool found = false;
    for (int i = 0; i < runs; ++i) {
      vend::VENDORS.clear();
      vend::VENDORS.get(0);
      vend::VENDORS.setText(vend::ven::CODE, "NEWCO");
      vend::VENDORS.setText(vend::ven::NAME, "Nobody Like This Inc");
      vend::VENDORS.setText(vend::ven::ADDRESS, "1 Nowhere Lane");
      vend::VENDORS.setNumber(vend::ven::ZIP, 999990000);
      vend::VENDORS.setNumber(vend::ven::PHONE1, number);
      const auto start = std::chrono::steady_clock::now();
      found = vend::likelyDuplicate(vend::VENDORS, 0).has_value();
      ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    std::printf("  %-44s %8.1f ms%s\n", what, ms / runs, found ? "" : "  (none found)");
  };
  check(9999999999, "duplicate check, a vendor like no other");
  check(3120000000 + static_cast<double>(count - 1), "duplicate check, the last vendor's phone");
  vend::VENDORS.close();
  std::filesystem::remove_all(std::filesystem::path(vend::VENDORS.hostPath()).parent_path());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atol(argv[i]));
  if (counts.empty()) counts = {100000, 1000000};
  std::string templ = (std::filesystem::temp_directory_path() / "findbench.XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = templ;
  int rc = 0;
  try {
    rt::setDriveRoot(dir.string());
    std::filesystem::current_path(dir);
    rt::ui().setBackend(&backend);
    rt::ui().reset();
    vend::vendorForm() = nullptr;
    for (long count : counts) run(count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "find_bench: %s\n", e.what());
    rc = 1;
  }
  if (vend::VENDORS.isOpen()) vend::VENDORS.close();
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(dir, ec);
  return rc;
}
