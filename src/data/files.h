// The data files of the system, declared once: every field with its type and offset, every
// key with its components and flags, and the file flags. The definitions written into each
// file, and so its slot size and first slot, follow from these declarations.
//
// The vendor, terms, products, printer control and tag files have one global record file
// each, with its buffer shared by every procedure that uses it, and an open flag (1 while
// the file is open, kept by OPEN_ and CLOSE_). The three logon files are declared here too
// but opened by the logon procedures, each through a record file of its own (makeFile).
// Fields are reached by their handles, one namespace per file named after its prefix:
// VENDORS.text(ven::CODE), VENDORS.number(ven::LIMIT). The declarations are made from the
// same handles, so a field that is not declared has no handle and cannot be written.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/records.h"

namespace vend {

// The fields of each file, in record order.
namespace ven {
using namespace rt::field;
inline constexpr rt::FieldRef CODE = text("VEN:CODE", 0, 8);
inline constexpr rt::FieldRef NAME = text("VEN:NAME", 8, 35);
inline constexpr rt::FieldRef ADDRESS = text("VEN:ADDRESS", 43, 30);
inline constexpr rt::FieldRef CITY = text("VEN:CITY", 73, 20);
inline constexpr rt::FieldRef STATE = text("VEN:STATE", 93, 2);
inline constexpr rt::FieldRef ZIP = decimal("VEN:ZIP", 95, 9, 0);
inline constexpr rt::FieldRef CONTACT1 = text("VEN:CONTACT1", 100, 30);
inline constexpr rt::FieldRef CONTACT2 = text("VEN:CONTACT2", 130, 30);
inline constexpr rt::FieldRef PHONE1 = decimal("VEN:PHONE1", 160, 11, 0);
inline constexpr rt::FieldRef PHONE2 = decimal("VEN:PHONE2", 166, 11, 0);
inline constexpr rt::FieldRef PHONE3 = decimal("VEN:PHONE3", 172, 11, 0);
inline constexpr rt::FieldRef FAX = decimal("VEN:FAX", 178, 11, 0);
inline constexpr rt::FieldRef LOCATION = text("VEN:LOCATION", 184, 15);
inline constexpr rt::FieldRef TYPECONT = text("VEN:TYPECONT", 199, 12);
inline constexpr rt::FieldRef TYPEMUS = text("VEN:TYPEMUS", 211, 12);
inline constexpr rt::FieldRef STARTDATE = date("VEN:STARTDATE", 223);
inline constexpr rt::FieldRef BIRTHDATE = date("VEN:BIRTHDATE", 227);
inline constexpr rt::FieldRef TERMS = text("VEN:TERMS", 231, 2);
inline constexpr rt::FieldRef LIMIT = decimal("VEN:LIMIT", 233, 9, 2);
inline constexpr rt::FieldRef DUE = decimal("VEN:DUE", 239, 9, 2);
inline constexpr rt::FieldRef DATE = date("VEN:DATE", 245);
inline constexpr rt::FieldRef TAXEMP = text("VEN:TAXEMP", 249, 1);
inline constexpr rt::FieldRef TAXCODE = text("VEN:TAXCODE", 250, 2);
inline constexpr rt::FieldRef COUNT = decimal("VEN:COUNT", 252, 7, 0);
}  // namespace ven

namespace net {
using namespace rt::field;
inline constexpr rt::FieldRef CODE = text("NET:CODE", 0, 2);
inline constexpr rt::FieldRef TERMS = text("NET:TERMS", 2, 20);
inline constexpr rt::FieldRef DAYS = decimal("NET:DAYS", 22, 3, 0);
}  // namespace net

namespace pro {
using namespace rt::field;
inline constexpr rt::FieldRef ITEM = text("PRO:ITEM", 0, 20);
inline constexpr rt::FieldRef DESC = text("PRO:DESC", 20, 24);
inline constexpr rt::FieldRef PRICE = decimal("PRO:PRICE", 44, 5, 2);
inline constexpr rt::FieldRef PRICE2 = decimal("PRO:PRICE2", 48, 5, 2);
inline constexpr rt::FieldRef PRICE3 = decimal("PRO:PRICE3", 52, 5, 2);
inline constexpr rt::FieldRef PRICE4 = decimal("PRO:PRICE4", 56, 5, 2);
inline constexpr rt::FieldRef PURCHASE = decimal("PRO:PURCHASE", 60, 7, 2);
inline constexpr rt::FieldRef OWNER = text("PRO:OWNER", 65, 10);
inline constexpr rt::FieldRef DISTRIBUTOR = text("PRO:DISTRIBUTOR", 75, 35);
inline constexpr rt::FieldRef TAGNUMBER = text("PRO:TAGNUMBER", 110, 10);
inline constexpr rt::FieldRef QNTAV = decimal("PRO:QNTAV", 120, 9, 0);
inline constexpr rt::FieldRef MINUMUM = decimal("PRO:MINUMUM", 125, 5, 0);
}  // namespace pro

// The printer control record: the name, the port and nineteen code strings of 30 bytes in
// five groups; the code string with code number k (1 to 19) is codes[k - 1].
namespace pc {
using namespace rt::field;
inline constexpr rt::FieldRef NAME = text("PC_:NAME", 0, 32);
inline constexpr rt::FieldRef PORT = text("PC_:PORT", 32, 4);
inline constexpr rt::FieldRef CPI = group("PC_:CPI", 36, 90);
inline constexpr rt::FieldRef CPI_10 = member("PC_:CPI_10", 36, 30);
inline constexpr rt::FieldRef CPI_12 = member("PC_:CPI_12", 66, 30);
inline constexpr rt::FieldRef CPI_15 = member("PC_:CPI_15", 96, 30);
inline constexpr rt::FieldRef LPI = group("PC_:LPI", 126, 60);
inline constexpr rt::FieldRef LPI_6 = member("PC_:LPI_6", 126, 30);
inline constexpr rt::FieldRef LPI_8 = member("PC_:LPI_8", 156, 30);
inline constexpr rt::FieldRef BOLD = group("PC_:BOLD", 186, 60);
inline constexpr rt::FieldRef BOLDON = member("PC_:BOLDON", 186, 30);
inline constexpr rt::FieldRef BOLDOFF = member("PC_:BOLDOFF", 216, 30);
inline constexpr rt::FieldRef ITALICS = group("PC_:ITALICS", 246, 60);
inline constexpr rt::FieldRef ITALICSON = member("PC_:ITALICSON", 246, 30);
inline constexpr rt::FieldRef ITALICSOFF = member("PC_:ITALICSOFF", 276, 30);
inline constexpr rt::FieldRef UNDERLINE = group("PC_:UNDERLINE", 306, 60);
inline constexpr rt::FieldRef UNDERLINEON = member("PC_:UNDERLINEON", 306, 30);
inline constexpr rt::FieldRef UNDERLINEOFF = member("PC_:UNDERLINEOFF", 336, 30);
inline constexpr rt::FieldRef CUSTOM = group("PC_:CUSTOM", 366, 240);
inline constexpr rt::FieldRef CUSTOM1 = member("PC_:CUSTOM1", 366, 30);
inline constexpr rt::FieldRef CUSTOM2 = member("PC_:CUSTOM2", 396, 30);
inline constexpr rt::FieldRef CUSTOM3 = member("PC_:CUSTOM3", 426, 30);
inline constexpr rt::FieldRef CUSTOM4 = member("PC_:CUSTOM4", 456, 30);
inline constexpr rt::FieldRef CUSTOM5 = member("PC_:CUSTOM5", 486, 30);
inline constexpr rt::FieldRef CUSTOM6 = member("PC_:CUSTOM6", 516, 30);
inline constexpr rt::FieldRef CUSTOM7 = member("PC_:CUSTOM7", 546, 30);
inline constexpr rt::FieldRef CUSTOM8 = member("PC_:CUSTOM8", 576, 30);
inline constexpr std::array<rt::FieldRef, 19> codes = {
    CPI_10,    CPI_12,     CPI_15,      LPI_6,        LPI_8,   BOLDON,  BOLDOFF,
    ITALICSON, ITALICSOFF, UNDERLINEON, UNDERLINEOFF, CUSTOM1, CUSTOM2, CUSTOM3,
    CUSTOM4,   CUSTOM5,    CUSTOM6,     CUSTOM7,      CUSTOM8};
}  // namespace pc

namespace tf {
using namespace rt::field;
inline constexpr rt::FieldRef USR = longInt("TF_:USR", 0);
inline constexpr rt::FieldRef TBL = shortInt("TF_:TBL", 4);
inline constexpr rt::FieldRef PTR = longInt("TF_:PTR", 6);
inline constexpr rt::FieldRef VAL = text("TF_:VAL", 10, 5);
}  // namespace tf

namespace usr {
using namespace rt::field;
inline constexpr rt::FieldRef SEQNO = shortInt("U_:SEQNO", 0);
inline constexpr rt::FieldRef LNAME = text("U_:LNAME", 2, 25);
inline constexpr rt::FieldRef FNAME = text("U_:FNAME", 27, 15);
inline constexpr rt::FieldRef PASSWORD = text("U_:PASSWORD", 42, 8);
}  // namespace usr

namespace acc {
using namespace rt::field;
inline constexpr rt::FieldRef U_SEQNO = shortInt("A_:U_SEQNO", 0);
inline constexpr rt::FieldRef D_SEQNO = shortInt("A_:D_SEQNO", 2);
}  // namespace acc

namespace pas {
using namespace rt::field;
inline constexpr rt::FieldRef KEYNO = longInt("P_:KEYNO", 0);
inline constexpr rt::FieldRef USERNO = shortInt("P_:USERNO", 4);
}  // namespace pas

// LOCKOUT_: a user's wrong passwords in a row, over any number of runs and stations, and
// when the last one was typed (this program's own file, beside the logon files).
namespace lok {
using namespace rt::field;
inline constexpr rt::FieldRef USERNO = longInt("LK_:USERNO", 0);  // U_:SEQNO, -1 the supervisor
inline constexpr rt::FieldRef FAILS = shortInt("LK_:FAILS", 4);
inline constexpr rt::FieldRef DATE = date("LK_:DATE", 6);
inline constexpr rt::FieldRef TIME = longInt("LK_:TIME", 10);  // hundredths since midnight + 1
}  // namespace lok

namespace files {

const rt::FileDecl& vendors();   // VENDORS, "\MENU\DATA\VENDORS.DAT"
const rt::FileDecl& netcode();   // NETCODE, "\MENU\DATA\NETCODE.DAT"
const rt::FileDecl& products();  // PRODUCTS, "\MENU\DATA\PRODUCTS.DAT"
const rt::FileDecl& prnctl();    // PRNCTL_, "PRNCTL_.DAT"
const rt::FileDecl& tagFile();   // TagFile_, "TagFile_.DAT"
const rt::FileDecl& user();      // USER_, "USER_.DAT" (owner password)
const rt::FileDecl& access();    // ACCESS_, "ACCESS_.DAT" (owner password)
const rt::FileDecl& pass();      // PASS_, "PASS_.DAT" (owner password)
const rt::FileDecl& lockout();   // LOCKOUT_, "LOCKOUT_.DAT"

// All nine, in the order above.
const std::vector<const rt::FileDecl*>& all();
// The declaration a label names ("VENDORS", "tagfile_"), without regard to case; nullptr
// when there is none.
const rt::FileDecl* declaration(std::string_view label);

// Gives a record file what its declaration asks of the site: the owner password (the
// OWNER_PASSWORD setting) for a file declared with one.
void prepare(rt::RecordFile& file);
// A record file of its own for a declaration, prepared.
std::unique_ptr<rt::RecordFile> makeFile(const rt::FileDecl& decl);

// While one lives, the files made are closed to others (umask 007): the logon files, which
// hold the users' passwords, are made 0660 with their key files and journal (while they
// are opened and while they are changed), for their owner and the group of the program's
// users.
class PrivateFiles {
 public:
  PrivateFiles();
  ~PrivateFiles();
  PrivateFiles(const PrivateFiles&) = delete;
  PrivateFiles& operator=(const PrivateFiles&) = delete;

 private:
  unsigned saved_;
};

// A warning that names each file of the logon (USER_, ACCESS_, PASS_: data, key files,
// journal) in `dir` that others than its owner and group may read or write, with its mode
// and the remedy; and, with `shippedPassword`, one when the owner password the logon files
// are enciphered with is the shipped one, which is public.
std::vector<std::string> logonFileWarnings(const std::string& dir, bool shippedPassword);

}  // namespace files

// The global record files and their open flags.
extern rt::RecordFile VENDORS;
extern rt::RecordFile NETCODE;
extern rt::RecordFile PRODUCTS;
extern rt::RecordFile PRNCTL_;
extern rt::RecordFile TagFile_;  // its name is the tag file name variable: "TagFile_.DAT"

extern std::uint8_t VENDORS_OPEN;
extern std::uint8_t NETCODE_OPEN;
extern std::uint8_t PRODUCTS_OPEN;
extern std::uint8_t PRNCTL_OPEN;
extern std::uint8_t TAGFILE_OPEN;

}  // namespace vend
