/*
 * Builds the declarations of nine data files from the field handles, and the record files that
 * rest on them. Each make function runs once, behind an accessor that keeps its result for the
 * life of the program; all() and declaration() search those same objects. Five files get a global
 * record file at the end, while makeFile() builds separate ones and passes them through prepare()
 * for the owner password. The rest guards the logon files: a umask held for a scope, and a check
 * of the modes found on disk.
 */
#include "data/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "data/settings.h"
#include "runtime/base/text.h"

namespace vend {
namespace files {
namespace {

using rt::FieldDecl;
using rt::FileDecl;
using rt::KeyDecl;

using namespace rt::fileflag;
// Created by the program, deleted slots reused; and with an owner password, enciphered.
constexpr std::uint16_t kPlain = Create | Reuse;
// prepare() tests the Owner bit, so a declaration given this set gets its password with no other
// change here.
constexpr std::uint16_t kOwner = kPlain | Owner | Enciphered;

// Keeps the order of the list, so the handles must be passed in record order, a group before its
// members.
std::vector<FieldDecl> fieldsOf(std::initializer_list<rt::FieldRef> refs) {
  std::vector<FieldDecl> out;
  for (const rt::FieldRef& f : refs) out.push_back(f.decl());
  return out;
}

// The using directive stays inside the function because names such as CODE and TERMS exist in more
// than one field namespace. In each of these declarations recordLength is where the last field
// ends: here COUNT starts at 252 and its 7 packed digits take 4 bytes, giving 256. A field added
// or widened must move the later offsets and this length together.
FileDecl makeVendors() {
  using namespace ven;
  return FileDecl{
      .label = "VENDORS",
      .path = "\\MENU\\DATA\\VENDORS.DAT",
      .prefix = "VEN",
      .recordLength = 256,
      .flags = kPlain,
      .fields = fieldsOf({CODE,      NAME,   ADDRESS, CITY, STATE,    ZIP,      CONTACT1, CONTACT2,
                          PHONE1,    PHONE2, PHONE3,  FAX,  LOCATION, TYPECONT, TYPEMUS,  STARTDATE,
                          BIRTHDATE, TERMS,  LIMIT,   DUE,  DATE,     TAXEMP,   TAXCODE,  COUNT}),
      .keys =
          {
              KeyDecl{"VEN:VEND_KEY", {CODE.name}, rt::keyflag::NoCase},
              KeyDecl{"VEN:VNAME_KEY", {NAME.name}, rt::keyflag::NoCase | rt::keyflag::Duplicates},
              KeyDecl{"VEN:VENADD",
                      {NAME.name, ADDRESS.name},
                      rt::keyflag::NoCase | rt::keyflag::Duplicates},
          },
  };
}

FileDecl makeNetcode() {
  using namespace net;
  return FileDecl{
      .label = "NETCODE",
      .path = "\\MENU\\DATA\\NETCODE.DAT",
      .prefix = "NET",
      .recordLength = 24,
      .flags = kPlain,
      .fields = fieldsOf({CODE, TERMS, DAYS}),
      .keys = {KeyDecl{"NET:TERMCODE", {CODE.name}, rt::keyflag::NoCase}},
  };
}

// MINUMUM starts at 125 and its 5 packed digits take 3 bytes, hence 128. Only ITEM_KEY lacks
// Duplicates, so it is the key that singles out one product.
FileDecl makeProducts() {
  using namespace pro;
  return FileDecl{
      .label = "PRODUCTS",
      .path = "\\MENU\\DATA\\PRODUCTS.DAT",
      .prefix = "PRO",
      .recordLength = 128,
      .flags = kPlain,
      .fields = fieldsOf({ITEM, DESC, PRICE, PRICE2, PRICE3, PRICE4, PURCHASE, OWNER, DISTRIBUTOR,
                          TAGNUMBER, QNTAV, MINUMUM}),
      .keys =
          {
              KeyDecl{"PRO:ITEM_KEY", {ITEM.name}, rt::keyflag::NoCase},
              KeyDecl{
                  "PRO:VENCARY", {DISTRIBUTOR.name}, rt::keyflag::NoCase | rt::keyflag::Duplicates},
              KeyDecl{"PRO:OWNERS", {OWNER.name}, rt::keyflag::NoCase | rt::keyflag::Duplicates},
          },
  };
}

// Groups overlay their members, so only the groups count towards the length: 32 + 4 + 90 + 4 * 60
// + 240 = 606. CPI, for one, covers bytes 36 to 125, the same bytes as CPI_10, CPI_12 and CPI_15.
FileDecl makePrnctl() {
  using namespace pc;
  return FileDecl{
      .label = "PRNCTL_",
      .path = "PRNCTL_.DAT",
      .prefix = "PC_",
      .recordLength = 606,
      .flags = kPlain,
      .fields =
          fieldsOf({NAME,       PORT,      CPI,         CPI_10,       CPI_12,  CPI_15,  LPI,
                    LPI_6,      LPI_8,     BOLD,        BOLDON,       BOLDOFF, ITALICS, ITALICSON,
                    ITALICSOFF, UNDERLINE, UNDERLINEON, UNDERLINEOFF, CUSTOM,  CUSTOM1, CUSTOM2,
                    CUSTOM3,    CUSTOM4,   CUSTOM5,     CUSTOM6,      CUSTOM7, CUSTOM8}),
      .keys = {KeyDecl{"PC_:NAMEKEY", {NAME.name}, rt::keyflag::NoCase}},
  };
}

// Both keys begin with USR and TBL, which keeps one user's entries for one table together, ordered
// by PTR or by VAL. Many entries may share a VAL, but a PTR occurs once within a user and table.
FileDecl makeTagFile() {
  using namespace tf;
  return FileDecl{
      .label = "TagFile_",
      .path = "TagFile_.DAT",
      .prefix = "TF_",
      .recordLength = 15,
      .flags = kPlain,
      .fields = fieldsOf({USR, TBL, PTR, VAL}),
      .keys =
          {
              KeyDecl{"TF_:PTRKEY",
                      {USR.name, TBL.name, PTR.name},
                      rt::keyflag::NoCase | rt::keyflag::Blanks},
              KeyDecl{"TF_:VALKEY",
                      {USR.name, TBL.name, VAL.name},
                      rt::keyflag::NoCase | rt::keyflag::Blanks | rt::keyflag::Duplicates},
          },
  };
}

FileDecl makeUser() {
  using namespace usr;
  return FileDecl{
      .label = "USER_",
      .path = "USER_.DAT",
      .prefix = "U_",
      .recordLength = 50,
      .flags = kOwner,
      .fields = fieldsOf({SEQNO, LNAME, FNAME, PASSWORD}),
      .keys =
          {
              KeyDecl{"U_:SEQNOKEY", {SEQNO.name}, rt::keyflag::NoCase},
              KeyDecl{"U_:NAMEKEY", {LNAME.name, FNAME.name}, rt::keyflag::NoCase},
          },
  };
}

// The same pair is keyed in both orders, so entries can be reached from either number. Neither key
// has Duplicates: a pair is stored once.
FileDecl makeAccess() {
  using namespace acc;
  return FileDecl{
      .label = "ACCESS_",
      .path = "ACCESS_.DAT",
      .prefix = "A_",
      .recordLength = 4,
      .flags = kOwner,
      .fields = fieldsOf({U_SEQNO, D_SEQNO}),
      .keys =
          {
              KeyDecl{"A_:U_D_KEY", {U_SEQNO.name, D_SEQNO.name}, rt::keyflag::NoCase},
              KeyDecl{"A_:D_U_KEY", {D_SEQNO.name, U_SEQNO.name}, rt::keyflag::NoCase},
          },
  };
}

FileDecl makePass() {
  using namespace pas;
  return FileDecl{
      .label = "PASS_",
      .path = "PASS_.DAT",
      .prefix = "P_",
      .recordLength = 6,
      .flags = kOwner,
      .fields = fieldsOf({KEYNO, USERNO}),
      .keys = {KeyDecl{"P_:KEY", {KEYNO.name}, rt::keyflag::NoCase}},
  };
}

// Declared with kPlain, unlike the other three logon files, so prepare() sets no password on it.
FileDecl makeLockout() {
  using namespace lok;
  return FileDecl{
      .label = "LOCKOUT_",
      .path = "LOCKOUT_.DAT",
      .prefix = "LK_",
      .recordLength = 14,
      .flags = kPlain,
      .fields = fieldsOf({USERNO, FAILS, DATE, TIME}),
      .keys = {KeyDecl{"LK_:USERKEY", {USERNO.name}, rt::keyflag::NoCase}},
  };
}

}  // namespace

// A function-local static is built on the first call. The global record files below, and
// initialisers in other source files, therefore get a finished declaration whatever order they run
// in. The other accessors work the same way.
const FileDecl& vendors() {
  static const FileDecl d = makeVendors();
  return d;
}
const FileDecl& netcode() {
  static const FileDecl d = makeNetcode();
  return d;
}
const FileDecl& products() {
  static const FileDecl d = makeProducts();
  return d;
}
const FileDecl& prnctl() {
  static const FileDecl d = makePrnctl();
  return d;
}
const FileDecl& tagFile() {
  static const FileDecl d = makeTagFile();
  return d;
}
const FileDecl& user() {
  static const FileDecl d = makeUser();
  return d;
}
const FileDecl& access() {
  static const FileDecl d = makeAccess();
  return d;
}
const FileDecl& pass() {
  static const FileDecl d = makePass();
  return d;
}
const FileDecl& lockout() {
  static const FileDecl d = makeLockout();
  return d;
}

// Holds pointers to the accessors' statics, so they stay valid until the program ends and equal
// the addresses the accessors return.
const std::vector<const FileDecl*>& all() {
  static const std::vector<const FileDecl*> list = {&vendors(), &netcode(), &products(),
                                                    &prnctl(),  &tagFile(), &user(),
                                                    &access(),  &pass(),    &lockout()};
  return list;
}

const FileDecl* declaration(std::string_view label) {
  for (const FileDecl* d : all()) {
    // Equal lengths make d->label[i] valid for each i below, and rule out prefixes: "PRNCTL" does
    // not find "PRNCTL_".
    if (d->label.size() != label.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < label.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(d->label[i])) ==
             std::toupper(static_cast<unsigned char>(label[i]));
    if (same) return d;
  }
  return nullptr;
}

// Depends on the declaration's flags alone, so it may be called for any record file; one without
// Owner is left as it was.
void prepare(rt::RecordFile& file) {
  if (file.decl().flags & rt::fileflag::Owner) file.setOwnerPassword(OWNER_PASSWORD());
}

// The caller owns the result, which has its password but has not been opened here.
std::unique_ptr<rt::RecordFile> makeFile(const FileDecl& decl) {
  auto file = std::make_unique<rt::RecordFile>(decl);
  prepare(*file);
  return file;
}

// umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
// whole process, so it also affects files that other threads make meanwhile, and nested objects
// must end in reverse order. A file asked for as 0666 comes out as 0660.
PrivateFiles::PrivateFiles() : saved_(::umask(007)) {}
PrivateFiles::~PrivateFiles() { ::umask(static_cast<mode_t>(saved_)); }

std::vector<std::string> logonFileWarnings(const std::string& dir, bool shippedPassword) {
  std::vector<std::string> out;
  std::error_code ec;
  std::vector<std::string> open;
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception; the password warning below is still considered.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The stem drops the last extension, so data, key and journal files of one label all match it.
    const std::string stem = entry.path().stem().string();
    bool logon = false;
    for (const FileDecl* d : {&user(), &access(), &pass(), &lockout()})
      logon = logon || rt::text::sameNoCase(stem, d->label);
    struct stat st {};
    // lstat does not follow symbolic links, so a link is judged as a link and skipped, like a
    // directory.
    if (!logon || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // For mode 0664 the bits for others are 4 and the file is listed as "(0664)"; for 0660 they
    // are 0 and it is passed over.
    if ((st.st_mode & S_IRWXO) == 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    open.push_back(name + " (" + mode + ")");
  }
  // Directory order is unspecified; sorting keeps the message the same from one call to the next.
  std::sort(open.begin(), open.end());
  std::string named;
  for (const std::string& f : open) named += (named.empty() ? "" : ", ") + f;
  if (!named.empty())
    out.push_back(named + (open.size() == 1 ? " holds" : " hold") +
                  " the logon's secrets and every user of this machine may read " +
                  (open.size() == 1 ? "it" : "them") +
                  ": chmod o-rwx USER_.* ACCESS_.* PASS_.* LOCKOUT_.*");
  if (shippedPassword && ownerPasswordShipped())
    out.push_back(
        "OWNER_PASSWORD is the shipped value, which is public: the logon files are "
        "enciphered with a key anyone can derive; set your site's own");
  return out;
}

}  // namespace files

// None of these five is declared with Owner, so they are built directly and need no prepare().
rt::RecordFile VENDORS(files::vendors());
rt::RecordFile NETCODE(files::netcode());
rt::RecordFile PRODUCTS(files::products());
rt::RecordFile PRNCTL_(files::prnctl());
rt::RecordFile TagFile_(files::tagFile());

// Constant initialisation sets the flags to 0 before any constructor runs.
std::uint8_t VENDORS_OPEN = 0;
std::uint8_t NETCODE_OPEN = 0;
std::uint8_t PRODUCTS_OPEN = 0;
std::uint8_t PRNCTL_OPEN = 0;
std::uint8_t TAGFILE_OPEN = 0;

}  // namespace vend
