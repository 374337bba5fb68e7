// The checks made when a data file is opened, each with its code; a file that fails one is
// left as it was and closed. Owner-password files; files written by another program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "data/files.h"
#include "runtime/base/dospath.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/records.h"
#include "support/records_support.h"

namespace {

using recordstest::readBytes;
using recordstest::writeBytes;
namespace df = rt::datafile;
using Bytes = std::vector<std::uint8_t>;

// Starts each test with a closed, correct vendors file of two records and keeps the bytes of its
// four files, so that a test can damage one, put them all back, and tell whether an open wrote
// anything.
class OpenChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::setWait(-1);
    auto v = vend::files::makeFile(vend::files::vendors());
    v->setName(data());
    v->create();
    ASSERT_EQ(rt::errorCode(), 0);
    for (const char* code : {"ACME", "BOLT"}) {
      v->clear();
      v->setText(vend::ven::CODE, code);
      v->setText(vend::ven::NAME, std::string(code) + " Inc");
      v->add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    // The files are closed before their bytes are taken, so the copies are those of a file at rest
    // and not of one in use.
    v->close();
    for (int f = 0; f < 4; ++f) original.push_back(readBytes(path(f)));
  }
  std::string data() const { return dir.file("VENDORS.DAT"); }
  // 0 the data file, 1 to 3 its key files.
  std::string path(int f) const { return f == 0 ? data() : recordstest::keyPath(data(), f); }
  // All four files are written back, not just the damaged one, because a case may delete a key
  // file or have the open rebuild it.
  void restore() {
    for (int f = 0; f < 4; ++f) writeBytes(path(f), original[static_cast<std::size_t>(f)]);
  }
  recordstest::ScratchDir dir;
  std::vector<Bytes> original;
};

void put16(Bytes& b, std::size_t at, std::uint16_t v) { df::put16(&b[at], v); }
void put32(Bytes& b, std::size_t at, std::uint32_t v) { df::put32(&b[at], v); }

TEST_F(OpenChecks, EachFailingCheckHasItsCodeAndLeavesTheFileAsItWas) {
  // The header takes 85 bytes and the 24 field entries 27 each, so the first key entry starts at
  // 85 + 648 = 733.
  constexpr std::size_t kKeys = 85 + 24 * 27;  // the first key entry
  struct Case {
    const char* what;
    int file;  // which file is changed: 0 data, 1 to 3 key files, -1 key file 2 deleted,
               // -2 key file 1 left in the middle of a change
    std::function<void(Bytes&)> change;
    int code;
  };
  // A code other than 0 means that the open must refuse the file, and 0 that it must repair it.
  // Values sit just past a limit where they can: 84 bytes for a header of 85, a slot size of 262
  // for 261, 3 slots where the file holds 2. Damage that a rebuild from the records can cure, such
  // as a bad key root or chain head, has code 0.
  const Case cases[] = {
      {"short header", 0, [](Bytes& b) { b.resize(84); }, 36},
      {"signature", 0, [](Bytes& b) { b[1] = 'X'; }, 36},
      {"not for this system", 0, [](Bytes& b) { b[2] |= 0x10; }, 27},
      {"owner password flag", 0, [](Bytes& b) { b[2] |= 0x02; }, 47},
      {"enciphered flag", 0, [](Bytes& b) { b[2] |= 0x04; }, 47},
      {"slot size", 0, [](Bytes& b) { put16(b, 19, 262); }, 47},
      {"key count", 0, [](Bytes& b) { b[4] = 2; }, 47},
      {"memo flag", 0, [](Bytes& b) { b[2] |= 0x08; }, 47},
      {"no reuse flag", 0, [](Bytes& b) { b[2] &= 0xDF; }, 47},
      {"field entries short", 0, [](Bytes& b) { put16(b, 13, 0xFFFF); }, 47},
      {"key entry short", 0, [](Bytes& b) { b.resize(kKeys + 10); }, 38},
      {"key components short", 0, [](Bytes& b) { b[kKeys] = 200; }, 38},
      {"key flags", 0, [](Bytes& b) { b[kKeys + 17] = 0x30; }, 42},
      {"key length", 0, [](Bytes& b) { b[kKeys + 18] = 9; }, 42},
      {"first slot past the end", 0, [](Bytes& b) { put32(b, 21, 100000); }, 36},
      {"first slot inside the definitions", 0, [](Bytes& b) { put32(b, 21, 100); }, 36},
      {"more slots than the file holds", 0, [](Bytes& b) { put32(b, 5, 3); }, 36},
      {"chain head past the slots", 0, [](Bytes& b) { put32(b, 33, 9); }, 0},
      {"locked by another program", 0, [](Bytes& b) { put32(b, 71, 1); }, 32},
      {"key file missing", -1, nullptr, 0},
      {"key file header short", 1, [](Bytes& b) { b.resize(20); }, 0},
      {"key root 0", 1, [](Bytes& b) { put32(b, 0, 0); }, 0},
      {"key root past the nodes", 2, [](Bytes& b) { put32(b, 0, 99); }, 0},
      {"key entry size", 3, [](Bytes& b) { put16(b, 31, 70); }, 27},
      {"key file left in the middle of a change", -2, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from the original bytes keeps one case's damage out of the next and lets the same
    // damage be made twice.
    auto damage = [&] {
      restore();
      // The two negative cases have no change function, and calling an empty std::function would
      // throw, so they must be caught before the last branch.
      if (c.file == -1) {
        std::filesystem::remove(path(2));
      } else if (c.file == -2) {
        // Closing after beginChange(), with no end to the change, leaves the key file marked as a
        // station that stopped halfway would leave it.
        rt::KeyFile kf;
        ASSERT_EQ(kf.open(path(1), recordstest::keySpec(vend::files::vendors(), 1), true), 0);
        ASSERT_EQ(kf.beginChange(), 0);
        kf.close();
      } else {
        // The change is made on a copy, so original stays fit for restore() and for later cases.
        Bytes b = original[static_cast<std::size_t>(c.file)];
        c.change(b);
        writeBytes(path(c.file), b);
      }
    };
    damage();
    if (c.code == 0) {
      // What a rebuild puts right is repaired by the open itself, shared or alone, and the
      // file reads whole: never as a shorter file.
      for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "alone");
        // The shared open has just repaired the files, so the damage is made again; without it the
        // second pass would open a sound file and prove nothing.
        if (!shared) damage();
        rt::RecordFile v(vend::files::vendors());
        v.setName(data());
        shared ? v.share() : v.open();
        ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
        EXPECT_EQ(v.records(), 2);
        int read = 0;
        // Each of the three keys and the record order must give both records, 4 * 2 = 8 reads. An
        // entry lost in the repair of any key would lower the total.
        for (int k = 1; k <= 3; ++k) {
          v.key(k).set();
          for (v.next(); rt::errorCode() == 0; v.next()) ++read;
        }
        v.set();
        for (v.next(); rt::errorCode() == 0; v.next()) ++read;
        EXPECT_EQ(read, 8) << "two records by each key and in record order";
        // The file is closed first so that the separate check reads the finished files from disk.
        v.close();
        EXPECT_EQ(vend::filecheck::check(vend::files::vendors(), data()),
                  std::vector<std::string>{});
      }
      continue;
    }
    // The bytes to compare with are those after the damage, since a refused open must neither
    // repair the file nor harm it further.
    std::vector<Bytes> before;
    for (int f = 0; f < 4; ++f) before.push_back(readBytes(path(f)));
    // Both ways of opening run on the same damaged files with no restore between them, which works
    // because a refusal leaves them untouched.
    for (bool shared : {true, false}) {
      rt::RecordFile v(vend::files::vendors());
      v.setName(data());
      shared ? v.share() : v.open();
      EXPECT_EQ(rt::errorCode(), c.code) << rt::errorText();
      EXPECT_FALSE(v.isOpen());
      // A refused open must leave the object closed, so a read reports that no file is open
      // instead of returning data.
      v.next();
      EXPECT_EQ(rt::errorCode(), rt::err::FileNotOpen);
    }
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(readBytes(path(f)), before[static_cast<std::size_t>(f)]) << f;
  }
  // A lock flag left by a station that is gone does not keep the file shut.
  restore();
  Bytes b = original[0];
  // Sets the lowest bit of the flags byte, leaving the other flags as they are. Unlike the value
  // at offset 71 in the table, which gives 32, this bit alone must not stop the open.
  b[2] |= 0x01;
  writeBytes(data(), b);
  rt::RecordFile v(vend::files::vendors());
  v.setName(data());
  v.share();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(v.records(), 2);
}

// The reverse of the damage table: here the files are right and the program's declaration is
// changed, and the open must notice the difference before any record is read through the wrong
// layout.
TEST_F(OpenChecks, DeclarationsThatDifferFromTheFile) {
  struct Case {
    const char* what;
    std::function<void(rt::FileDecl&)> change;
    int code;
  };
  // Differences in a key's flags or length give 42, while those in the record length, number of
  // keys or owner flags give 47.
  const Case cases[] = {
      {"a key's flags",
       [](rt::FileDecl& d) { d.keys[0].flags = rt::keyflag::Duplicates | rt::keyflag::NoCase; },
       42},
      {"blank keys indexed", [](rt::FileDecl& d) { d.keys[1].flags |= rt::keyflag::Blanks; }, 42},
      {"a key's length", [](rt::FileDecl& d) { d.keys[0].components = {"VEN:STATE"}; }, 42},
      {"the record length",
       [](rt::FileDecl& d) {
         // The new four-byte field starts at 256, right after the present record, so the length
         // grows to 260 and no longer fits the slot size stored in the file.
         d.recordLength = 260;
         d.fields.push_back({"VEN:MORE", rt::FieldType::Long, 256, 4, 0, 0, false, false});
       },
       47},
      {"one key fewer", [](rt::FileDecl& d) { d.keys.pop_back(); }, 47},
      {"an owner password",
       [](rt::FileDecl& d) {
         using namespace rt::fileflag;
         // The flags are replaced and not added to, so the declaration asks for an enciphered file
         // where the one on disk is plain.
         d.flags = Reuse | Create | Owner | Enciphered;
       },
       47},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps the changes from piling up, so the code belongs to one
    // difference alone.
    rt::FileDecl d = vend::files::vendors();
    c.change(d);
    rt::RecordFile v(d);
    v.setName(data());
    v.share();
    EXPECT_EQ(rt::errorCode(), c.code) << rt::errorText();
    EXPECT_FALSE(v.isOpen());
  }
  EXPECT_EQ(readBytes(data()), original[0]);
}

TEST_F(OpenChecks, OpenCreateAndShareCodes) {
  rt::RecordFile v(vend::files::vendors());
  v.setName(dir.file("NOSUCH.DAT"));
  v.share();
  EXPECT_EQ(rt::errorCode(), rt::err::FileNotFound);
  rt::FileDecl noCreate = vend::files::netcode();
  // Leaving out the Create flag must make create() fail before it touches the disk, which the test
  // for the missing file below confirms.
  noCreate.flags = rt::fileflag::Reuse;
  rt::RecordFile n(noCreate);
  n.setName(dir.file("NETCODE.DAT"));
  n.create();
  EXPECT_EQ(rt::errorCode(), rt::err::NoCreateAttribute);
  EXPECT_FALSE(recordstest::exists(dir.file("NETCODE.DAT")));

  // The failed open left v closed, so the same object can take another name and be opened.
  v.setName(data());
  v.share();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_TRUE(v.isShared());
  // Opening again, in either mode, must be refused without closing the first open, so v is still
  // open after both attempts.
  v.share();
  EXPECT_EQ(rt::errorCode(), rt::err::FileAlreadyOpen);
  v.open();
  EXPECT_EQ(rt::errorCode(), rt::err::FileAlreadyOpen);
  EXPECT_TRUE(v.isOpen());
  // BUILD of a file open shared needs it alone.
  v.build();
  // The refused build leaves the shared open in place too, which is why close() still succeeds and
  // the data file has its original bytes at the end.
  EXPECT_EQ(rt::errorCode(), rt::err::ExclusiveAccessRequired);
  v.close();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_FALSE(v.isOpen());
  EXPECT_EQ(readBytes(data()), original[0]);
}

TEST(OwnerPassword, RecordsAreEncipheredAndAWrongPasswordIsRefused) {
  recordstest::ScratchDir dir;
  const std::string path = dir.file("USER_.DAT");
  {
    rt::RecordFile u(vend::files::user());
    // The password has to be set before create(), because the header and definitions written there
    // are already enciphered with it.
    u.setOwnerPassword("SECRET1");
    u.setName(path);
    u.create();
    ASSERT_EQ(rt::errorCode(), 0);
    const char* names[][2] = {{"Smithson", "Alexandra"}, {"Jones", "Bob"}, {"Ng", "Wei"}};
    int seq = 1;
    for (auto& n : names) {
      u.clear();
      u.setNumber(vend::usr::SEQNO, seq++);
      u.setText(vend::usr::LNAME, n[0]);
      u.setText(vend::usr::FNAME, n[1]);
      u.setText(vend::usr::PASSWORD, "PW");
      u.add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
    // Deleting Jones leaves a deleted slot among the enciphered ones, so later reads must skip it
    // and the count must be 2.
    u.get(2);
    u.remove();
    ASSERT_EQ(rt::errorCode(), 0);
  }
  const Bytes stored = readBytes(path);
  const std::string text(stored.begin(), stored.end());
  // The list holds names from the definitions as well as record text, so enciphering just the
  // records would not be enough to pass.
  for (const char* plain : {"Smithson", "Alexandra", "RECORD", "U_:LNAME", "U_:NAMEKEY"})
    EXPECT_EQ(text.find(plain), std::string::npos) << plain;
  // The first byte and the flags stay readable without the password. 0xA6 is the 0xA0 of a plain
  // reusable file plus 0x02 and 0x04, the owner password and enciphered bits.
  EXPECT_EQ(stored[0], 0x51);
  EXPECT_EQ(stored[2], 0xA6);

  // SECRET2 differs from the right password in one character and secret1 in case alone, so neither
  // a near miss nor a change of case may open the file.
  for (const char* wrong : {"SECRET2", "", "secret1"}) {
    rt::RecordFile u(vend::files::user());
    u.setOwnerPassword(wrong);
    u.setName(path);
    u.share();
    EXPECT_EQ(rt::errorCode(), rt::err::InvalidDataFile) << wrong;
    EXPECT_FALSE(u.isOpen());
    // A rebuild writes files, so it must refuse a wrong password as well; the comparison after the
    // loop shows that the data file was not changed.
    u.build();
    EXPECT_EQ(rt::errorCode(), rt::err::InvalidDataFile) << wrong;
  }
  EXPECT_EQ(readBytes(path), stored);

  rt::RecordFile u(vend::files::user());
  u.setOwnerPassword("SECRET1");
  u.setName(path);
  u.share();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(u.records(), 2);
  // Reading by name puts Ng before Smithson although Smithson was added first. Text comes back
  // padded with spaces to the field's length, hence the eight-character comparison.
  u.key("U_:NAMEKEY").set();
  std::vector<std::string> read;
  for (u.next(); rt::errorCode() == 0; u.next())
    read.push_back(u.text(vend::usr::LNAME).substr(0, 8));
  EXPECT_EQ(read, (std::vector<std::string>{"Ng      ", "Smithson"}));
  u.close();
  // The checksum covers the header: one changed bit is refused.
  Bytes damaged = stored;
  // Byte 10 lies inside the count of deleted records at offsets 9 to 12, so the flipped bit
  // changes a plain number and nothing in its place looks malformed.
  damaged[10] ^= 0x01;
  writeBytes(path, damaged);
  u.share();
  EXPECT_EQ(rt::errorCode(), rt::err::InvalidDataFile);
  // The right bytes must be back before build(), which opens the file itself because the share()
  // above was refused.
  writeBytes(path, stored);
  u.build();  // BUILD reads the enciphered records too
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(recordstest::keyEntries(vend::files::user(), path, 2).size(), 2u);
}

// A new site has no \MENU\DATA below its drive root: CREATE makes the directories. One that
// cannot be made (a file where a directory should be) gives 3, as before.
TEST(Create, MakesTheDirectoriesAboveANewFile) {
  recordstest::ScratchDir dir;
  // Clears the process-wide drive root however the test ends, including an ASSERT that returns
  // early. It is declared after dir and so runs before the scratch directory goes.
  struct DriveRoot {
    explicit DriveRoot(const std::string& root) { rt::setDriveRoot(root); }
    ~DriveRoot() { rt::setDriveRoot(""); }
  } root(dir.path());
  // The mask can be read only by setting it, so it is set to 0 and put back at once. It is needed
  // below to work out the expected directory modes.
  const ::mode_t mask = ::umask(0);
  ::umask(mask);
  {
    // No name is set, so the declared one is used, and it resolves below the drive root set above.
    auto v = vend::files::makeFile(vend::files::vendors());
    v->create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    v->setText(vend::ven::CODE, "ACME");
    v->add();
    EXPECT_EQ(rt::errorCode(), 0);
    v->close();
    v->share();
    EXPECT_EQ(rt::errorCode(), 0);
    EXPECT_EQ(v->records(), 1);
  }
  for (const char* made : {"/MENU", "/MENU/DATA"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() + made).c_str(), &st), 0) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    // New directories should be open to all as far as the mask allows: with a mask of 022 the
    // expected mode is 0755.
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask) << made;
  }
  for (const char* name : {"VENDORS.DAT", "VENDORS.K01", "VENDORS.K02", "VENDORS.K03"})
    EXPECT_TRUE(recordstest::exists(dir.file("MENU/DATA/") + name)) << name;

  recordstest::ScratchDir blocked;
  rt::setDriveRoot(blocked.path());
  // A plain file takes the name of the first directory needed, so it can't be created or entered.
  writeBytes(blocked.file("MENU"), {});
  auto v = vend::files::makeFile(vend::files::vendors());
  v->create();
  EXPECT_EQ(rt::errorCode(), rt::err::PathNotFound);
  EXPECT_FALSE(v->isOpen());
  // The blocking file must still be the single entry, which shows that the failed create left
  // nothing beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(blocked.path()), {}), 1);
}

// Each write of an enciphered record takes a nonce of its own, kept in the slot's link: the
// same record written again, or added again in the slot it was deleted from, never comes
// out as the same bytes, and every way of reading records still deciphers them.
TEST(OwnerPassword, EveryWriteOfARecordTakesAKeyStreamOfItsOwn) {
  recordstest::ScratchDir dir;
  const auto& decl = vend::files::user();
  const std::string path = dir.file("USER_.DAT");
  // Slot n starts at 249 + (n - 1) * 55, so slot 2 is at 304. The first byte is the status, then
  // come 4 bytes of link and 50 of record.
  constexpr std::size_t kFirst = 249, kSlot = 55;
  // Reads the file from disk on each call, so that it returns the enciphered bytes and not the
  // deciphered buffer. The status byte is skipped.
  auto stored = [&](std::uint32_t n) {  // the link and the record bytes of slot n
    const Bytes b = readBytes(path);
    const auto at = static_cast<long>(kFirst + (n - 1) * kSlot);
    return Bytes(b.begin() + at + 1, b.begin() + at + static_cast<long>(kSlot));
  };
  auto fill = [](rt::RecordFile& f, int seq, const char* last, const char* password) {
    f.clear();
    f.setNumber(vend::usr::SEQNO, seq);
    f.setText(vend::usr::LNAME, last);
    f.setText(vend::usr::FNAME, "Alexandra");
    f.setText(vend::usr::PASSWORD, password);
  };
  rt::RecordFile u(decl);
  u.setOwnerPassword("SECRET1");
  u.setName(path);
  u.create();
  ASSERT_EQ(rt::errorCode(), 0);
  fill(u, 1, "Smithson", "PW1");
  u.add();
  fill(u, 2, "Jones", "PW2");
  u.add();
  ASSERT_EQ(rt::errorCode(), 0);
  // Collects four images of the same record in slot 1: from the first add, two rewrites and the
  // add after a deletion.
  std::vector<Bytes> slot1{stored(1)};
  for (int i = 0; i < 2; ++i) {  // written again as it stands
    u.get(1);
    u.put();
    ASSERT_EQ(rt::errorCode(), 0);
    slot1.push_back(stored(1));
  }
  // The freed slot is the next one reused, so the record returns to slot 1; the pointer is checked
  // because images of different slots would make the comparison meaningless.
  u.get(1);
  u.remove();
  fill(u, 1, "Smithson", "PW1");
  u.add();  // the same record again, in the same slot
  ASSERT_EQ(rt::errorCode(), 0);
  ASSERT_EQ(u.pointer(), 1);
  slot1.push_back(stored(1));
  // All six pairs are compared without the first 4 bytes. Those hold the link, and a difference
  // there alone would hide record bytes that came out the same.
  for (std::size_t i = 0; i < slot1.size(); ++i)
    for (std::size_t j = i + 1; j < slot1.size(); ++j)
      EXPECT_NE(Bytes(slot1[i].begin() + 4, slot1[i].end()),
                Bytes(slot1[j].begin() + 4, slot1[j].end()))
          << "writes " << i << " and " << j << " of the same record share a key stream";
  // A batch: a slot added and rewritten before the flush, and a slot on disk rewritten.
  u.stream();
  fill(u, 3, "Ng", "PW3");
  u.add();
  // Record 3 has not been flushed yet, so this read must find it in the batch, and the put then
  // replaces a pending record instead of one on disk.
  u.get(3);
  u.setText(vend::usr::PASSWORD, "PW33");
  u.put();
  u.get(2);
  u.setText(vend::usr::PASSWORD, "PW22");
  u.put();
  u.flush();
  ASSERT_EQ(rt::errorCode(), 0);
  u.close();

  // Reads in record order and then looks one record up by name, so both the slots and the key are
  // covered. Where the lookup fails, the error text goes into the list and shows up in the
  // mismatch.
  auto readBack = [&]() {
    std::vector<std::string> out;
    u.set();
    for (u.next(); rt::errorCode() == 0; u.next())
      out.push_back(std::to_string(u.pointer()) + " " + u.text(vend::usr::LNAME).substr(0, 8) +
                    " " + u.text(vend::usr::PASSWORD));
    // The buffer still holds the last record read, so it is cleared before the key's fields are
    // filled in for the lookup.
    u.clear();
    u.setText(vend::usr::LNAME, "Ng");
    u.setText(vend::usr::FNAME, "Alexandra");
    u.key("U_:NAMEKEY").get();
    out.push_back(rt::errorCode() == 0 ? "by name " + std::to_string(u.pointer())
                                       : rt::errorText());
    return out;
  };
  // Passwords are padded to 8 characters. PW22 and PW33 show that the batch's last values won over
  // those written first.
  const std::vector<std::string> want = {"1 Smithson PW1     ", "2 Jones    PW22    ",
                                         "3 Ng       PW33    ", "by name 3"};
  u.share();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(readBack(), want);
  u.close();
  EXPECT_EQ(vend::filecheck::check(decl, path, "SECRET1"), std::vector<std::string>{});
  // Works from the closed file and leaves it open, so readBack() can follow without another
  // share().
  u.build();  // the key files made again from the deciphered records
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(readBack(), want);
  u.close();
  EXPECT_EQ(vend::filecheck::check(decl, path, "SECRET1"), std::vector<std::string>{});
}

// A file as another program of the suite writes it: header and definitions assembled here
// byte by byte, a live slot whose link holds something, key files built from the records.
TEST(OtherPrograms, AFileWrittenElsewhereToTheFormatOpensAndReads) {
  recordstest::ScratchDir dir;
  const auto& decl = vend::files::netcode();
  // The fields left at zero here are ones that an open must accept as they stand; the rest are set
  // by offset below.
  Bytes b(85, 0);
  b[0] = 'Q';
  b[1] = 'D';
  put16(b, 2, 0xA0);
  b[4] = 1;
  put32(b, 5, 3);     // slots
  put32(b, 9, 1);     // deleted
  put16(b, 13, 3);    // fields
  // A slot is 5 bytes of status and link plus a record of 2 + 20 + 2 = 24 bytes.
  put16(b, 19, 29);   // slot size
  // The first slot follows the 85-byte header, three field entries of 27 bytes and a key
  // definition of 25: 85 + 81 + 25 = 191. The assertion below checks this against the bytes put
  // together.
  put32(b, 21, 191);  // first slot
  put32(b, 25, 3);    // highest
  put32(b, 29, 1);    // lowest
  put32(b, 33, 2);    // chain
  const std::string names = "RECORD                  NET   ";
  std::copy(names.begin(), names.end(), b.begin() + 37);
  put32(b, 75, 12345);
  put32(b, 79, 70000);
  // Appends one 27-byte entry, with the name padded to 16 characters as the format stores it. The
  // calls must come in field order, before the key definition, since position alone tells the
  // entries apart.
  auto field = [&](int type, const char* name, int offset, int length, int d) {
    Bytes e(27, 0);
    e[0] = static_cast<std::uint8_t>(type);
    std::string n = name;
    n.resize(16, ' ');
    std::copy(n.begin(), n.end(), e.begin() + 1);
    put16(e, 17, static_cast<std::uint16_t>(offset));
    put16(e, 19, static_cast<std::uint16_t>(length));
    e[21] = static_cast<std::uint8_t>(d);
    b.insert(b.end(), e.begin(), e.end());
  };
  field(3, "NET:CODE", 0, 2, 0);
  field(3, "NET:TERMS", 2, 20, 0);
  field(8, "NET:DAYS", 22, 2, 3);
  Bytes key = recordstest::unhex(
      "01 4E 45 54 3A 54 45 52 4D 43 4F 44 45 20 20 20 20 20 02 03 01 00 00 00 02");
  b.insert(b.end(), key.begin(), key.end());
  ASSERT_EQ(b.size(), 191u);
  // Appends a slot filled with spaces and puts the code at byte 5, where the record starts. The
  // last two bytes hold the days as decimal digits, so 0x10 is read back as 10.
  auto slot = [&](int status, std::uint32_t link, const std::string& code, int days) {
    Bytes s(29, 0x20);
    s[0] = static_cast<std::uint8_t>(status);
    put32(s, 1, link);
    std::copy(code.begin(), code.end(), s.begin() + 5);
    s[27] = 0;
    s[28] = static_cast<std::uint8_t>(days);
    b.insert(b.end(), s.begin(), s.end());
  };
  slot(0x05, 0xDEADBEEF, "10", 0x10);
  // Bit 0x10 marks the slot as deleted, and its link of 0 ends the chain that the header starts at
  // slot 2.
  slot(0x11, 0, "20", 0x20);
  slot(0x01, 7, "30", 0x30);
  const std::string path = dir.file("NETCODE.DAT");
  writeBytes(path, b);
  // The key gets entries for slots 1 and 3 and none for the deleted slot 2, in rising key order.
  std::vector<rt::KeyEntry> entries = {{recordstest::unhex("31 30"), 1},
                                       {recordstest::unhex("33 30"), 3}};
  ASSERT_EQ(
      rt::KeyFile::build(recordstest::keyPath(path, 1), recordstest::keySpec(decl, 1), entries), 0);

  rt::RecordFile n(decl);
  n.setName(path);
  n.share();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(n.records(), 2);
  n.set();
  n.next();
  EXPECT_EQ(n.text(vend::net::CODE), "10");
  EXPECT_EQ(n.number(vend::net::DAYS), 10);
  // The second read goes from slot 1 straight to slot 3, passing over the deleted one.
  n.next();
  EXPECT_EQ(n.text(vend::net::CODE), "30");
  // A change here keeps the bytes this system does not use.
  n.setText(vend::net::CODE, "20");
  n.add();
  ASSERT_EQ(rt::errorCode(), 0);
  // The new record takes slot 2 from the chain rather than a fourth slot, which leaves no deleted
  // slots.
  EXPECT_EQ(n.pointer(), 2);
  n.close();
  Bytes after = readBytes(path);
  // These 30 bytes are the names put in at offset 37, which must survive the header being written
  // again.
  EXPECT_EQ(Bytes(after.begin() + 37, after.begin() + 67), Bytes(b.begin() + 37, b.begin() + 67));
  // Slot 2 starts at 191 + 29 = 220, and its status has lost the deleted bit: 0x11 has become
  // 0x01.
  EXPECT_EQ(after[220], 0x01);
  EXPECT_EQ(df::get32(&after[221]), 0u);  // the reused slot kept its chain link (0)
  EXPECT_EQ(df::get32(&after[9]), 0u);
}

}  // namespace

namespace {

// A DOS name is looked up once: the next opens take the names this station listed. A file
// another station renamed since (another spelling, as a program of the suite that rebuilt
// it may leave) is looked up afresh when the open misses it, and opened, not made anew.
TEST(OpenNames, AFileRenamedSinceItWasLookedUpIsFoundAgain) {
  recordstest::ScratchDir dir;
  rt::setDriveRoot(dir.path());
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("MENU/DATA"));
  auto v = vend::files::makeFile(vend::files::vendors());
  v->create();
  ASSERT_EQ(rt::errorCode(), 0);
  v->clear();
  v->setText(vend::ven::CODE, "ACME");
  v->add();
  ASSERT_EQ(rt::errorCode(), 0);
  v->close();
  // Opening the file by its declared name once more makes sure that its present spelling has been
  // looked up before the files are renamed.
  v->share();
  ASSERT_EQ(rt::errorCode(), 0);
  v->close();
  const std::string data = dir.file("MENU/DATA/");
  // The names are collected first, because whether a directory iterator sees entries renamed while
  // it runs is unspecified.
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(data)) before.push_back(e.path().filename().string());
  for (const std::string& name : before) {
    std::string lower = name;
    // The cast to unsigned char is needed because tolower() is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::rename(data + name, data + lower);
  }
  v->share();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  EXPECT_EQ(v->records(), 1);
  v->close();
  // A capital letter in any name, or a count above the one before, would mean that the open had
  // made a new file beside the renamed one and hidden its records.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(data)) {
    ++files;
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
        << name << " made anew";
  }
  EXPECT_EQ(files, before.size());
  rt::setDriveRoot("");
}

}  // namespace
