// What the benchmarks run of the program as a clerk would, headless: the vendor list of
// every vendor to a file (the destination by its name: a text file, a PDF or CSV), and tag
// all (Alt-T in the vendor list module).
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "data/files.h"
#include "doubles/headless.h"
#include "frame/globals.h"
#include "open/openfile.h"
#include "reports/destination.h"
#include "reports/reportmenu.h"
#include "reports/reports.h"
#include "reports/run.h"
#include "runtime/screen/ui.h"

namespace benchruns {

inline void vendorListTo(const std::string& file) {
  rt::HeadlessBackend backend;
  rt::ui().setBackend(&backend);
  vend::TAGGED_ONLY = "N";
  std::int32_t here = 0;
  vend::OPEN_(vend::VENDORS, &vend::VENDORS_OPEN, &here, "VENDORS");
  vend::MEM_DEVICE = file;
  vend::produceReport(vend::custlistRun(), vend::dest::Disk);
  vend::CLEANRPT_(vend::dest::Disk);
  vend::CLOSE_(vend::VENDORS, &vend::VENDORS_OPEN, &here);
  if (!std::filesystem::exists(file)) throw std::runtime_error(file + " was not written");
}

inline void tagAll() {
  rt::HeadlessBackend backend("Alt-T Esc");
  rt::ui().setBackend(&backend);
  vend::POINTER1();
}

}  // namespace benchruns
