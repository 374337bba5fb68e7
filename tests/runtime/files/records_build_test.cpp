// BUILD: key files written anew from the records, repeats of a unique key listed beside the
// data file, the deleted chain and live bounds put right after a change that was cut short,
// and the exclusive access it needs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "data/files.h"
#include "doubles/faultio.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/io.h"
#include "support/records_support.h"

namespace {

namespace df = rt::datafile;
using Bytes = std::vector<std::uint8_t>;
using recordstest::readBytes;

constexpr std::size_t kFirst = 814, kSlot = 261;

class Build : public ::testing::Test {
 public:
  void SetUp() override {
    file = vend::files::makeFile(decl);
    file->setName(path());
    file->create();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  std::string path() const { return dir.file("VENDORS.DAT"); }
  void addVendor(const std::string& code, const std::string& name = "Name") {
    file->clear();
    file->setText(vend::ven::CODE, code);
    file->setText(vend::ven::NAME, name);
    file->add();
    ASSERT_EQ(rt::errorCode(), 0) << code;
  }
  // Writes bytes into the data file at an offset, as a station cut short would have.
  void patch(std::size_t at, const Bytes& bytes) {
    int fd = ::open(path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  void patch32(std::size_t at, std::uint32_t v) {
    Bytes b(4);
    df::put32(b.data(), v);
    patch(at, b);
  }
  std::uint32_t header32(std::size_t at) { return df::get32(&readBytes(path())[at]); }
  std::vector<std::uint32_t> keyRecords(int k) {
    std::vector<std::uint32_t> out;
    for (const auto& e : recordstest::keyEntries(decl, path(), k)) out.push_back(e.record);
    return out;
  }
  std::vector<std::string> problems() { return vend::filecheck::check(decl, path()); }

  const rt::FileDecl& decl = vend::files::vendors();
  recordstest::ScratchDir dir;
  std::unique_ptr<rt::RecordFile> file;
};

TEST_F(Build, RepeatsOfAUniqueKeyAreListedAndKept) {
  addVendor("ACME");
  addVendor("BOLT");
  file->close();
  // Two more slots written without their keys: "acme" repeats ACME, "BOLT" repeats BOLT.
  rt::RecordFile scratch(decl);
  Bytes slots;
  for (const char* code : {"acme", "BOLT"}) {
    scratch.clear();
    scratch.setText(vend::ven::CODE, code);
    scratch.setText(vend::ven::NAME, "Name");
    slots.push_back(0x01);
    slots.insert(slots.end(), 4, 0);
    slots.insert(slots.end(), scratch.record().begin(), scratch.record().end());
  }
  patch(kFirst + 2 * kSlot, slots);
  patch32(5, 4);
  patch32(25, 4);

  file->build();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_TRUE(file->isOpen());
  EXPECT_FALSE(file->isShared());
  const Bytes listing = readBytes(dir.file("VENDORS.BLD"));
  EXPECT_EQ(std::string(listing.begin(), listing.end()),
            "The Following record numbers are duplicates for:\r\n"
            "VEN:VEND_KEY\r\n"
            "RECORD NUMBER: 1\r\n"
            "RECORD NUMBER: 3\r\n"
            "RECORD NUMBER: 2\r\n"
            "RECORD NUMBER: 4\r\n");
  EXPECT_EQ(keyRecords(1), (std::vector<std::uint32_t>{1, 3, 2, 4}));
  EXPECT_EQ(keyRecords(2).size(), 4u);
  EXPECT_EQ(file->records(), 4);
}

// A long run of repeats is listed whole, in record order, however long the listing grows.
TEST_F(Build, AListingLongerThanItsBufferIsWrittenWhole) {
  constexpr std::uint32_t kRepeats = 5000;  // about 100 KiB of lines
  file->close();
  rt::RecordFile scratch(decl);
  scratch.clear();
  scratch.setText(vend::ven::CODE, "SAME");
  scratch.setText(vend::ven::NAME, "Name");
  Bytes slots;
  for (std::uint32_t i = 0; i < kRepeats; ++i) {
    slots.push_back(0x01);
    slots.insert(slots.end(), 4, 0);
    slots.insert(slots.end(), scratch.record().begin(), scratch.record().end());
  }
  patch(kFirst, slots);
  patch32(5, kRepeats);
  patch32(25, kRepeats);
  patch32(29, 1);
  file->build();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  std::string expected = "The Following record numbers are duplicates for:\r\nVEN:VEND_KEY\r\n";
  for (std::uint32_t n = 1; n <= kRepeats; ++n)
    expected += "RECORD NUMBER: " + std::to_string(n) + "\r\n";
  const Bytes listing = readBytes(dir.file("VENDORS.BLD"));
  EXPECT_EQ(std::string(listing.begin(), listing.end()), expected);
  EXPECT_EQ(file->records(), static_cast<std::int32_t>(kRepeats));
}

TEST_F(Build, RebuildsMissingKeysAndLeavesTheFileOpenForThisStation) {
  for (const char* c : {"C1", "C2", "C3"}) addVendor(c);
  file->close();
  std::filesystem::remove(recordstest::keyPath(path(), 2));
  // The open repairs it in place; BUILD makes it anew as well.
  file->share();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(keyRecords(2), (std::vector<std::uint32_t>{1, 2, 3}));
  file->close();
  std::filesystem::remove(recordstest::keyPath(path(), 2));
  file->build();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_TRUE(file->isOpen());
  EXPECT_EQ(keyRecords(2), (std::vector<std::uint32_t>{1, 2, 3}));
  file->close();
  file->share();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  EXPECT_FALSE(recordstest::exists(dir.file("VENDORS.BLD")));
}

TEST_F(Build, NeedsTheFileAlone) {
  addVendor("C1");
  file->close();
  rt::RecordFile other(decl);
  other.setName(path());
  other.share();
  ASSERT_EQ(rt::errorCode(), 0);
  file->build();
  EXPECT_EQ(rt::errorCode(), rt::err::ExclusiveAccessRequired);
  EXPECT_FALSE(file->isOpen());
  file->open();
  EXPECT_EQ(rt::errorCode(), rt::err::AccessDenied);
  other.close();
  file->build();
  EXPECT_EQ(rt::errorCode(), 0);
  other.share();
  EXPECT_EQ(rt::errorCode(), rt::err::AccessDenied);
}

// The states a station leaves when it dies in the middle of a change (the key files then
// carry the change mark, so the next open asks for BUILD).
TEST_F(Build, PutsTheChainAndBoundsRightAfterAChangeCutShort) {
  struct Case {
    const char* what;
    std::function<void(Build&)> cut;
    std::vector<std::uint32_t> live;   // afterwards
    std::vector<std::uint32_t> chain;  // afterwards, head first
  };
  const Case cases[] = {
      {"a delete of 3 with the slot written, the header not",
       [](Build& t) {
         t.patch(kFirst + 2 * kSlot, {0x11});
         t.patch32(kFirst + 2 * kSlot + 1, t.header32(33));
       },
       {1, 4, 5},
       {3, 2}},
      {"a delete of the highest record, 5",
       [](Build& t) {
         t.patch(kFirst + 4 * kSlot, {0x11});
         t.patch32(kFirst + 4 * kSlot + 1, t.header32(33));
       },
       {1, 3, 4},
       {5, 2}},
      {"a reuse of 2 with the slot written, the header not",
       [](Build& t) { t.patch(kFirst + 1 * kSlot, {0x01}); },
       {1, 2, 3, 4, 5},
       {}},
      {"a chain that runs in a circle",
       [](Build& t) { t.patch32(kFirst + 1 * kSlot + 1, 2); },
       {1, 3, 4, 5},
       {2}},
      {"a chain that leaves the file",
       [](Build& t) {
         t.patch(kFirst + 3 * kSlot, {0x11});
         t.patch32(kFirst + 3 * kSlot + 1, 99);
       },
       {1, 3, 5},
       {4, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file->close();
    std::filesystem::remove(path());
    file->create();
    for (const char* code : {"C1", "C2", "C3", "C4", "C5"}) addVendor(code);
    file->get(2);
    file->remove();
    ASSERT_EQ(rt::errorCode(), 0);
    file->close();
    c.cut(*this);
    file->build();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    std::vector<std::uint32_t> live;
    file->set();
    for (file->next(); rt::errorCode() == 0; file->next())
      live.push_back(static_cast<std::uint32_t>(file->pointer()));
    EXPECT_EQ(live, c.live);
    EXPECT_EQ(file->records(), static_cast<std::int32_t>(c.live.size()));
    std::vector<std::uint32_t> chain;
    const Bytes b = readBytes(path());
    for (std::uint32_t r = df::get32(&b[33]); r != 0 && chain.size() < 10;
         r = df::get32(&b[kFirst + (r - 1) * kSlot + 1]))
      chain.push_back(r);
    EXPECT_EQ(chain, c.chain);
    EXPECT_EQ(keyRecords(1), c.live);
    file->close();
    EXPECT_EQ(problems(), std::vector<std::string>{});
  }
}

// A sort in many small runs (written beside the key files, merged, removed) gives the key
// files and the listing of repeats that one sort in memory gives; every file step of such a
// BUILD made to fail in turn reaches the caller and leaves nothing behind.
class BuildInRuns : public Build {
 public:
  void TearDown() override {
    rt::io::install(nullptr);
    rt::setSortBudget(std::size_t{16} << 20);
  }
  // `n` vendors in a batch, names repeated; the last slot's code made a repeat of the
  // first's (in another case), as a file whose keys were lost could hold.
  void fill(int n) {
    file->stream();
    for (int i = 0; i < n; ++i)
      addVendor("K" + std::to_string((i * 7919) % n + 100000), "Name " + std::to_string(i % 97));
    file->flush();
    ASSERT_EQ(rt::errorCode(), 0);
    file->close();
    Bytes code(8, ' ');
    const std::string first = readText(kFirst + 5, 8);
    for (std::size_t i = 0; i < first.size(); ++i)
      code[i] = static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(first[i])));
    patch(kFirst + (static_cast<std::size_t>(n) - 1) * kSlot + 5 + vend::ven::CODE.offset, code);
  }
  std::string readText(std::size_t at, std::size_t n) {
    const Bytes b = readBytes(path());
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
  }
  std::vector<Bytes> keyBytes() {
    std::vector<Bytes> out;
    for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k)
      out.push_back(readBytes(recordstest::keyPath(path(), k)));
    out.push_back(readBytes(dir.file("VENDORS.BLD")));
    return out;
  }
  void expectNothingLeft() {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_TRUE(e.is_regular_file() && e.path().extension() != ".tmp")
          << e.path() << " left behind";
  }
};

TEST_F(BuildInRuns, GivesTheKeysOneSortInMemoryGives) {
  fill(20000);
  file->build();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  file->close();
  const auto whole = keyBytes();
  const std::string listing(whole.back().begin(), whole.back().end());
  EXPECT_NE(listing.find("VEN:VEND_KEY\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 20000\r\n"),
            std::string::npos)
      << listing;
  std::filesystem::remove(dir.file("VENDORS.BLD"));
  rt::setSortBudget(4096);  // hundreds of runs, merged in two rounds
  file->build();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  file->close();
  EXPECT_TRUE(keyBytes() == whole) << "the key files differ";
  expectNothingLeft();
}

TEST_F(BuildInRuns, EveryFileStepFailsInTurn) {
  fill(1000);
  file->build();
  ASSERT_EQ(rt::errorCode(), 0);
  file->close();
  const auto good = keyBytes();
  rt::setSortBudget(4096);
  int reported = 0;
  for (const int error : {ENOSPC, EIO}) {
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE("errno " + std::to_string(error) + " at call " + std::to_string(n));
      rt::io::FaultIo faults;
      rt::io::install(&faults);
      faults.failAt(n, error, error == ENOSPC && n % 2 == 0);
      file->build();
      const int code = rt::errorCode();
      file->close();
      rt::io::install(nullptr);
      const bool reached = faults.changes() >= n;
      if (code != 0) ++reported;
      expectNothingLeft();
      // The next BUILD puts everything right.
      file->build();
      ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
      file->close();
      EXPECT_TRUE(keyBytes() == good);
      if (!reached || HasFailure()) break;
    }
  }
  EXPECT_GT(reported, 20);
}

// In an enciphered file a reused slot's link is the new record's nonce, not the chain link:
// a reuse cut short before the header leaves the chain to be put together from the slots,
// and the record it wrote reads.
TEST(BuildEnciphered, AReuseCutShortBeforeTheHeader) {
  recordstest::ScratchDir dir;
  const auto& decl = vend::files::user();
  const std::string path = dir.file("USER_.DAT");
  constexpr std::size_t kUserFirst = 249, kUserSlot = 55;
  rt::RecordFile u(decl);
  u.setOwnerPassword("SECRET1");
  u.setName(path);
  u.create();
  auto add = [&](int seq, const char* last) {
    u.clear();
    u.setNumber(vend::usr::SEQNO, seq);
    u.setText(vend::usr::LNAME, last);
    u.add();
    ASSERT_EQ(rt::errorCode(), 0) << last;
  };
  for (int i = 1; i <= 5; ++i) add(i, ("User " + std::to_string(i)).c_str());
  for (int r : {2, 4, 3}) {
    u.get(r);
    u.remove();
  }
  ASSERT_EQ(rt::errorCode(), 0);
  const Bytes before = readBytes(path);
  add(9, "Reused");
  ASSERT_EQ(u.pointer(), 3);
  u.close();
  // The slot written, the header as it was.
  Bytes cut = before;
  const std::size_t at = kUserFirst + 2 * kUserSlot;
  const Bytes after = readBytes(path);
  std::copy(after.begin() + static_cast<long>(at),
            after.begin() + static_cast<long>(at + kUserSlot), cut.begin() + static_cast<long>(at));
  recordstest::writeBytes(path, cut);

  u.build();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  std::vector<std::string> live;
  u.set();
  for (u.next(); rt::errorCode() == 0; u.next())
    live.push_back(std::to_string(u.pointer()) + " " + u.text(vend::usr::LNAME).substr(0, 6));
  EXPECT_EQ(live, (std::vector<std::string>{"1 User 1", "3 Reused", "5 User 5"}));
  add(10, "Next");  // a deleted slot from the chain put together
  EXPECT_TRUE(u.pointer() == 2 || u.pointer() == 4) << u.pointer();
  u.close();
  EXPECT_EQ(vend::filecheck::check(decl, path, "SECRET1"), std::vector<std::string>{});
}

}  // namespace
