// The import and the rebuild of the data-file utility at growing row counts: for each count
// a CSV of that many vendors (every column filled) is written, then imported into a new
// VENDORS.DAT and the key files rebuilt, each in a process of its own, with its wall time
// and peak resident size. The import streams its rows and sorts key values in runs, BUILD
// sorts each key in runs, and the import's batch keeps its key nodes within the key-cache
// budget (16 MiB): memory stays flat whatever the count.
//
// Usage: import_bench [ROWS ...]   (default 100000 1000000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/vendfile/importer.h"
#include "data/files.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"
#include "runtime/files/records.h"

namespace {

namespace fs = std::filesystem;

struct Measure {
  double seconds = 0;
  double mib = 0;
  bool ok = false;
};

// Runs `work` in a child process: its time and peak resident size.
Measure inChild(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  rusage use{};
  ::wait4(pid, &status, 0, &use);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.mib = static_cast<double>(use.ru_maxrss) / 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

void writeRows(const std::string& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "CODE,NAME,ADDRESS,CITY,STATE,ZIP,CONTACT1,CONTACT2,PHONE1,PHONE2,PHONE3,FAX,LOCATION,"
         "TYPECONT,TYPEMUS,STARTDATE,BIRTHDATE,TERMS,LIMIT,DUE,DATE,TAXEMP,TAXCODE,COUNT\n";
  std::mt19937 rng(1);
  char code[24];
  for (long i = 0; i < rows; ++i) {
    std::snprintf(code, sizeof code, "V%07ld", i);
    out << code << ",Vendor " << rng() % 1000000000 << " Inc," << i
        << " Main Street,Springfield,IL,627011234,Pat Doe,,2175550100,,,,Office,Sales Rep,Active,"
           "1/2/1995,,N3,1000.00,0,,N,IL,"
        << i % 100 << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atol(argv[i]));
  if (counts.empty()) counts = {100000, 1000000};
  rt::io::setDurable(false);
  const fs::path dir = fs::temp_directory_path() / ("import_bench." + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("%10s  %10s %10s  %10s %10s\n", "rows", "import s", "import MiB", "rebuild s",
              "rebuild MiB");
  int rc = 0;
  for (long n : counts) {
    const std::string csv = (dir / "rows.csv").string();
    const std::string data = (dir / "VENDORS.DAT").string();
    writeRows(csv, n);
    const Measure imp = inChild([&] {
      std::ostringstream out, err;
      vend::importer::Options options;  // as vendfile imports with the shipped KEY_CACHE_KB
      options.batchBudget = std::size_t{16384} * 1024;
      const int code =
          vend::importer::run(vend::files::vendors(), data, "VENDORS.DAT", csv, out, err, options);
      if (code != 0) std::cerr << err.str();
      return code == 0;
    });
    const Measure bld = inChild([&] {
      rt::RecordFile f(vend::files::vendors());
      f.setName(data);
      f.build();
      const bool ok = rt::errorCode() == 0;
      f.close();
      return ok;
    });
    std::printf("%10ld  %10.2f %10.1f  %10.2f %10.1f%s\n", n, imp.seconds, imp.mib, bld.seconds,
                bld.mib, imp.ok && bld.ok ? "" : "  FAILED");
    if (!imp.ok || !bld.ok) rc = 1;
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }
  fs::remove_all(dir);
  std::printf("peak resident size of each process\n");
  return rc;
}
