// Tests of several stations on one vendor file: a fresh, empty VENDORS.DAT (with its key
// files) in a scratch directory, and a station (a record file of its own) on it at will.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/files.h"
#include "runtime/files/errors.h"
#include "support/records_support.h"

namespace recordstest {

class VendorFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::setWait(-1);
    auto v = station();
    v->create();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  void TearDown() override { rt::setWait(-1); }
  std::unique_ptr<rt::RecordFile> station() {
    auto v = vend::files::makeFile(vend::files::vendors());
    v->setName(path());
    return v;
  }
  std::string path() const { return dir.file("VENDORS.DAT"); }
  // Adds vendors V1 ... Vcount, named "Vendor 1" ..., through a station of its own.
  void addVendors(int count) {
    auto v = station();
    v->share();
    ASSERT_EQ(rt::errorCode(), 0);
    for (int i = 1; i <= count; ++i) {
      v->clear();
      v->setText(vend::ven::CODE, "V" + std::to_string(i));
      v->setText(vend::ven::NAME, "Vendor " + std::to_string(i));
      v->add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
  }

  ScratchDir dir;
};

}  // namespace recordstest
