// The benchmarks' vendor file: a VENDORS.DAT of `count` vendors written in one batch, codes
// V0000000 on, each vendor's other fields set by the benchmark's own `fill`.
#pragma once
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "data/files.h"
#include "runtime/files/errors.h"
#include "runtime/files/records.h"

namespace benchfile {

inline std::string codeOf(long i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "V%07ld", i);
  return buf;
}

// Vendor i of the table benchmarks: "Vendor i" in Chicago, its zip and phone from i.
inline void fillInChicago(rt::RecordFile& f, long i) {
  f.setText(vend::ven::NAME, "Vendor " + std::to_string(i));
  f.setText(vend::ven::CITY, "Chicago");
  f.setText(vend::ven::STATE, "IL");
  f.setNumber(vend::ven::ZIP, 606010000 + static_cast<double>(i % 10000));
  f.setNumber(vend::ven::PHONE1, 3125550000 + static_cast<double>(i % 10000));
}

// fill(file, i) sets the fields of vendor i but its code in the cleared buffer.
template <class Fill>
void writeVendors(long count, Fill&& fill) {
  rt::RecordFile f(vend::files::vendors());
  std::filesystem::create_directories(std::filesystem::path(f.hostPath()).parent_path());
  f.create();
  if (rt::errorCode() != 0) throw std::runtime_error("create: " + rt::errorText());
  f.stream();
  for (long i = 0; i < count; ++i) {
    f.clear();
    f.setText(vend::ven::CODE, codeOf(i));
    fill(f, i);
    f.add();
    if (rt::errorCode() != 0) throw std::runtime_error("add: " + rt::errorText());
  }
  f.flush();
  f.close();
}

}  // namespace benchfile
