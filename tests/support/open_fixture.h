// Test fixture for file opening: a program folder with MENU\DATA, the program's globals
// back at their start values, the shipped files closed again after each test, and helpers
// to fill and damage the vendor file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/files.h"
#include "doubles/globals_reset.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "support/program_dir.h"

namespace testing_open {

namespace fs = std::filesystem;
using testing_files::ProgramDirTest;

class OpenFileTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    fs::create_directories(dir / "MENU" / "DATA");
    vend::resetGlobals();
  }
  void TearDown() override {
    if (HasFailure() && fs::exists(dir / "ERROR.LOG"))
      ADD_FAILURE() << "ERROR.LOG: " << bytesOf(dir / "ERROR.LOG");
    for (rt::RecordFile* f : {&vend::VENDORS, &vend::NETCODE, &vend::PRODUCTS, &vend::PRNCTL_})
      f->close();
    vend::VENDORS_OPEN = vend::NETCODE_OPEN = vend::PRODUCTS_OPEN = vend::PRNCTL_OPEN = 0;
    vend::resetGlobals();
    ProgramDirTest::TearDown();
  }

  fs::path data(const std::string& name) const { return dir / "MENU" / "DATA" / name; }

  // VENDORS.DAT with three vendors, closed again.
  void threeVendors() {
    rt::RecordFile f(vend::files::vendors());
    f.create();
    ASSERT_EQ(rt::errorCode(), 0);
    for (const char* code : {"ACME", "BOLT", "CRANE"}) {
      f.clear();
      f.setText(vend::ven::CODE, code);
      f.setText(vend::ven::NAME, std::string(code) + " Supply");
      f.add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    f.close();
  }

  // Key files the record services must rebuild: two of the three are gone.
  void damageKeys() {
    fs::remove(data("VENDORS.K01"));
    fs::remove(data("VENDORS.K02"));
  }

  // The vendor codes in key order, read through the key file.
  std::vector<std::string> codesByKey(rt::RecordFile& f) {
    std::vector<std::string> out;
    f.key("VEN:VEND_KEY").set();
    for (;;) {
      f.next();
      if (rt::errorCode() != 0) break;
      out.emplace_back(rt::text::trimRight(f.text(vend::ven::CODE)));
    }
    rt::clearError();
    return out;
  }

  // What the message line showed when the backend last saw the screen.
  std::string messageLine() const {
    return std::string(rt::text::trim(backend.shown().text(25, 1, 80)));
  }

  std::uint8_t& open = vend::VENDORS_OPEN;
  std::int32_t here = -1;
};

}  // namespace testing_open
