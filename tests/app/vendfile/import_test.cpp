// The import of the data-file utility: rows streamed in two passes, key values sorted in runs
// beside the data file. Bad rows anywhere (in the last run too) leave the file as it was;
// a sort in many small runs gives the same file as one in memory; every file step of an
// import made to fail in turn leaves the files sound, holding before or after, and the
// user told which.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/vendfile/importer.h"
#include "data/files.h"
#include "doubles/faultio.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/io.h"
#include "runtime/files/runsort.h"
#include "support/records_support.h"

namespace {

using rt::text::trimRight;

namespace fs = std::filesystem;
using Model = std::map<std::string, std::string>;  // code -> name

constexpr std::size_t kSmallRuns = 16 * 1024;  // a run every few hundred rows

std::string row(int i, const std::string& prefix = "C") {
  return prefix + std::to_string(100000 + i) + ",Name " + std::to_string(i) + ",62701\n";
}

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::setWait(-1);
    rt::io::setDurable(false);
  }
  void TearDown() override {
    rt::io::install(nullptr);
    rt::io::setDurable(true);
  }

  std::string data() const { return dir.file("VENDORS.DAT"); }
  std::string csv(const std::string& text, const std::string& name = "ROWS.csv") const {
    const std::string p = rows.file(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  int import(const std::string& csvPath, std::size_t budget = kSmallRuns,
             const std::string& into = "", std::size_t batchBudget = 0) {
    out.str("");
    err.str("");
    vend::importer::Options o;
    o.sortBudget = budget;
    o.batchBudget = batchBudget;
    return vend::importer::run(vend::files::vendors(), into.empty() ? data() : into, "VENDORS.DAT",
                               csvPath, out, err, o);
  }
  // Every file of the folder and its bytes.
  std::map<std::string, std::vector<std::uint8_t>> files(const std::string& folder) const {
    std::map<std::string, std::vector<std::uint8_t>> m;
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_TRUE(e.is_regular_file()) << e.path() << " left behind";
      if (e.is_regular_file())
        m[e.path().filename().string()] = recordstest::readBytes(e.path().string());
    }
    return m;
  }
  // Opens the file as the program does (a rebuild when the keys ask for one), checks it,
  // and reads what it holds.
  Model recover(const std::string& path) {
    {
      rt::RecordFile v(vend::files::vendors());
      v.setName(path);
      v.share();
      if (rt::errorCode() == rt::err::RebuildKeys) v.build();
      EXPECT_EQ(rt::errorCode(), 0) << "the file does not open: " << rt::errorText();
      rt::clearError();
    }
    for (const auto& p : vend::filecheck::check(vend::files::vendors(), path)) ADD_FAILURE() << p;
    Model m;
    rt::RecordFile v(vend::files::vendors());
    v.setName(path);
    v.share();
    if (rt::errorCode() != 0) return m;
    v.set();
    for (v.next(); rt::errorCode() == 0; v.next())
      m[std::string(trimRight(v.text("VEN:CODE")))] = std::string(trimRight(v.text("VEN:NAME")));
    rt::clearError();
    return m;
  }

  recordstest::ScratchDir dir, rows;
  std::ostringstream out, err;
};

TEST_F(Import, ABadRowAnywhereLeavesTheFileAsItWas) {
  const std::string head = "CODE,NAME,ZIP\n";
  ASSERT_EQ(import(csv(head + row(1, "F") + row(2, "F"))), 0) << err.str();
  std::string good;
  for (int i = 0; i < 2000; ++i) good += row(i);  // some twenty runs of key values
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"bad field", head + good + "BADZIP,Bad,12a45\n" + row(3000),
       "ROWS.csv line 2002: ZIP: not a ZIP"},
      {"too few fields", head + good + "SHORT,Short\n",
       "ROWS.csv line 2002: 2 fields, the header has 3"},
      {"repeat within the rows, first and last run", head + good + "c100000,Again,0\n",
       "ROWS.csv line 2002: duplicate key VEN:VEND_KEY (CODE \"c100000\"), as on line 2"},
      {"repeat within the rows, same run", head + row(7) + row(7) + good,
       "ROWS.csv line 3: duplicate key VEN:VEND_KEY (CODE \"C100007\"), as on line 2"},
      {"already in the file", head + good + "f100002,Again,0\n",
       "ROWS.csv line 2002: duplicate key VEN:VEND_KEY (CODE \"f100002\"), already in VENDORS.DAT"},
      {"a bad last row", head + good + "LAST,Last,99999999999\n", "ROWS.csv line 2002: ZIP: "},
      {"unknown column", "CODE,NAME,COLOUR\nX,Y,red\n", "ROWS.csv line 1: unknown column: COLOUR"},
      {"quote not closed", head + good + "\"OPEN,x,0\n", "ROWS.csv line 2002: not valid CSV"},
      {"no header", "", "ROWS.csv: no header row"},
  };
  const auto before = files(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(import(csv(c.text)), 1);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("nothing was imported"), std::string::npos) << err.str();
    EXPECT_EQ(files(dir.path()), before) << "the files changed";
  }
  // Into a file still to be made: nothing is made.
  EXPECT_EQ(import(csv(cases[2].text), kSmallRuns, dir.file("new/VENDORS.DAT")), 1);
  EXPECT_FALSE(fs::exists(dir.file("new/VENDORS.DAT")));
}

TEST_F(Import, SmallRunsAndASmallBatchGiveTheFileMemoryGives) {
  std::string text = "CODE,NAME,ADDRESS\n";
  for (int i = 0; i < 200000; ++i)  // codes out of order, names repeated (a key with duplicates)
    text += "K" + std::to_string((i * 7919) % 200000 + 1000000) + ",Name " +
            std::to_string(i % 997) + "," + std::to_string(i) + " Road\n";
  const std::string rowsFile = csv(text);
  // The batch kept to a few hundred nodes per key too: it writes nodes back as it goes.
  ASSERT_EQ(import(rowsFile, kSmallRuns, "", 256 * 1024), 0) << err.str();
  EXPECT_NE(out.str().find("200000 rows imported from ROWS.csv"), std::string::npos) << out.str();
  fs::create_directories(dir.file("memory"));
  const std::string other = dir.file("memory/VENDORS.DAT");
  ASSERT_EQ(import(rowsFile, std::size_t{256} << 20, other), 0) << err.str();
  const auto& decl = vend::files::vendors();
  for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    const auto small = recordstest::keyEntries(decl, data(), k);
    const auto whole = recordstest::keyEntries(decl, other, k);
    ASSERT_EQ(small.size(), 200000u);
    EXPECT_TRUE(small == whole);
  }
  EXPECT_EQ(recover(data()), recover(other));
  // And a repeat in that many runs is found.
  EXPECT_EQ(import(csv(text + "K1000000,Again,x\n", "again.csv"), kSmallRuns,
                   dir.file("memory2/VENDORS.DAT")),
            1);
  EXPECT_NE(
      err.str().find("line 200002: duplicate key VEN:VEND_KEY (CODE \"K1000000\"), as on line 2"),
      std::string::npos)
      << err.str();
}

TEST_F(Import, RowsFromAPipeAreImported) {
  const std::string fifo = rows.file("rows.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::ofstream w(fifo, std::ios::binary);
    w << "CODE,NAME\n";
    for (int i = 0; i < 3000; ++i) w << "P" << i << ",Piped " << i << "\n";
  });
  const int rc = import(fifo);
  writer.join();
  ASSERT_EQ(rc, 0) << err.str();
  const Model m = recover(data());
  EXPECT_EQ(m.size(), 3000u);
  EXPECT_EQ(m.at("P2999"), "Piped 2999");
  for (const auto& [name, bytes] : files(dir.path()))  // no copy of the rows left
    EXPECT_EQ(name.find('$'), std::string::npos) << name;
}

// The sort folder of an import that died goes at the next open of the data file.
TEST_F(Import, TheNextOpenRemovesTheRunsOfAnImportThatDied) {
  ASSERT_EQ(import(csv("CODE,NAME\nA,B\n")), 0) << err.str();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = data() + ".$" + std::to_string(child) + ".1";
  const std::string alive = data() + ".$" + std::to_string(::getpid()) + ".99";
  for (const auto& f : {dead, alive}) {
    fs::create_directories(f);
    std::ofstream(f + "/1") << "run";
  }
  rt::RecordFile v(vend::files::vendors());
  v.setName(data());
  v.share();
  ASSERT_EQ(rt::errorCode(), 0);
  v.close();
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(alive + "/1")) << "a live process's runs were removed";
  fs::remove_all(alive);
}

// Every changing file step of an import (the sort runs, the batch, the take-back) made to
// fail in turn: the exit status and the last message say what the file holds, and it holds
// that, sound after at most the rebuild that opening does; no temporary file is left.
TEST_F(Import, EveryFileStepOfAnImportFailsInTurn) {
  std::string text = "CODE,NAME\n";
  Model added;
  for (int i = 0; i < 300; ++i) {
    text += "N" + std::to_string(i) + ",New " + std::to_string(i) + "\n";
    added["N" + std::to_string(i)] = "New " + std::to_string(i);
  }
  const std::string rowsFile = csv(text);
  std::string seedText = "CODE,NAME\n";
  Model base;
  for (int i = 0; i < 30; ++i) {
    seedText += "S" + std::to_string(i) + ",Seed " + std::to_string(i) + "\n";
    base["S" + std::to_string(i)] = "Seed " + std::to_string(i);
  }
  ASSERT_EQ(import(csv(seedText, "seed.csv")), 0) << err.str();
  // Two deleted slots, reused by the batch.
  {
    rt::RecordFile v(vend::files::vendors());
    v.setName(data());
    v.open();
    for (const char* code : {"S3", "S4"}) {
      v.clear();
      v.setText("VEN:CODE", code);
      v.key(1).get();
      v.remove();
      ASSERT_EQ(rt::errorCode(), 0);
      base.erase(code);
    }
    v.close();
  }
  Model after = base;
  after.insert(added.begin(), added.end());
  const auto saved = files(dir.path());
  auto restore = [&] {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    for (const auto& [name, bytes] : saved) recordstest::writeBytes(dir.file(name), bytes);
  };
  struct Failure {
    const char* name;
    int error;
    bool shortWrite;
  };
  const Failure failures[] = {
      {"disk full", ENOSPC, false}, {"I/O error", EIO, false}, {"short write", ENOSPC, true}};
  rt::io::setDurable(true);
  int reported = 0, takenBack = 0;
  for (const Failure& failure : failures) {
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(failure.name) + " at call " + std::to_string(n));
      restore();
      rt::io::FaultIo faults;
      rt::io::install(&faults);
      faults.failAt(n, failure.error, failure.shortWrite);
      const int rc = import(rowsFile, 4096);  // a few runs
      rt::io::install(nullptr);
      const bool reached = faults.changes() >= n;
      const std::string said = err.str();
      const Model now = recover(data());
      if (rc == 0) {
        EXPECT_EQ(now, after) << "an import reported complete is not there";
      } else if (said.find("could not all be taken back") != std::string::npos) {
        ++reported;  // told, with the records left named
      } else {
        ++reported;
        EXPECT_NE(said.find("nothing was imported"), std::string::npos) << said;
        EXPECT_EQ(now, base) << said;
        if (said.find("holds what it held before") != std::string::npos) ++takenBack;
      }
      for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.is_regular_file()) << e.path() << " left behind";
      if (!reached || HasFailure()) break;
    }
  }
  std::printf("%d failures reported, %d taken back\n", reported, takenBack);
  EXPECT_GT(reported, 20) << "hardly any failure reached the user";
  EXPECT_GT(takenBack, 5) << "no failure in the batch was taken back";

  // Into a file the import creates: a failure leaves no file at all.
  const std::string fresh = dir.file("new/VENDORS.DAT");
  int gone = 0;
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("a new file, disk full at call " + std::to_string(n));
    fs::remove_all(dir.file("new"));
    rt::io::FaultIo faults;
    rt::io::install(&faults);
    faults.failAt(n, ENOSPC, n % 2 == 0);
    const int rc = import(rowsFile, 4096, fresh);
    rt::io::install(nullptr);
    const bool reached = faults.changes() >= n;
    if (rc == 0) {
      EXPECT_EQ(recover(fresh), added);
    } else {
      ++gone;
      EXPECT_NE(err.str().find("VENDORS.DAT"), std::string::npos) << err.str();
      EXPECT_FALSE(fs::exists(fresh)) << err.str();
      if (fs::exists(dir.file("new"))) {
        for (const auto& e : fs::directory_iterator(dir.file("new")))
          ADD_FAILURE() << e.path().filename() << " left: " << err.str();
      }
    }
    if (fs::exists(dir.file("new"))) {
      for (const auto& e : fs::directory_iterator(dir.file("new")))
        EXPECT_TRUE(e.is_regular_file()) << e.path() << " left behind";
    }
    if (!reached || HasFailure()) break;
  }
  EXPECT_GT(gone, 10);
}

}  // namespace
