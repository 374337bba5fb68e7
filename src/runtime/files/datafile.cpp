// The bytes of a data file, drawn at the top of datafile.h: the header, the field and key
// entries made from a declaration, packed decimals and key bytes.
#include "runtime/files/datafile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "runtime/base/dates.h"

namespace rt {

// Names match when they have the same length and agree once a to z are folded to capitals; other
// bytes must be equal as they stand. The first match in declaration order wins, and null means
// there is none. The pointer leads into fields, so it holds only until that vector changes.
const FieldDecl* FileDecl::field(std::string_view wanted) const {
  for (const auto& f : fields) {
    if (f.name.size() != wanted.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < wanted.size() && same; ++i) {
      auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
      same = up(f.name[i]) == up(wanted[i]);
    }
    if (same) return &f;
  }
  return nullptr;
}

// The number is the distance of the found entry from the start of fields, plus 1: the third field
// gives 3. That leaves 0 free to mean not found.
int FileDecl::fieldNumber(std::string_view wanted) const {
  const FieldDecl* f = field(wanted);
  return f ? static_cast<int>(f - fields.data()) + 1 : 0;
}

namespace {

// The digits of |value| rounded half away from zero to `places` places, as a decimal digit
// string without leading zeros ("" for 0). Works from the shortest text that reads back as
// the same double, so 1.005 rounds to 1.01 as the user typed it.
std::string roundedDigits(double value, int places) {
  char buf[64];
  // Without a precision to_chars writes the shortest text that reads back as the same double, with
  // one digit before the point: 1.005 gives 1.005e+00 and 1200 gives 1.2e+03.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string text(buf, res.ptr);
  auto e = text.find('e');
  if (e == std::string::npos) return {};
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string mantissa;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] >= '0' && text[i] <= '9') mantissa.push_back(text[i]);
  // value = 0.mantissa x 10^(exponent + 1); keep the digits in front of the point of
  // value x 10^places.
  const long kept = static_cast<long>(exponent) + 1 + places;
  // With kept below 0 the scaled value is under 0.1 and rounds to 0. At exactly 0 it can still
  // round up: 0.005 to 2 places has exponent -3, so kept is 0, no digit is copied, and the 5 that
  // follows makes the result 1.
  if (kept < 0) return {};
  std::string out;
  // Past the end of the mantissa the digits are zeros. 1200 to 2 places has mantissa 12 and
  // exponent 3, so 6 digits are kept: 120000.
  for (long i = 0; i < kept; ++i) {
    auto idx = static_cast<std::size_t>(i);
    out.push_back(idx < mantissa.size() ? mantissa[idx] : '0');
  }
  const auto next = static_cast<std::size_t>(kept);
  if (next < mantissa.size() && mantissa[next] >= '5') {
    // The carry runs left over nines, and a new leading 1 is needed when it runs off the front.
    // 9.995 to 2 places keeps 999, the next digit is 5, the nines become 000 and the result is
    // 1000.
    std::size_t i = out.size();
    while (i > 0 && out[i - 1] == '9') out[--i] = '0';
    if (i == 0) out.insert(out.begin(), '1');
    else ++out[i - 1];
  }
  auto first = out.find_first_not_of('0');
  return first == std::string::npos ? std::string() : out.substr(first);
}

// Half-bytes count from the left: number 0 is the high half of byte 0, number 1 its low half. The
// other half of the byte is kept, so digits can be stored in any order.
void setNibble(std::span<std::uint8_t> out, std::size_t nibble, std::uint8_t v) {
  std::uint8_t& b = out[nibble / 2];
  if (nibble % 2 == 0) b = static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
  else b = static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F));
}

std::uint8_t nibbleAt(std::span<const std::uint8_t> in, std::size_t nibble) {
  std::uint8_t b = in[nibble / 2];
  return nibble % 2 == 0 ? static_cast<std::uint8_t>(b >> 4) : static_cast<std::uint8_t>(b & 0x0F);
}

// Half-byte 0 takes the sign, 8 for negative, and the nines start at half-byte 1. The sign is
// written without a size test, so the span must hold at least one byte. Half-bytes after the last
// digit stay 0.
void fillNines(std::span<std::uint8_t> out, std::size_t digitCount, bool negative) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  setNibble(out, 0, negative ? 8 : 0);
  for (std::size_t i = 0; i < digitCount && 1 + i < out.size() * 2; ++i) setNibble(out, 1 + i, 9);
}

// Fills exactly size bytes: a longer name is cut, a shorter one is padded with blanks, and no
// terminating zero is written.
void copyName(std::uint8_t* out, std::string_view name, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    out[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0x20};
}

}  // namespace

// The sign takes the first half-byte and the digits follow, right-aligned within digits + places.
// With 5 digits and 2 places, -12.5 becomes the digits 1250 behind three zeros: 80 00 12 50. When
// digits + places is even, the last half-byte is not used and stays 0.
void packDecimal(double value, int digits, int places, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (out.empty() || digits < 0 || places < 0) return;
  const auto total = static_cast<std::size_t>(digits + places);
  // One half-byte of the field belongs to the sign, so 4 bytes have room for at most 7 digits. The
  // limit also keeps the writes inside a span that is shorter than the declaration asks for.
  const std::size_t room = std::min(total, out.size() * 2 - 1);
  // An infinity is stored as all nines with its sign; a NaN leaves the field at zero.
  if (!std::isfinite(value)) {
    if (std::isinf(value)) fillNines(out, room, value < 0);
    return;
  }
  std::string d = roundedDigits(value, places);
  if (d.empty()) return;  // zero: all zero bytes, whatever the sign
  const bool negative = value < 0;
  // The test comes after rounding because rounding can add a digit: 9.995 in a field of 1 digit
  // and 2 places becomes 1000, which does not fit in 3 digits, so 999 is stored.
  if (d.size() > room) {  // too large for the field: the largest value it holds
    fillNines(out, room, negative);
    return;
  }
  setNibble(out, 0, negative ? 8 : 0);
  const std::size_t lead = room - d.size();
  for (std::size_t i = 0; i < d.size(); ++i)
    setNibble(out, 1 + lead + i, static_cast<std::uint8_t>(d[i] - '0'));
}

// Undoes packDecimal and has to be given the same digits and places, since the bytes carry
// neither. 80 00 12 50 with 5 and 2 gives 1250, divided by 100 is 12.5, and the sign half-byte
// makes it -12.5.
double unpackDecimal(std::span<const std::uint8_t> in, int digits, int places) {
  if (in.empty() || digits < 0 || places < 0) return 0.0;
  const std::size_t total = std::min(static_cast<std::size_t>(digits + places), in.size() * 2 - 1);
  const bool negative = (nibbleAt(in, 0) & 0x8) != 0;
  // Digit k is half-byte k (1 to total); a half-byte above 9 reads as 9.
  auto digit = [&](std::size_t k) { return std::min<unsigned>(nibbleAt(in, k), 9); };
  double v = 0.0;
  // Eighteen nines are below 2 to the 64th, so the integer is exact and rounding happens only
  // once, on conversion to double. Longer fields are summed in double, where each step may round.
  if (total <= 18) {  // exact in 64 bits: the first digit, then both halves of each byte
    std::uint64_t exact = 0;
    // Digit 1 shares byte 0 with the sign. From digit 2 on, an even digit and its successor share
    // one byte, which lets the loop take two at a time. Of 6 digits the pairs are 2-3 and 4-5, and
    // digit 6 is added by itself afterwards.
    std::size_t k = 1;
    if (k <= total) exact = digit(k++);
    for (; k + 1 <= total; k += 2) {
      const unsigned b = in[k / 2];
      exact = exact * 100 + std::min(b >> 4, 9u) * 10 + std::min(b & 0x0Fu, 9u);
    }
    if (k <= total) exact = exact * 10 + digit(k);
    v = static_cast<double>(exact);
  } else {
    for (std::size_t k = 1; k <= total; ++k) v = v * 10.0 + digit(k);
  }
  // The powers of ten a double holds exactly, so the quotient is the one std::pow would give.
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (places > 0)
    v /= static_cast<std::size_t>(places) < std::size(kTens) ? kTens[places]
                                                             : std::pow(10.0, places);
  // A sign bit on a zero value is dropped, so the result is not a negative zero.
  return negative && v != 0.0 ? -v : v;
}

namespace datafile {

// The checksum's own two bytes are skipped, so the sum is the same before and after it is stored.
// The other 83 bytes add up to at most 21165, which fits the 16 bits.
std::uint16_t checksum(const Header& h) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kHeaderSize; ++i)
    if (i != headerAt::Checksum && i != headerAt::Checksum + 1) sum += h.bytes[i];
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

Stamp stampNow() {
  return Stamp{static_cast<std::uint32_t>(clockTime()), static_cast<std::uint32_t>(today())};
}

// Dates are compared first and times only within the same date. With time 500 stored and 500 or
// 400 now on that date, the result is 501. The step goes to the time alone; the date stays the
// stored one.
Stamp nextStamp(Stamp stored, Stamp now) {
  if (now.date > stored.date || (now.date == stored.date && now.time > stored.time)) return now;
  return Stamp{stored.time + 1, stored.date};
}

// declarationProblem refuses a record whose slot would exceed 0xFFFF bytes, so the narrowing loses
// nothing for a declaration that passed it.
std::uint16_t slotSize(const FileDecl& decl) {
  return static_cast<std::uint16_t>(decl.recordLength + kSlotPrefix);
}

// Has to equal the number of bytes definitions() produces, because firstSlot places the records
// directly behind them. Three fields and one key of two components take 81 + 31 = 112 bytes, which
// puts the first slot at 85 + 112 = 197.
std::size_t definitionsSize(const FileDecl& decl) {
  std::size_t n = decl.fields.size() * kFieldEntrySize;
  for (const auto& k : decl.keys) n += kKeyEntryBase + kComponentSize * k.components.size();
  return n;
}

std::uint32_t firstSlot(const FileDecl& decl) {
  return static_cast<std::uint32_t>(kHeaderSize + definitionsSize(decl));
}

// Digits and places are written for DECIMAL only. For other types they stay 0, as do the last four
// bytes of the entry. An index out of range throws.
std::array<std::uint8_t, kFieldEntrySize> fieldEntry(const FileDecl& decl, std::size_t index) {
  std::array<std::uint8_t, kFieldEntrySize> e{};
  const FieldDecl& f = decl.fields.at(index);
  namespace at = fieldEntryAt;
  e[at::Type] = static_cast<std::uint8_t>(f.type);
  copyName(&e[at::Name], f.name, kNameSize);
  put16(&e[at::Offset], f.offset);
  put16(&e[at::Length], f.length);
  if (f.type == FieldType::Decimal) {
    e[at::Digits] = f.digits;
    e[at::Places] = f.places;
  }
  return e;
}

// The components come from a KeyLayout, which has already turned field names into numbers, offsets
// and lengths. A component length is narrowed to one byte; it fits for a declaration that passed
// declarationProblem, where a whole key has at most 245 bytes.
std::vector<std::uint8_t> keyEntry(const FileDecl& decl, std::size_t index) {
  const KeyDecl& k = decl.keys.at(index);
  KeyLayout layout(decl, k);
  std::vector<std::uint8_t> e(kKeyEntryBase + kComponentSize * layout.components().size(), 0);
  e[keyEntryAt::Components] = static_cast<std::uint8_t>(layout.components().size());
  copyName(&e[keyEntryAt::Name], k.name, kNameSize);
  e[keyEntryAt::Flags] = layout.flags();
  e[keyEntryAt::Length] = layout.length();
  std::size_t at = kKeyEntryBase;
  for (const auto& c : layout.components()) {
    e[at + componentAt::Type] = static_cast<std::uint8_t>(c.type);
    put16(&e[at + componentAt::Field], c.field);
    put16(&e[at + componentAt::Offset], c.offset);
    e[at + componentAt::Length] = static_cast<std::uint8_t>(c.length);
    at += kComponentSize;
  }
  return e;
}

std::vector<std::uint8_t> definitions(const FileDecl& decl) {
  std::vector<std::uint8_t> out;
  out.reserve(definitionsSize(decl));
  for (std::size_t i = 0; i < decl.fields.size(); ++i) {
    auto e = fieldEntry(decl, i);
    out.insert(out.end(), e.begin(), e.end());
  }
  for (std::size_t i = 0; i < decl.keys.size(); ++i) {
    auto e = keyEntry(decl, i);
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

// Slot counts, highest, lowest and the deleted chain keep their initial 0, which describes a file
// without records. The Locked flag is masked out so that a new file does not start out locked.
Header newHeader(const FileDecl& decl, Stamp stamp) {
  Header h;
  auto& b = h.bytes;
  namespace at = headerAt;
  b[at::Signature] = 0x51;
  b[at::Signature + 1] = 0x44;
  put16(&b[at::Flags], static_cast<std::uint16_t>(decl.flags & ~flag::Locked));
  b[at::Keys] = static_cast<std::uint8_t>(decl.keys.size());
  put16(&b[at::Fields], static_cast<std::uint16_t>(decl.fields.size()));
  put16(&b[at::SlotSize], slotSize(decl));
  put32(&b[at::FirstSlot], firstSlot(decl));
  copyName(&b[at::RecordName], "RECORD", at::kRecordNameSize);
  copyName(&b[at::SecondName], "", at::kRecordNameSize);
  copyName(&b[at::Prefix], decl.prefix, at::kPrefixSize);
  copyName(&b[at::PrefixFiller], "", at::kPrefixSize);
  h.setStamp(stamp.time, stamp.date);
  // Comes last because the sum covers the other header bytes, the stamp included; a later change
  // to one of them would make it stale.
  if (decl.flags & flag::Owner) h.setChecksum(checksum(h));
  return h;
}

// A name that is not declared still adds a component, with field number 0 and length 0, so the
// component count matches the declaration and no key bytes come from it.
KeyLayout::KeyLayout(const FileDecl& decl, const KeyDecl& key) : flags_(key.flags) {
  unsigned total = 0;
  for (const auto& name : key.components) {
    Component c;
    const FieldDecl* f = decl.field(name);
    if (f) {
      c.type = f->type;
      c.field = static_cast<std::uint16_t>(decl.fieldNumber(name));
      c.offset = f->offset;
      c.length = f->length;
    }
    total += c.length;
    components_.push_back(c);
  }
  length_ = static_cast<std::uint8_t>(std::min(total, 255u));
}

KeySpec KeyLayout::shape() const {
  KeySpec s;
  s.flags = static_cast<std::uint8_t>(flags_ & keyflag::Declared);
  s.length = length_;
  s.components = static_cast<std::uint8_t>(components_.size());
  return s;
}

// Forms the key so that comparing it byte by byte as unsigned values gives the order of the field
// values. Components are laid end to end in declared order, and out must have room for length()
// bytes.
void KeyLayout::encode(std::span<const std::uint8_t> record, std::uint8_t* out) const {
  std::size_t at = 0;
  for (const auto& c : components_) {
    // The length is capped at 255, so a component that would run past it ends the key; the bytes
    // left over are zeroed after the loop.
    if (at + c.length > length_) break;
    std::uint8_t* o = out + at;
    const bool inside = static_cast<std::size_t>(c.offset) + c.length <= record.size();
    // A component outside the given record becomes zeros of its full length, which keeps the later
    // components at their places.
    if (!inside) {
      std::memset(o, 0, c.length);
      at += c.length;
      continue;
    }
    const std::uint8_t* in = record.data() + c.offset;
    switch (c.type) {
      case FieldType::Short:
        if (c.length == 2) {
          // Numbers are stored low byte first, so the bytes are turned round, and the flipped sign
          // bit sorts negatives first. 5 is stored 05 00 and becomes 80 05; -1 is stored FF FF and
          // becomes 7F FF.
          o[0] = static_cast<std::uint8_t>(in[1] ^ 0x80);
          o[1] = in[0];
          break;
        }
        [[fallthrough]];
      case FieldType::Long:
        if (c.length == 4) {
          o[0] = static_cast<std::uint8_t>(in[3] ^ 0x80);
          o[1] = in[2];
          o[2] = in[1];
          o[3] = in[0];
          break;
        }
        std::memcpy(o, in, c.length);
        break;
      case FieldType::Decimal:
        // Inverting a negative number puts it below the positives and makes larger magnitudes
        // smaller. -12.5, stored 80 00 12 50, becomes 7F FF ED AF, while zero becomes 80 00 00 00
        // and 12.5 becomes 80 00 12 50.
        if (c.length > 0 && (in[0] & 0x80)) {
          for (std::size_t i = 0; i < c.length; ++i) o[i] = static_cast<std::uint8_t>(~in[i]);
        } else {
          std::memcpy(o, in, c.length);
          if (c.length > 0) o[0] = static_cast<std::uint8_t>(o[0] | 0x80);
        }
        break;
      case FieldType::String:
      case FieldType::Group:
      default:
        for (std::size_t i = 0; i < c.length; ++i) {
          std::uint8_t ch = in[i];
          if ((flags_ & keyflag::NoCase) && ch >= 'a' && ch <= 'z')
            ch = static_cast<std::uint8_t>(ch - 32);
          o[i] = ch;
        }
        break;
    }
    at += c.length;
  }
  if (at < length_) std::memset(out + at, 0, length_ - at);
}

std::vector<std::uint8_t> KeyLayout::encode(std::span<const std::uint8_t> record) const {
  std::vector<std::uint8_t> out(length_);
  encode(record, out.data());
  return out;
}

// One component with a value is enough to keep the record in the key. With the Blanks flag no
// record is left out. Components outside the record do not count as values.
bool KeyLayout::leftOut(std::span<const std::uint8_t> record) const {
  if (flags_ & keyflag::Blanks) return false;
  for (const auto& c : components_) {
    if (static_cast<std::size_t>(c.offset) + c.length > record.size()) continue;
    auto field = record.subspan(c.offset, c.length);
    switch (c.type) {
      case FieldType::String:
      case FieldType::Group:
        if (!std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0x20; }))
          return false;
        break;
      // The sign half-byte is ignored, so a zero stored with a negative sign still counts as zero.
      case FieldType::Decimal:
        if (!decimalIsZero(field)) return false;
        break;
      default:
        if (!std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; }))
          return false;
        break;
    }
  }
  return true;
}

// Returns the first problem found. Members are checked against the nearest group declared before
// them, and a field that is not a member ends that group, so members must directly follow their
// group.
std::string declarationProblem(const FileDecl& decl) {
  if (decl.recordLength == 0) return decl.label + ": no record length";
  if (decl.recordLength + kSlotPrefix > 0xFFFF) return decl.label + ": record too long";
  if (decl.fields.size() > 0xFFFF || decl.keys.size() > 255) return decl.label + ": too many";
  if (decl.prefix.size() > 3) return decl.label + ": prefix longer than 3";
  const FieldDecl* group = nullptr;
  unsigned groupEnd = 0;
  for (const auto& f : decl.fields) {
    const std::string at = decl.label + " " + f.name;
    if (f.name.size() > kNameSize) return at + ": name longer than 16";
    if (static_cast<unsigned>(f.offset) + f.length > decl.recordLength)
      return at + ": outside the record";
    switch (f.type) {
      case FieldType::Short:
        if (f.length != 2) return at + ": a SHORT takes 2 bytes";
        break;
      case FieldType::Long:
        if (f.length != 4) return at + ": a LONG takes 4 bytes";
        break;
      case FieldType::Decimal:
        if (f.length != decimalSize(f.digits, f.places)) return at + ": wrong DECIMAL size";
        break;
      case FieldType::String:
      case FieldType::Group: break;
      default: return at + ": unknown type";
    }
    if (f.member) {
      if (!group || f.offset < group->offset || f.offset + f.length > groupEnd)
        return at + ": member outside its group";
    } else {
      group = nullptr;
    }
    if (f.type == FieldType::Group) {
      group = &f;
      groupEnd = static_cast<unsigned>(f.offset) + f.length;
    }
  }
  for (const auto& k : decl.keys) {
    if (k.name.size() > kNameSize) return decl.label + " " + k.name + ": name longer than 16";
    if (k.components.empty()) return decl.label + " " + k.name + ": no components";
    unsigned total = 0;
    for (const auto& c : k.components) {
      const FieldDecl* f = decl.field(c);
      if (!f) return decl.label + " " + k.name + ": no field " + c;
      total += f->length;
    }
    if (total == 0 || total > 245) return decl.label + " " + k.name + ": key length";
  }
  return {};
}

// One half-byte for the sign plus one for each digit, rounded up to whole bytes: 7 digits take 4
// bytes, 6 also take 4, and 5 take 3.
std::size_t decimalSize(int digits, int places) {
  return static_cast<std::size_t>((digits + places) / 2 + 1);
}

bool decimalIsZero(std::span<const std::uint8_t> in) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint8_t b = i == 0 ? static_cast<std::uint8_t>(in[i] & 0x0F) : in[i];
    if (b != 0) return false;
  }
  return true;
}

// For 5 digits and 2 places this is 100000 - 0.01 = 99999.99; the smallest value is its negative.
double decimalLimit(int digits, int places) {
  return std::pow(10.0, digits) - std::pow(10.0, -places);
}

// The whole record is filled first, so bytes outside the declared fields get a value too. Fields
// follow in declaration order and later ones overwrite earlier ones: a group is blanked as text,
// then a numeric member inside it gets its own zero.
void clearRecord(const FileDecl& decl, std::span<std::uint8_t> record, int n) {
  const std::uint8_t fill = n > 0 ? 0xFF : 0x00;
  std::fill(record.begin(), record.end(), fill);
  for (const auto& f : decl.fields) {
    if (static_cast<std::size_t>(f.offset) + f.length > record.size()) continue;
    auto field = record.subspan(f.offset, f.length);
    switch (f.type) {
      case FieldType::String:
      case FieldType::Group:
        std::fill(field.begin(), field.end(), n == 0 ? std::uint8_t{0x20} : fill);
        break;
      case FieldType::Short:
      case FieldType::Long:
        std::fill(field.begin(), field.end(), std::uint8_t{0});
        if (n > 0) {
          std::fill(field.begin(), field.end(), std::uint8_t{0xFF});
          // The last byte is the high one and holds the sign. A SHORT becomes FF 7F, 32767, for
          // the highest value and 00 80, -32768, for the lowest.
          field.back() = 0x7F;
        } else if (n < 0) {
          field.back() = 0x80;
        }
        break;
      case FieldType::Decimal:
        if (n == 0) std::fill(field.begin(), field.end(), std::uint8_t{0});
        else fillNines(field, static_cast<std::size_t>(f.digits + f.places), n < 0);
        break;
    }
  }
}

// The number is written in base 36 with two digits: 10 gives K0A, 36 gives K10 and 255 gives K73.
// Numbers outside 0 to 1295 are clamped, so larger ones all give KZZ.
std::string keyExtension(int number) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string ext = "K";
  int n = std::clamp(number, 0, 36 * 36 - 1);
  ext.push_back(kDigits[n / 36]);
  ext.push_back(kDigits[n % 36]);
  return ext;
}

}  // namespace datafile
}  // namespace rt
