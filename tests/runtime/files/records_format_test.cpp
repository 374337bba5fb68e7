// The bytes of data files: declarations, header, definitions, slots, field storage and key
// bytes, for each file of the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "data/files.h"
#include "data/settings.h"
#include "runtime/base/memory.h"
#include "runtime/files/cipher.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "support/records_support.h"

namespace {

using recordstest::hex;
using recordstest::readBytes;
using recordstest::unhex;
namespace df = rt::datafile;

// Keeps what follows the last backslash of the declared path, so "\MENU\DATA\VENDORS.DAT" gives
// "VENDORS.DAT". A path without a backslash comes back whole. The fixture joins the result to its
// scratch directory.
std::string baseName(const rt::FileDecl& d) {
  auto slash = d.path.find_last_of('\\');
  return slash == std::string::npos ? d.path : d.path.substr(slash + 1);
}

class RecordFiles : public ::testing::Test {
 protected:
  // The header test compares the stored date and time byte for byte, so the clock has to stand
  // still. 72687 is 1/1/2000; 4500001 is 12:30:00.00 counted in hundredths of a second, plus one:
  // 12.5 * 360000 = 4500000.
  void SetUp() override { rt::fixClock(72687, 4500001); }
  void TearDown() override { rt::fixClock(0, 0); }
  // Renames the file into the scratch directory before it is handed out, so that a later create()
  // works there and not at the declared path.
  std::unique_ptr<rt::RecordFile> make(const rt::FileDecl& d) {
    auto f = vend::files::makeFile(d);
    f->setName(dir.file(baseName(d)));
    return f;
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. The file is
  // therefore returned even when create() failed, and the caller's own checks go on.
  std::unique_ptr<rt::RecordFile> created(const rt::FileDecl& d) {
    auto f = make(d);
    f->create();
    EXPECT_EQ(rt::errorCode(), 0) << d.label << ": " << rt::errorText();
    return f;
  }
  // gtest builds a new fixture object for each test, so the tests share no directory and may reuse
  // the same file names.
  recordstest::ScratchDir dir;
};

// The expected sizes depend on one another. A slot is the record plus 5 bytes. The definitions
// take 27 bytes a field and 19 + 6 * components a key, and the first slot follows them and the
// 85-byte header. For VENDORS: 24 * 27 + 25 + 25 + 31 = 729, and 85 + 729 = 814.
TEST(Declarations, SizesFollowFromTheDeclarations) {
  // Expected layout of one key. The length is the sum of its components: VEN:VENADD has 35 + 30 =
  // 65 bytes. The limit shrinks as the key grows, from 83 for 2 bytes to 7 for 65.
  struct Key {
    const char* name;
    int length;
    int flags;
    int limit;
  };
  struct Case {
    const char* label;
    std::uint16_t flags;
    std::size_t fields;
    int record;
    int slot;
    std::size_t definitions;
    std::uint32_t first;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"VENDORS",
       0xA0,
       24,
       256,
       261,
       729,
       814,
       {{"VEN:VEND_KEY", 8, 0x20, 41},
        {"VEN:VNAME_KEY", 35, 0x30, 12},
        {"VEN:VENADD", 65, 0x30, 7}}},
      {"NETCODE", 0xA0, 3, 24, 29, 106, 191, {{"NET:TERMCODE", 2, 0x20, 83}}},
      {"PRODUCTS",
       0xA0,
       12,
       128,
       133,
       399,
       484,
       {{"PRO:ITEM_KEY", 20, 0x20, 20},
        {"PRO:VENCARY", 35, 0x30, 12},
        {"PRO:OWNERS", 10, 0x30, 35}}},
      {"PRNCTL_", 0xA0, 27, 606, 611, 754, 839, {{"PC_:NAMEKEY", 32, 0x20, 13}}},
      {"TagFile_",
       0xA0,
       4,
       15,
       20,
       182,
       267,
       {{"TF_:PTRKEY", 10, 0x60, 35}, {"TF_:VALKEY", 11, 0x70, 33}}},
      {"USER_",
       0xA6,
       4,
       50,
       55,
       164,
       249,
       {{"U_:SEQNOKEY", 2, 0x20, 83}, {"U_:NAMEKEY", 40, 0x20, 11}}},
      {"ACCESS_",
       0xA6,
       2,
       4,
       9,
       116,
       201,
       {{"A_:U_D_KEY", 4, 0x20, 62}, {"A_:D_U_KEY", 4, 0x20, 62}}},
      {"PASS_", 0xA6, 2, 6, 11, 79, 164, {{"P_:KEY", 4, 0x20, 62}}},
      {"LOCKOUT_", 0xA0, 4, 14, 19, 133, 218, {{"LK_:USERKEY", 4, 0x20, 62}}},
  };
  // A file added to the system without a row here fails at this point. Rows are looked up by label
  // below, so their order is free.
  ASSERT_EQ(vend::files::all().size(), std::size(cases));
  for (const auto& c : cases) {
    const rt::FileDecl* d = vend::files::declaration(c.label);
    ASSERT_NE(d, nullptr) << c.label;
    SCOPED_TRACE(c.label);
    EXPECT_EQ(df::declarationProblem(*d), "");
    EXPECT_EQ(d->flags, c.flags);
    EXPECT_EQ(d->fields.size(), c.fields);
    EXPECT_EQ(d->recordLength, c.record);
    EXPECT_EQ(df::slotSize(*d), c.slot);
    // The size is computed one way and the bytes are built another; both must agree, because the
    // first slot's position rests on it.
    EXPECT_EQ(df::definitionsSize(*d), c.definitions);
    EXPECT_EQ(df::definitions(*d).size(), c.definitions);
    EXPECT_EQ(df::firstSlot(*d), c.first);
    // Must be an ASSERT: the loop below indexes the declared keys by the expected count.
    ASSERT_EQ(d->keys.size(), c.keys.size());
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      df::KeyLayout layout(*d, d->keys[k]);
      EXPECT_EQ(d->keys[k].name, c.keys[k].name);
      EXPECT_EQ(layout.length(), c.keys[k].length) << c.keys[k].name;
      EXPECT_EQ(layout.flags(), c.keys[k].flags) << c.keys[k].name;
      EXPECT_EQ(layout.shape().limit(), c.keys[k].limit) << c.keys[k].name;
    }
    // Every byte of the record belongs to exactly one field that is not a group.
    std::vector<int> cover(d->recordLength, 0);
    // A group lies over its members' bytes, so counting it would count them twice. A gap in the
    // declaration leaves a 0 and an overlap gives 2 or more.
    for (const auto& f : d->fields)
      if (f.type != rt::FieldType::Group)
        for (int i = 0; i < f.length; ++i) ++cover[static_cast<std::size_t>(f.offset + i)];
    EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int n) { return n == 1; }));
  }
  // The lookup ignores case and returns the shared declaration itself, not a copy. The second
  // check shows that a mere beginning of a label, VENDOR for VENDORS, finds nothing.
  EXPECT_EQ(vend::files::declaration("tagfile_"), &vend::files::tagFile());
  EXPECT_EQ(vend::files::declaration("VENDOR"), nullptr);
}

TEST(Declarations, GlobalFilesAndFieldNames) {
  EXPECT_EQ(vend::VENDORS.decl().label, "VENDORS");
  EXPECT_EQ(vend::TagFile_.name(), "TagFile_.DAT");
  EXPECT_EQ(vend::VENDORS.name(), "\\MENU\\DATA\\VENDORS.DAT");
  EXPECT_EQ(vend::VENDORS_OPEN + vend::NETCODE_OPEN + vend::PRODUCTS_OPEN + vend::PRNCTL_OPEN +
                vend::TAGFILE_OPEN,
            0);
  // This is a global buffer that another test also uses, so it is cleared before and after.
  rt::RecordFile& v = vend::VENDORS;
  v.clear();
  v.setText(vend::ven::CODE, "ACME");
  // A name given as text is matched without regard to case. The 52 characters are cut to the
  // field's 35, the last of which is the blank after "Greater".
  v.setText("ven:name", "Acme Supply Company of the Greater Metropolitan Area");
  v.setNumber(vend::ven::LIMIT, 1500.5);
  v.setNumber(vend::ven::STARTDATE, 72687);
  EXPECT_EQ(v.text(vend::ven::CODE), "ACME    ");
  EXPECT_EQ(v.text(vend::ven::NAME), "Acme Supply Company of the Greater ");
  EXPECT_DOUBLE_EQ(v.number(vend::ven::LIMIT), 1500.5);
  EXPECT_DOUBLE_EQ(v.number(vend::ven::STARTDATE), 72687);
  // A Long lies in the record low byte first: 72687 is 0x00011BEF. Offset 223 is where
  // VEN:STARTDATE begins, the DF 00 of its entry in the definitions test.
  EXPECT_EQ(hex({v.record().begin() + 223, v.record().begin() + 227}), "EF 1B 01 00");
  // A group reads and writes its members' bytes.
  rt::RecordFile& p = vend::PRNCTL_;
  p.clear();
  // The literal is split in two because a hex escape takes every hex digit that follows, and E is
  // one.
  p.setText(vend::pc::BOLDON,
            "\x1b"
            "E");
  // The member's text appears at the very start of the group, and the third character is already
  // padding.
  EXPECT_EQ(p.text(vend::pc::BOLD).substr(0, 3),
            "\x1b"
            "E ");
  EXPECT_EQ(p.text(vend::pc::BOLD).size(), 60u);
  v.clear();
  p.clear();
}

// A field handle works only on the file whose prefix it names (and within its buffer).
TEST(Declarations, AFieldOfAnotherFileIsRefused) {
  rt::RecordFile v(vend::files::vendors());
  EXPECT_NO_THROW((void)v.text(vend::ven::CODE));
  EXPECT_THROW((void)v.text(vend::pc::BOLD), std::invalid_argument);
  // Only the name is altered; offset and length still fit the buffer, so the name alone must cause
  // the refusal. The names try a longer and a shorter prefix, a missing colon, an empty name and
  // an empty prefix.
  for (const char* name : {"VENX:CODE", "VE:CODE", "VEN", "VENCODE", "", ":CODE"}) {
    rt::FieldRef f = vend::ven::CODE;
    f.name = name;
    EXPECT_THROW((void)v.number(f), std::invalid_argument) << name;
  }
  // Here the prefix is right but the offset equals the buffer size, the first position outside it.
  rt::FieldRef past = vend::ven::CODE;
  past.offset = static_cast<std::uint16_t>(v.record().size());
  EXPECT_THROW((void)v.text(past), std::invalid_argument);
}

// Compares differences, since other buffers may already be counted. The inner block destroys both
// files, which must bring the figure back to where it was.
TEST(Declarations, RecordBuffersCountInTheMemoryFigure) {
  const auto before = rt::memory::held();
  {
    rt::RecordFile a(vend::files::prnctl());
    rt::RecordFile b(vend::files::vendors());
    EXPECT_EQ(rt::memory::held() - before, 606 + 256);
  }
  EXPECT_EQ(rt::memory::held(), before);
}

TEST(FieldStorage, PackedDecimals) {
  // digits counts the places before the decimal point and places those after it; back is what
  // unpacking must give, which differs from value when it was rounded or cut to the largest.
  struct Case {
    double value;
    int digits, places;
    const char* bytes;
    double back;
  };
  // The first half-byte is the sign, 0 or 8, and the digits follow, high ones first. With 9 and 2
  // that is 1 + 11 half-bytes, or 6 bytes: 12345.67 becomes 0 00001234567.
  const Case cases[] = {
      {-12345.67, 9, 2, "80 00 01 23 45 67", -12345.67},
      {12345.67, 9, 2, "00 00 01 23 45 67", 12345.67},
      {0, 9, 2, "00 00 00 00 00 00", 0},
      {1.005, 5, 2, "00 00 01 01", 1.01},  // rounded as typed, not as the double is
      {2.675, 5, 2, "00 00 02 68", 2.68},
      {-0.004, 5, 2, "00 00 00 00", 0},  // rounds to 0: no negative zero
      {-0.005, 5, 2, "80 00 00 01", -0.01},
      {99999.999, 5, 2, "09 99 99 99", 99999.99},  // too large: the largest value
      {1234567890, 9, 0, "09 99 99 99 99", 999999999},
      {-1e300, 9, 0, "89 99 99 99 99", -999999999},
      {123.4, 3, 1, "01 23 40", 123.4},  // d + p even: the last half-byte is 0
      {30, 3, 0, "00 30", 30},
      {305551212, 9, 0, "03 05 55 12 12", 305551212},
      {18005551212.0, 11, 0, "01 80 05 55 12 12", 18005551212.0},
  };
  for (const auto& c : cases) {
    // Filled with 0xEE, so that a byte packDecimal fails to write shows up in the comparison.
    std::vector<std::uint8_t> out(df::decimalSize(c.digits, c.places), 0xEE);
    rt::packDecimal(c.value, c.digits, c.places, out);
    EXPECT_EQ(hex(out), c.bytes) << c.value;
    EXPECT_DOUBLE_EQ(rt::unpackDecimal(out, c.digits, c.places), c.back) << c.value;
  }
  // Arbitrary bytes read back as some number, never anything worse.
  std::vector<std::uint8_t> junk = unhex("FF FF FF FF FF FF");
  EXPECT_TRUE(std::isfinite(rt::unpackDecimal(junk, 9, 2)));
}

// A small declaration with one key per field type.
rt::FileDecl typesDecl(std::uint8_t stringFlags) {
  // The four fields fill the 16 bytes without a gap: 4 + 2 + 4 + 6. Key numbers count from 1 in
  // the order of d.keys, so 1 is the string, 2 the short, 3 the long and 4 the decimal. Only the
  // string key's flags vary, to show the effect of 0x20 on case.
  rt::FileDecl d;
  d.label = "TYPES";
  d.path = "TYPES.DAT";
  d.prefix = "TY";
  d.recordLength = 16;
  d.flags = rt::fileflag::Reuse | rt::fileflag::Create;
  d.fields = {
      {"TY:S", rt::FieldType::String, 0, 4, 0, 0, false, false},
      {"TY:H", rt::FieldType::Short, 4, 2, 0, 0, false, false},
      {"TY:L", rt::FieldType::Long, 6, 4, 0, 0, false, false},
      {"TY:D", rt::FieldType::Decimal, 10, 6, 9, 2, false, false},
  };
  d.keys = {{"TY:SK", {"TY:S"}, stringFlags},
            {"TY:HK", {"TY:H"}, 0x20},
            {"TY:LK", {"TY:L"}, 0x20},
            {"TY:DK", {"TY:D"}, 0x20}};
  return d;
}

TEST(KeyBytes, EachFieldTypeEncodesItsNaturalOrder) {
  rt::RecordFile f(typesDecl(0x20));
  struct Case {
    const char* field;
    double value;
    int key;
    const char* bytes;
  };
  // Integers are turned high byte first with the sign bit flipped, so -1, FF FF FF FF, becomes 7F
  // FF FF FF and sorts just below 0. A positive decimal gets a leading 8. A negative one has every
  // bit of its stored form inverted: 80 00 01 23 45 67 becomes 7F FF FE DC BA 98, so larger
  // amounts sort lower.
  const Case numbers[] = {
      {"TY:L", -1, 3, "7F FF FF FF"},
      {"TY:L", 0, 3, "80 00 00 00"},
      {"TY:L", 1, 3, "80 00 00 01"},
      {"TY:L", INT_MIN, 3, "00 00 00 00"},
      {"TY:L", INT_MAX, 3, "FF FF FF FF"},
      {"TY:H", -1, 2, "7F FF"},
      {"TY:H", 0, 2, "80 00"},
      {"TY:H", 256, 2, "81 00"},
      {"TY:D", 0, 4, "80 00 00 00 00 00"},
      {"TY:D", -12345.67, 4, "7F FF FE DC BA 98"},
      {"TY:D", 12345.67, 4, "80 00 01 23 45 67"},
  };
  for (const auto& c : numbers) {
    f.clear();
    f.setNumber(c.field, c.value);
    EXPECT_EQ(hex(f.key(c.key).bytes()), c.bytes) << c.field << " " << c.value;
  }
  f.clear();
  // The brace, 0x7B, comes right after z and 0x84 lies outside ASCII, so both would catch a
  // folding range that is too wide.
  f.setText("TY:S", "ab{\x84");
  EXPECT_EQ(hex(f.key(1).bytes()), "41 42 7B 84");  // only a to z change
  // Without flag 0x20 the text enters the key as it was typed.
  rt::RecordFile cased(typesDecl(0x00));
  cased.setText("TY:S", "ab{\x84");
  EXPECT_EQ(hex(cased.key(1).bytes()), "61 62 7B 84");

  // Random pairs: the byte order of the keys is the order of the values.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> longs(INT_MIN, INT_MAX);
  std::uniform_int_distribution<int> cents(-99999999, 99999999);
  for (int i = 0; i < 2000; ++i) {
    // Odd rounds test the Long key, even rounds the Decimal key. The decimals are whole cents up
    // to 999999.99, so storing them neither rounds to another value nor hits the field's largest.
    const double a = i % 2 ? longs(rng) : cents(rng) / 100.0;
    const double b = i % 2 ? longs(rng) : cents(rng) / 100.0;
    const int key = i % 2 ? 3 : 4;
    const char* field = i % 2 ? "TY:L" : "TY:D";
    f.setNumber(field, a);
    // Taken as a value of its own, because the next setNumber overwrites the same record buffer.
    auto ka = f.key(key).bytes();
    f.setNumber(field, b);
    auto kb = f.key(key).bytes();
    EXPECT_EQ(a < b, ka < kb) << a << " " << b;
    EXPECT_EQ(a == b, ka == kb) << a << " " << b;
  }
}

TEST(KeyBytes, BlankRecordsAndTheBlankKeyFlag) {
  rt::RecordFile& v = vend::VENDORS;
  v.clear();
  EXPECT_TRUE(v.key(1).leftOut());
  EXPECT_TRUE(v.key(2).leftOut());
  EXPECT_TRUE(v.key(3).leftOut());
  // The third key is made of name and address, while the second holds the name alone, so this one
  // change brings in only the third.
  v.setText(vend::ven::ADDRESS, "1 Main St");
  EXPECT_TRUE(v.key(2).leftOut());
  EXPECT_FALSE(v.key(3).leftOut());  // one component that is not blank is enough
  v.setText(vend::ven::NAME, "Acme");
  EXPECT_TRUE(v.key(1).leftOut());  // blank code
  EXPECT_FALSE(v.key(2).leftOut());
  v.clear();
  rt::RecordFile& t = vend::TagFile_;
  t.clear();
  EXPECT_FALSE(t.key(1).leftOut());  // 0x40: all-zero tags are kept
  EXPECT_FALSE(t.key(2).leftOut());
  // The zero long and zero short have their sign bits flipped, and the text part is five blanks: 4
  // + 2 + 5 = 11 bytes.
  EXPECT_EQ(hex(t.key(2).bytes()), "80 00 00 00 80 00 20 20 20 20 20");
}

TEST(KeyBytes, ClearToHighestAndLowestBracketsEveryValue) {
  rt::RecordFile f(typesDecl(0x20));
  // An argument of 1 sets each field to its highest value and -1 to its lowest, while a plain
  // clear() leaves blanks and zeros. The keys built from the two extremes must enclose the key of
  // any other record.
  f.clear(1);
  const std::vector<std::vector<std::uint8_t>> high = {f.key(1).bytes(), f.key(2).bytes(),
                                                       f.key(3).bytes(), f.key(4).bytes()};
  EXPECT_EQ(hex(high[0]), "FF FF FF FF");
  EXPECT_EQ(f.number("TY:H"), 32767);
  EXPECT_EQ(f.number("TY:L"), INT_MAX);
  EXPECT_DOUBLE_EQ(f.number("TY:D"), 999999999.99);
  f.clear(-1);
  const std::vector<std::vector<std::uint8_t>> low = {f.key(1).bytes(), f.key(2).bytes(),
                                                      f.key(3).bytes(), f.key(4).bytes()};
  EXPECT_EQ(hex(low[0]), "00 00 00 00");
  EXPECT_EQ(f.number("TY:H"), -32768);
  EXPECT_DOUBLE_EQ(f.number("TY:D"), -999999999.99);
  std::mt19937 rng(3);
  for (int i = 0; i < 500; ++i) {
    f.clear();
    // Gives 1 to 255, so the one-character string is never a zero byte.
    f.setText("TY:S", std::string(1, static_cast<char>(rng() % 255 + 1)));
    f.setNumber("TY:H", static_cast<int>(rng() % 65536) - 32768);
    f.setNumber("TY:L", static_cast<double>(static_cast<std::int32_t>(rng())));
    // Thirds have endless decimals, so rounding on storage is exercised as well.
    f.setNumber("TY:D", (static_cast<int>(rng() % 2000000) - 1000000) / 3.0);
    for (int k = 1; k <= 4; ++k) {
      // Equality is allowed, since a random value may be the extreme itself. Keys count from 1 and
      // the vectors from 0.
      EXPECT_LE(low[static_cast<std::size_t>(k - 1)], f.key(k).bytes());
      EXPECT_GE(high[static_cast<std::size_t>(k - 1)], f.key(k).bytes());
    }
  }
  f.clear();
  EXPECT_EQ(f.text("TY:S"), "    ");
  EXPECT_EQ(hex({f.record().begin() + 4, f.record().end()}), "00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(RecordFiles, NewFilesHaveTheirHeaderAndDefinitionsByteForByte) {
  for (const rt::FileDecl* d : vend::files::all()) {
    SCOPED_TRACE(d->label);
    auto f = created(*d);
    f->close();
    auto bytes = readBytes(dir.file(baseName(*d)));
    // With no records, the file ends exactly where slot 1 would start.
    ASSERT_EQ(bytes.size(), df::firstSlot(*d));
    df::Header h;
    std::copy(bytes.begin(), bytes.begin() + 85, h.bytes.begin());
    const bool owner = d->flags & rt::fileflag::Owner;
    std::vector<std::uint8_t> defs(bytes.begin() + 85, bytes.end());
    // Owner files are deciphered in place with the password and the prefix, so that from here on
    // both kinds are compared with the same plain bytes.
    if (owner) {
      rt::OwnerCipher c(vend::OWNER_PASSWORD(), d->prefix);
      // As stored, the structure name is not readable.
      EXPECT_NE(std::string(h.bytes.begin() + 37, h.bytes.begin() + 43), "RECORD");
      // The first four bytes, the flags among them, are not enciphered, so the cipher starts after
      // them.
      c.apply(rt::OwnerCipher::Region::Header, 0, std::span(h.bytes).subspan(4));
      std::size_t at = 0;
      // Each definition is a region of its own with its own index. The position at runs on from
      // the fields into the keys, whose index starts again at 0.
      for (std::size_t i = 0; i < d->fields.size(); ++i, at += 27)
        c.apply(rt::OwnerCipher::Region::Field, static_cast<std::uint32_t>(i),
                std::span(defs).subspan(at, 27));
      for (std::size_t i = 0; i < d->keys.size(); ++i) {
        const std::size_t n = 19 + 6 * d->keys[i].components.size();
        c.apply(rt::OwnerCipher::Region::Key, static_cast<std::uint32_t>(i),
                std::span(defs).subspan(at, n));
        at += n;
      }
      // Has to follow the deciphering, as both the stored sum and the bytes it covers are read in
      // plain form.
      EXPECT_EQ(h.checksum(), df::checksum(h));
      EXPECT_NE(h.checksum(), 0);
    }
    std::string prefix = d->prefix;
    prefix.resize(3, ' ');
    // Built by hand from the layout, not by the code under test. Bytes 5 to 12 are the slot and
    // deleted counts, both 0 in a new file.
    std::vector<std::uint8_t> want = {0x51,
                                      0x44,
                                      static_cast<std::uint8_t>(d->flags),
                                      0,
                                      static_cast<std::uint8_t>(d->keys.size()),
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0};
    want.push_back(static_cast<std::uint8_t>(d->fields.size()));
    want.insert(want.end(), {0, 0, 0, 0, 0});
    // Two bytes, low one first. PRNCTL_ needs the second: 611 is 0x0263, stored as 63 02.
    want.push_back(static_cast<std::uint8_t>(df::slotSize(*d)));
    want.push_back(static_cast<std::uint8_t>(df::slotSize(*d) >> 8));
    const std::uint32_t first = df::firstSlot(*d);
    for (int i = 0; i < 4; ++i) want.push_back(static_cast<std::uint8_t>(first >> (8 * i)));
    // Highest record, lowest record and the chain of deleted slots, four bytes each, all 0 while
    // there are no records.
    want.insert(want.end(), 12, 0);
    for (char c : std::string("RECORD      ")) want.push_back(static_cast<std::uint8_t>(c));
    want.insert(want.end(), 12, 0x20);
    for (char c : prefix) want.push_back(static_cast<std::uint8_t>(c));
    want.insert(want.end(), 3, 0x20);
    want.insert(want.end(), 8, 0);
    for (auto b : unhex("21 AA 44 00 EF 1B 01 00")) want.push_back(b);  // 12:30:00.00, 1/1/2000
    // The sum was checked against df::checksum above, so it may be copied here. Files without an
    // owner must hold 0.
    want.push_back(static_cast<std::uint8_t>(owner ? h.checksum() : 0));
    want.push_back(static_cast<std::uint8_t>(owner ? h.checksum() >> 8 : 0));
    EXPECT_EQ(hex({h.bytes.begin(), h.bytes.end()}), hex(want));
    EXPECT_EQ(hex(defs), hex(df::definitions(*d)));
    // Each key file exists, empty.
    for (int k = 1; k <= static_cast<int>(d->keys.size()); ++k) {
      // Starts at -1, so a 0 afterwards must come from keyEntries. It tells an empty key file from
      // one that could not be read.
      int error = -1;
      EXPECT_TRUE(recordstest::keyEntries(*d, dir.file(baseName(*d)), k, &error).empty());
      EXPECT_EQ(error, 0);
    }
  }
}

TEST(Definitions, EntriesByteForByte) {
  const auto& v = vend::files::vendors();
  auto defs = df::definitions(v);
  // Returns n bytes from position at as hex. Field entries start at multiples of 27, and the key
  // entries follow the last field.
  auto entry = [&](std::size_t at, std::size_t n) {
    return hex({defs.begin() + static_cast<long>(at), defs.begin() + static_cast<long>(at + n)});
  };
  EXPECT_EQ(entry(0, 27),
            "03 56 45 4E 3A 43 4F 44 45 20 20 20 20 20 20 20 20 00 00 08 00 00 00 00 00 00 00");
  // After the type and the 16-byte name come the offset, 0x5F = 95, and the length, 5, low byte
  // first, then 9 digits and 0 places.
  EXPECT_EQ(entry(5 * 27, 27),
            "08 56 45 4E 3A 5A 49 50 20 20 20 20 20 20 20 20 20 5F 00 05 00 09 00 00 00 00 00");
  EXPECT_EQ(entry(15 * 27, 27),
            "01 56 45 4E 3A 53 54 41 52 54 44 41 54 45 20 20 20 DF 00 04 00 00 00 00 00 00 00");
  EXPECT_EQ(entry(18 * 27, 27),
            "08 56 45 4E 3A 4C 49 4D 49 54 20 20 20 20 20 20 20 E9 00 06 00 09 02 00 00 00 00");
  // VEN:VENADD, the third key: two components, fields 2 and 3.
  EXPECT_EQ(entry(24 * 27 + 25 + 25, 31),
            "02 56 45 4E 3A 56 45 4E 41 44 44 20 20 20 20 20 20 30 41 "
            "03 02 00 08 00 23 03 03 00 2B 00 1E");
  const auto pc = df::definitions(vend::files::prnctl());
  EXPECT_EQ(hex({pc.begin() + 2 * 27, pc.begin() + 3 * 27}),
            "07 50 43 5F 3A 43 50 49 20 20 20 20 20 20 20 20 20 24 00 5A 00 00 00 00 00 00 00");
  // The offset, 336 or 0x0150, shows that both of its bytes are stored.
  EXPECT_EQ(hex({pc.begin() + 17 * 27, pc.begin() + 18 * 27}),
            "03 50 43 5F 3A 55 4E 44 45 52 4C 49 4E 45 4F 46 46 50 01 1E 00 00 00 00 00 00 00");
  const auto tf = df::definitions(vend::files::tagFile());
  EXPECT_EQ(hex({tf.begin() + 4 * 27, tf.begin() + 4 * 27 + 37}),
            "03 54 46 5F 3A 50 54 52 4B 45 59 20 20 20 20 20 20 60 0A "
            "01 01 00 00 00 04 06 02 00 04 00 02 01 03 00 06 00 04");
}

TEST_F(RecordFiles, SlotsByteForByteThroughAddChangeAndDelete) {
  auto f = created(vend::files::netcode());
  const std::string path = dir.file("NETCODE.DAT");
  f->setText(vend::net::CODE, "30");
  f->setText(vend::net::TERMS, "Net 30");
  f->setNumber(vend::net::DAYS, 30);
  f->add();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(f->pointer(), 1);
  auto bytes = readBytes(path);
  ASSERT_EQ(bytes.size(), 191u + 29u);
  // One status byte and four more bytes come before the 24 record bytes: code 33 30, the terms
  // padded to 20, and the days packed as 00 30.
  EXPECT_EQ(
      hex({bytes.begin() + 191, bytes.end()}),
      "01 00 00 00 00 33 30 4E 65 74 20 33 30 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 30");
  EXPECT_EQ(hex({bytes.begin() + 5, bytes.begin() + 13}), "01 00 00 00 00 00 00 00");
  EXPECT_EQ(hex({bytes.begin() + 25, bytes.begin() + 37}), "01 00 00 00 01 00 00 00 00 00 00 00");
  auto entries = recordstest::keyEntries(vend::files::netcode(), path, 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(hex(entries[0].key), "33 30");
  EXPECT_EQ(entries[0].record, 1u);

  f->setNumber(vend::net::DAYS, 45);
  f->put();
  ASSERT_EQ(rt::errorCode(), 0);
  bytes = readBytes(path);
  // The change adds 0x04 to the status byte, and the deletion below adds 0x10 to that, giving
  // 0x15. Reusing the slot starts again from 0x01.
  EXPECT_EQ(bytes[191], 0x05);
  EXPECT_EQ(hex({bytes.end() - 2, bytes.end()}), "00 45");

  f->remove();
  ASSERT_EQ(rt::errorCode(), 0);
  bytes = readBytes(path);
  EXPECT_EQ(bytes[191], 0x15);
  EXPECT_EQ(hex({bytes.begin() + 192, bytes.begin() + 196}), "00 00 00 00");
  EXPECT_EQ(hex({bytes.end() - 2, bytes.end()}), "00 45");  // the record bytes stay
  // slots 1, deleted 1, highest 0, lowest 0, chain 1
  EXPECT_EQ(hex({bytes.begin() + 5, bytes.begin() + 13}), "01 00 00 00 01 00 00 00");
  EXPECT_EQ(hex({bytes.begin() + 25, bytes.begin() + 37}), "00 00 00 00 00 00 00 00 01 00 00 00");
  EXPECT_TRUE(recordstest::keyEntries(vend::files::netcode(), path, 1).empty());
  // The slot still exists in the file, but records() does not count deleted ones: 1 - 1 = 0.
  EXPECT_EQ(f->records(), 0);

  // The next addition takes slot 1 again; the slot count stays 1.
  f->setText(vend::net::CODE, "10");
  f->add();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(f->pointer(), 1);
  bytes = readBytes(path);
  EXPECT_EQ(bytes.size(), 191u + 29u);
  EXPECT_EQ(bytes[191], 0x01);
  // The deleted count is back to 0 and, below, the chain is empty again, since its only slot was
  // taken.
  EXPECT_EQ(hex({bytes.begin() + 5, bytes.begin() + 13}), "01 00 00 00 00 00 00 00");
  EXPECT_EQ(hex({bytes.begin() + 25, bytes.begin() + 37}), "01 00 00 00 01 00 00 00 00 00 00 00");
}

TEST_F(RecordFiles, BlankKeysCaseAndDuplicatesInRealKeyFiles) {
  auto v = created(vend::files::vendors());
  const std::string path = dir.file("VENDORS.DAT");
  const auto& decl = vend::files::vendors();
  // Records are numbered 1 to 5 in this order, so the numbers in the key files can be traced back:
  // Delta is 4, with a blank code, and E1 is 5, with a blank name.
  const char* names[][2] = {
      {"B1", "BETA"}, {"A1", "alpha"}, {"G1", "Gamma"}, {"", "Delta"}, {"E1", ""}};
  for (auto& n : names) {
    v->clear();
    v->setText(vend::ven::CODE, n[0]);
    v->setText(vend::ven::NAME, n[1]);
    v->add();
    ASSERT_EQ(rt::errorCode(), 0) << n[0];
  }
  auto codes = recordstest::keyEntries(decl, path, 1);
  ASSERT_EQ(codes.size(), 4u);  // the blank code is left out
  auto byName = recordstest::keyEntries(decl, path, 2);
  std::vector<std::uint32_t> order;
  for (auto& e : byName) order.push_back(e.record);
  // The name key ignores case. Compared byte for byte, "alpha" would come last, after the names
  // that start with a capital.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 4, 3}));  // alpha BETA Delta Gamma
  // E1 has neither name nor address, so this key leaves it out.
  EXPECT_EQ(recordstest::keyEntries(decl, path, 3).size(), 4u);

  // A code differing only in case repeats the unique key: refused, nothing written.
  const auto before = readBytes(path);
  v->clear();
  v->setText(vend::ven::CODE, "b1");
  v->setText(vend::ven::NAME, "Other");
  // duplicate() reports the clash before anything is written; add() must then come to the same
  // result.
  EXPECT_TRUE(v->key(1).duplicate());
  v->add();
  EXPECT_EQ(rt::errorCode(), rt::err::DuplicateKey);
  EXPECT_EQ(readBytes(path), before);
  // Only the code clashes, yet "Other" must not have been entered under the name key either.
  EXPECT_EQ(recordstest::keyEntries(decl, path, 2).size(), 4u);

  // A tag with a blank value is in both tag keys.
  auto t = created(vend::files::tagFile());
  t->clear();
  t->add();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(recordstest::keyEntries(vend::files::tagFile(), dir.file("TagFile_.DAT"), 1).size(),
            1u);
  EXPECT_EQ(recordstest::keyEntries(vend::files::tagFile(), dir.file("TagFile_.DAT"), 2).size(),
            1u);
}

}  // namespace
