// Reading a shared file allocates nothing once its buffers are warm: GET by key and by
// position, DUPLICATE, NEXT and PREVIOUS in key and record order (the reads ahead included),
// EOF and BOF. This program counts every allocation made through operator new.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/files/errors.h"
#include "support/counting_new.h"
#include "support/records_support.h"

namespace {

TEST(ReadingAllocates, NothingOnceWarm) {
  recordstest::ScratchDir dir;
  auto file = vend::files::makeFile(vend::files::vendors());
  file->setName(dir.file("VENDORS.DAT"));
  file->create();
  ASSERT_EQ(rt::errorCode(), 0);
  constexpr int kVendors = 3000;
  std::vector<std::string> codes;
  file->stream();
  for (int i = 0; i < kVendors; ++i) {
    char code[16], name[32];
    std::snprintf(code, sizeof code, "V%05d", i);
    std::snprintf(name, sizeof name, "Name %05d", (i * 7919) % kVendors);
    codes.emplace_back(code);
    file->clear();
    file->setText(vend::ven::CODE, code);
    file->setText(vend::ven::NAME, name);
    file->setText(vend::ven::ADDRESS, std::to_string(i % 97) + " Main St");
    file->add();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  file->flush();
  file->close();
  file->share();
  ASSERT_EQ(rt::errorCode(), 0);

  auto reads = [&]() {
    int failures = 0;  // reads that did not give what was expected
    for (int k = 0; k <= 3; ++k) {
      for (int forward = 0; forward < 2; ++forward) {
        if (k == 0) file->set();
        else file->key(k).set();
        int seen = 0;
        for (;;) {
          if (forward ? file->eof() : file->bof()) break;
          if (forward) file->next();
          else file->previous();
          if (rt::errorCode() != 0) break;
          ++seen;
        }
        if (seen != kVendors || rt::errorCode() != 0) ++failures;
      }
    }
    for (int i = 0; i < kVendors; i += 7) {
      file->setText(vend::ven::CODE, codes[static_cast<std::size_t>(i)]);
      file->key(1).get();
      if (rt::errorCode() != 0 || file->pointer() != i + 1) ++failures;
      if (file->key(1).duplicate() || rt::errorCode() != 0) ++failures;
      file->get(kVendors - i);
      if (rt::errorCode() != 0) ++failures;
    }
    return failures;
  };
  EXPECT_EQ(reads(), 0);  // warms the buffers and the key caches
  const long before = countingnew::allocations.load();
  const int failures = reads();
  const long made = countingnew::allocations.load() - before;
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(made, 0);
}

}  // namespace
