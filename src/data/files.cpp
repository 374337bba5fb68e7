#include "data/files.h"

#include <cctype>

#include "data/settings.h"

namespace vend {
namespace files {
namespace {

using rt::FieldDecl;
using rt::FieldType;
using rt::FileDecl;
using rt::KeyDecl;

constexpr std::uint16_t kPlain = 0x00A0;  // created by the program, deleted slots reused
constexpr std::uint16_t kOwner = 0x00A6;  // and an owner password, records enciphered

FieldDecl str(const char* name, std::uint16_t offset, std::uint16_t length) {
  return FieldDecl{name, FieldType::String, offset, length, 0, 0, false, false};
}
FieldDecl member(const char* name, std::uint16_t offset, std::uint16_t length) {
  return FieldDecl{name, FieldType::String, offset, length, 0, 0, false, true};
}
FieldDecl group(const char* name, std::uint16_t offset, std::uint16_t length) {
  return FieldDecl{name, FieldType::Group, offset, length, 0, 0, false, false};
}
FieldDecl shortField(const char* name, std::uint16_t offset) {
  return FieldDecl{name, FieldType::Short, offset, 2, 0, 0, false, false};
}
FieldDecl longField(const char* name, std::uint16_t offset) {
  return FieldDecl{name, FieldType::Long, offset, 4, 0, 0, false, false};
}
FieldDecl date(const char* name, std::uint16_t offset) {
  return FieldDecl{name, FieldType::Long, offset, 4, 0, 0, true, false};
}
FieldDecl decimal(const char* name, std::uint16_t offset, std::uint8_t digits, std::uint8_t places) {
  const auto length = static_cast<std::uint16_t>((digits + places) / 2 + 1);
  return FieldDecl{name, FieldType::Decimal, offset, length, digits, places, false, false};
}

FileDecl makeVendors() {
  FileDecl d;
  d.label = "VENDORS";
  d.path = "\\MENU\\DATA\\VENDORS.DAT";
  d.prefix = "VEN";
  d.recordLength = 256;
  d.flags = kPlain;
  d.fields = {
      str("VEN:CODE", 0, 8),          str("VEN:NAME", 8, 35),
      str("VEN:ADDRESS", 43, 30),     str("VEN:CITY", 73, 20),
      str("VEN:STATE", 93, 2),        decimal("VEN:ZIP", 95, 9, 0),
      str("VEN:CONTACT1", 100, 30),   str("VEN:CONTACT2", 130, 30),
      decimal("VEN:PHONE1", 160, 11, 0), decimal("VEN:PHONE2", 166, 11, 0),
      decimal("VEN:PHONE3", 172, 11, 0), decimal("VEN:FAX", 178, 11, 0),
      str("VEN:LOCATION", 184, 15),   str("VEN:TYPECONT", 199, 12),
      str("VEN:TYPEMUS", 211, 12),    date("VEN:STARTDATE", 223),
      date("VEN:BIRTHDATE", 227),     str("VEN:TERMS", 231, 2),
      decimal("VEN:LIMIT", 233, 9, 2), decimal("VEN:DUE", 239, 9, 2),
      date("VEN:DATE", 245),          str("VEN:TAXEMP", 249, 1),
      str("VEN:TAXCODE", 250, 2),     decimal("VEN:COUNT", 252, 7, 0),
  };
  d.keys = {
      KeyDecl{"VEN:VEND_KEY", {"VEN:CODE"}, 0x20},
      KeyDecl{"VEN:VNAME_KEY", {"VEN:NAME"}, 0x30},
      KeyDecl{"VEN:VENADD", {"VEN:NAME", "VEN:ADDRESS"}, 0x30},
  };
  return d;
}

FileDecl makeNetcode() {
  FileDecl d;
  d.label = "NETCODE";
  d.path = "\\MENU\\DATA\\NETCODE.DAT";
  d.prefix = "NET";
  d.recordLength = 24;
  d.flags = kPlain;
  d.fields = {str("NET:CODE", 0, 2), str("NET:TERMS", 2, 20), decimal("NET:DAYS", 22, 3, 0)};
  d.keys = {KeyDecl{"NET:TERMCODE", {"NET:CODE"}, 0x20}};
  return d;
}

FileDecl makeProducts() {
  FileDecl d;
  d.label = "PRODUCTS";
  d.path = "\\MENU\\DATA\\PRODUCTS.DAT";
  d.prefix = "PRO";
  d.recordLength = 128;
  d.flags = kPlain;
  d.fields = {
      str("PRO:ITEM", 0, 20),            str("PRO:DESC", 20, 24),
      decimal("PRO:PRICE", 44, 5, 2),    decimal("PRO:PRICE2", 48, 5, 2),
      decimal("PRO:PRICE3", 52, 5, 2),   decimal("PRO:PRICE4", 56, 5, 2),
      decimal("PRO:PURCHASE", 60, 7, 2), str("PRO:OWNER", 65, 10),
      str("PRO:DISTRIBUTOR", 75, 35),    str("PRO:TAGNUMBER", 110, 10),
      decimal("PRO:QNTAV", 120, 9, 0),   decimal("PRO:MINUMUM", 125, 5, 0),
  };
  d.keys = {
      KeyDecl{"PRO:ITEM_KEY", {"PRO:ITEM"}, 0x20},
      KeyDecl{"PRO:VENCARY", {"PRO:DISTRIBUTOR"}, 0x30},
      KeyDecl{"PRO:OWNERS", {"PRO:OWNER"}, 0x30},
  };
  return d;
}

FileDecl makePrnctl() {
  FileDecl d;
  d.label = "PRNCTL_";
  d.path = "PRNCTL_.DAT";
  d.prefix = "PC_";
  d.recordLength = 606;
  d.flags = kPlain;
  d.fields = {
      str("PC_:NAME", 0, 32),             str("PC_:PORT", 32, 4),
      group("PC_:CPI", 36, 90),           member("PC_:CPI_10", 36, 30),
      member("PC_:CPI_12", 66, 30),       member("PC_:CPI_15", 96, 30),
      group("PC_:LPI", 126, 60),          member("PC_:LPI_6", 126, 30),
      member("PC_:LPI_8", 156, 30),       group("PC_:BOLD", 186, 60),
      member("PC_:BOLDON", 186, 30),      member("PC_:BOLDOFF", 216, 30),
      group("PC_:ITALICS", 246, 60),      member("PC_:ITALICSON", 246, 30),
      member("PC_:ITALICSOFF", 276, 30),  group("PC_:UNDERLINE", 306, 60),
      member("PC_:UNDERLINEON", 306, 30), member("PC_:UNDERLINEOFF", 336, 30),
      group("PC_:CUSTOM", 366, 240),
  };
  static const char* const kCustom[] = {"PC_:CUSTOM1", "PC_:CUSTOM2", "PC_:CUSTOM3",
                                        "PC_:CUSTOM4", "PC_:CUSTOM5", "PC_:CUSTOM6",
                                        "PC_:CUSTOM7", "PC_:CUSTOM8"};
  for (std::uint16_t n = 0; n < 8; ++n)
    d.fields.push_back(member(kCustom[n], static_cast<std::uint16_t>(366 + 30 * n), 30));
  d.keys = {KeyDecl{"PC_:NAMEKEY", {"PC_:NAME"}, 0x20}};
  return d;
}

FileDecl makeTagFile() {
  FileDecl d;
  d.label = "TagFile_";
  d.path = "TagFile_.DAT";
  d.prefix = "TF_";
  d.recordLength = 15;
  d.flags = kPlain;
  d.fields = {longField("TF_:USR", 0), shortField("TF_:TBL", 4), longField("TF_:PTR", 6),
              str("TF_:VAL", 10, 5)};
  d.keys = {
      KeyDecl{"TF_:PTRKEY", {"TF_:USR", "TF_:TBL", "TF_:PTR"}, 0x60},
      KeyDecl{"TF_:VALKEY", {"TF_:USR", "TF_:TBL", "TF_:VAL"}, 0x70},
  };
  return d;
}

FileDecl makeUser() {
  FileDecl d;
  d.label = "USER_";
  d.path = "USER_.DAT";
  d.prefix = "U_";
  d.recordLength = 50;
  d.flags = kOwner;
  d.fields = {shortField("U_:SEQNO", 0), str("U_:LNAME", 2, 25), str("U_:FNAME", 27, 15),
              str("U_:PASSWORD", 42, 8)};
  d.keys = {
      KeyDecl{"U_:SEQNOKEY", {"U_:SEQNO"}, 0x20},
      KeyDecl{"U_:NAMEKEY", {"U_:LNAME", "U_:FNAME"}, 0x20},
  };
  return d;
}

FileDecl makeAccess() {
  FileDecl d;
  d.label = "ACCESS_";
  d.path = "ACCESS_.DAT";
  d.prefix = "A_";
  d.recordLength = 4;
  d.flags = kOwner;
  d.fields = {shortField("A_:U_SEQNO", 0), shortField("A_:D_SEQNO", 2)};
  d.keys = {
      KeyDecl{"A_:U_D_KEY", {"A_:U_SEQNO", "A_:D_SEQNO"}, 0x20},
      KeyDecl{"A_:D_U_KEY", {"A_:D_SEQNO", "A_:U_SEQNO"}, 0x20},
  };
  return d;
}

FileDecl makePass() {
  FileDecl d;
  d.label = "PASS_";
  d.path = "PASS_.DAT";
  d.prefix = "P_";
  d.recordLength = 6;
  d.flags = kOwner;
  d.fields = {longField("P_:KEYNO", 0), shortField("P_:USERNO", 4)};
  d.keys = {KeyDecl{"P_:KEY", {"P_:KEYNO"}, 0x20}};
  return d;
}

}  // namespace

const FileDecl& vendors() { static const FileDecl d = makeVendors(); return d; }
const FileDecl& netcode() { static const FileDecl d = makeNetcode(); return d; }
const FileDecl& products() { static const FileDecl d = makeProducts(); return d; }
const FileDecl& prnctl() { static const FileDecl d = makePrnctl(); return d; }
const FileDecl& tagFile() { static const FileDecl d = makeTagFile(); return d; }
const FileDecl& user() { static const FileDecl d = makeUser(); return d; }
const FileDecl& access() { static const FileDecl d = makeAccess(); return d; }
const FileDecl& pass() { static const FileDecl d = makePass(); return d; }

const std::vector<const FileDecl*>& all() {
  static const std::vector<const FileDecl*> list = {&vendors(), &netcode(), &products(),
                                                    &prnctl(),  &tagFile(), &user(),
                                                    &access(),  &pass()};
  return list;
}

const FileDecl* declaration(std::string_view label) {
  for (const FileDecl* d : all()) {
    if (d->label.size() != label.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < label.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(d->label[i])) ==
             std::toupper(static_cast<unsigned char>(label[i]));
    if (same) return d;
  }
  return nullptr;
}

void prepare(rt::RecordFile& file) {
  if (file.decl().flags & 0x02) file.setOwnerPassword(OWNER_PASSWORD());
}

std::unique_ptr<rt::RecordFile> makeFile(const FileDecl& decl) {
  auto file = std::make_unique<rt::RecordFile>(decl);
  prepare(*file);
  return file;
}

}  // namespace files

rt::RecordFile VENDORS(files::vendors());
rt::RecordFile NETCODE(files::netcode());
rt::RecordFile PRODUCTS(files::products());
rt::RecordFile PRNCTL_(files::prnctl());
rt::RecordFile TagFile_(files::tagFile());

std::uint8_t VENDORS_OPEN = 0;
std::uint8_t NETCODE_OPEN = 0;
std::uint8_t PRODUCTS_OPEN = 0;
std::uint8_t PRNCTL_OPEN = 0;
std::uint8_t TAGFILE_OPEN = 0;

}  // namespace vend
