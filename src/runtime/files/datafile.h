// The bytes of a data file: header, definitions, slots, field storage and key bytes.
//
//   offset 0            header, 85 bytes
//                        0 "QD"   2 file flags   4 keys   5 slots in use   9 deleted slots
//                       13 field entries   15 0   17 0   19 slot size (record + 5)
//                       21 first slot   25 highest live   29 lowest live   33 deleted chain
//                       37 "RECORD" (12)   49 blanks (12)   61 prefix (3)   64 blanks (3)
//                       67 memo length   69 spare (0)   71 locked elsewhere   75 time   79 date
//                       83 checksum (owner password only)
//   offset 85           field entries, 27 bytes each, in declaration order
//                        0 type   1 name (16)   17 offset   19 length   21 digits
//                       22 places   23 zero (4)
//                       key entries, 19 bytes + 6 per component, in key order
//                        0 components   1 name (16)   17 key flags   18 key length
//                       19 + 6i: type, field number (2), offset (2), length
//   offset first slot   slot n at first slot + (n - 1) x slot size
//                        0 status   1 link (deleted chain; a live record of an enciphered
//                       file keeps its nonce there, see cipher.h)   5 the record
//
// Everything here is pure: bytes in, bytes out. The record services do the reading and
// writing (records.cpp); the owner-password cipher lives in cipher.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/bytes.h"
#include "runtime/files/keyfile.h"
#include "runtime/files/records.h"

namespace rt::datafile {

inline constexpr std::size_t kHeaderSize = 85;
inline constexpr std::size_t kFieldEntrySize = 27;
inline constexpr std::size_t kKeyEntryBase = 19;
inline constexpr std::size_t kComponentSize = 6;
inline constexpr std::size_t kSlotPrefix = 5;
inline constexpr std::size_t kNameSize = 16;

// The header's file flags and a key's flags (records.h).
namespace flag = rt::fileflag;

namespace status {
inline constexpr std::uint8_t Added = 0x01;
inline constexpr std::uint8_t Rewritten = 0x04;
inline constexpr std::uint8_t Deleted = 0x10;
inline constexpr std::uint8_t Held = 0x40;
}  // namespace status

namespace keyflag = rt::keyflag;

using bytes::get16;
using bytes::get32;
using bytes::put16;
using bytes::put32;

// Where each field of the header lies (the drawing above).
namespace headerAt {
inline constexpr std::size_t Signature = 0, Flags = 2, Keys = 4, Slots = 5, Deleted = 9,
                             Fields = 13, SecondCount = 15, ThirdCount = 17, SlotSize = 19,
                             FirstSlot = 21, Highest = 25, Lowest = 29, Chain = 33, RecordName = 37,
                             SecondName = 49, Prefix = 61, PrefixFiller = 64, MemoLength = 67,
                             Spare = 69, LockedElsewhere = 71, Time = 75, Date = 79, Checksum = 83;
inline constexpr std::size_t kRecordNameSize = 12, kPrefixSize = 3;
}  // namespace headerAt

// Where each part of a definition entry lies (the drawing above): a field entry, a key entry
// and each of a key entry's components.
namespace fieldEntryAt {
inline constexpr std::size_t Type = 0, Name = 1, Offset = 17, Length = 19, Digits = 21, Places = 22;
}  // namespace fieldEntryAt
namespace keyEntryAt {
inline constexpr std::size_t Components = 0, Name = 1, Flags = 17, Length = 18;
}  // namespace keyEntryAt
namespace componentAt {
inline constexpr std::size_t Type = 0, Field = 1, Offset = 3, Length = 5;
}  // namespace componentAt

// The header, kept as its 85 bytes so that bytes this system does not use stay as found.
class Header {
 public:
  std::array<std::uint8_t, kHeaderSize> bytes{};

  bool signatureOk() const {
    return bytes[headerAt::Signature] == 0x51 && bytes[headerAt::Signature + 1] == 0x44;
  }
  std::uint16_t flags() const { return word(headerAt::Flags); }
  void setFlags(std::uint16_t v) { put16(&bytes[headerAt::Flags], v); }
  std::uint8_t keys() const { return bytes[headerAt::Keys]; }
  std::uint32_t slots() const { return dword(headerAt::Slots); }
  void setSlots(std::uint32_t v) { put32(&bytes[headerAt::Slots], v); }
  std::uint32_t deleted() const { return dword(headerAt::Deleted); }
  void setDeleted(std::uint32_t v) { put32(&bytes[headerAt::Deleted], v); }
  std::uint16_t fields() const { return word(headerAt::Fields); }
  // Two counts of definition entries this system does not use (0).
  std::uint16_t secondCount() const { return word(headerAt::SecondCount); }
  std::uint16_t thirdCount() const { return word(headerAt::ThirdCount); }
  std::uint16_t slotSize() const { return word(headerAt::SlotSize); }
  std::uint32_t firstSlot() const { return dword(headerAt::FirstSlot); }
  std::uint32_t highest() const { return dword(headerAt::Highest); }
  void setHighest(std::uint32_t v) { put32(&bytes[headerAt::Highest], v); }
  std::uint32_t lowest() const { return dword(headerAt::Lowest); }
  void setLowest(std::uint32_t v) { put32(&bytes[headerAt::Lowest], v); }
  std::uint32_t chain() const { return dword(headerAt::Chain); }
  void setChain(std::uint32_t v) { put32(&bytes[headerAt::Chain], v); }
  // The texts, as their bytes stand, blanks and all: "RECORD" and a blank name, both
  // padded to 12; the prefix padded to 3 and 3 blanks after it.
  std::string_view recordName() const {
    return text(headerAt::RecordName, headerAt::kRecordNameSize);
  }
  std::string_view secondName() const {
    return text(headerAt::SecondName, headerAt::kRecordNameSize);
  }
  std::string_view prefix() const { return text(headerAt::Prefix, headerAt::kPrefixSize); }
  std::string_view prefixFiller() const {
    return text(headerAt::PrefixFiller, headerAt::kPrefixSize);
  }
  std::uint16_t memoLength() const { return word(headerAt::MemoLength); }
  std::uint16_t spare() const { return word(headerAt::Spare); }  // 0
  // Not 0 when another program holds the file locked.
  std::uint32_t lockedElsewhere() const { return dword(headerAt::LockedElsewhere); }
  std::uint32_t time() const { return dword(headerAt::Time); }
  std::uint32_t date() const { return dword(headerAt::Date); }
  void setStamp(std::uint32_t time, std::uint32_t date) {
    put32(&bytes[headerAt::Time], time);
    put32(&bytes[headerAt::Date], date);
  }
  std::uint16_t checksum() const { return word(headerAt::Checksum); }
  void setChecksum(std::uint16_t v) { put16(&bytes[headerAt::Checksum], v); }
  std::uint32_t live() const { return slots() >= deleted() ? slots() - deleted() : 0; }

 private:
  std::uint16_t word(std::size_t at) const { return get16(&bytes[at]); }
  std::uint32_t dword(std::size_t at) const { return get32(&bytes[at]); }
  std::string_view text(std::size_t at, std::size_t n) const {
    return {reinterpret_cast<const char*>(&bytes[at]), n};
  }
};

// The 16-bit sum of the 85 plain header bytes, taken with the checksum word as 0.
std::uint16_t checksum(const Header& h);

// The stamp of a change: now, unless that is not later than the stored stamp, in which case
// one hundredth after the stored one, so that every change leaves a stamp of its own and the
// stamps of one file never go back.
struct Stamp {
  std::uint32_t time = 0;
  std::uint32_t date = 0;
  bool operator==(const Stamp&) const = default;
};
Stamp stampNow();
Stamp nextStamp(Stamp stored, Stamp now);

// What the declaration gives for the format.
std::uint16_t slotSize(const FileDecl& decl);
std::size_t definitionsSize(const FileDecl& decl);
std::uint32_t firstSlot(const FileDecl& decl);
std::array<std::uint8_t, kFieldEntrySize> fieldEntry(const FileDecl& decl, std::size_t index);
std::vector<std::uint8_t> keyEntry(const FileDecl& decl, std::size_t index);
std::vector<std::uint8_t> definitions(const FileDecl& decl);
// The header of a new, empty file (plain; checksum set when the file has an owner password).
Header newHeader(const FileDecl& decl, Stamp stamp);

// The key bytes of a declared key, ready to be formed from a record.
class KeyLayout {
 public:
  struct Component {
    FieldType type = FieldType::String;
    std::uint16_t field = 0;  // field number, 1-based
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
  };
  KeyLayout() = default;
  KeyLayout(const FileDecl& decl, const KeyDecl& key);

  std::uint8_t flags() const { return flags_; }
  std::uint8_t length() const { return length_; }
  const std::vector<Component>& components() const { return components_; }
  KeySpec shape() const;
  bool unique() const { return !(flags_ & keyflag::Duplicates); }

  // The key bytes of a record (exactly length() bytes).
  void encode(std::span<const std::uint8_t> record, std::uint8_t* out) const;
  std::vector<std::uint8_t> encode(std::span<const std::uint8_t> record) const;
  // True when the key leaves this record out: every component blank or zero and no 0x40.
  bool leftOut(std::span<const std::uint8_t> record) const;

 private:
  std::uint8_t flags_ = 0;
  std::uint8_t length_ = 0;
  std::vector<Component> components_;
};

// Checks a declaration for what the format needs (fields inside the record, groups covering
// their members, keys on declared fields, names that fit). Empty when sound.
std::string declarationProblem(const FileDecl& decl);

// Field storage.
std::size_t decimalSize(int digits, int places);
bool decimalIsZero(std::span<const std::uint8_t> in);
// The largest and smallest value a DECIMAL field holds (all nines).
double decimalLimit(int digits, int places);

// Values for CLEAR: n = 0 blanks and zeros, 1 highest values, -1 lowest values.
void clearRecord(const FileDecl& decl, std::span<std::uint8_t> record, int n);

// The key file name of key `number`: NAME.K01 ... NAME.K0A ... beside the data file.
std::string keyExtension(int number);

}  // namespace rt::datafile
