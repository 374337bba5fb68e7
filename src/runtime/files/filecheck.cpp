/*
 * Compares a data file and its key files with a declaration and returns one line of text for each
 * finding, or an empty list when there is nothing to report. The check goes from the header to the
 * definitions, the slots and finally the keys, and the order matters: the header supplies the slot
 * count and positions, and the slot pass records the status bytes that the chain and key checks
 * look up. A header that cannot be read or trusted for positions ends the check early, while other
 * findings are collected and the work goes on. For each key, the entries found in the key file are
 * matched against entries formed afresh from the live records.
 */
#include "runtime/files/filecheck.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "internal/keyheader.h"
#include "runtime/base/bytes.h"
#include "runtime/base/dospath.h"
#include "runtime/files/cipher.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/keyfile.h"

namespace vend::filecheck {
namespace {

using rt::bytes::get16;
using rt::bytes::get32;
using rt::datafile::kFieldEntrySize;
using rt::datafile::kHeaderSize;
using rt::datafile::kSlotPrefix;
namespace at = rt::datafile::headerAt;
namespace flag = rt::fileflag;
namespace keyflag = rt::keyflag;
namespace status = rt::datafile::status;
// Problems of one kind listed for one key file before the rest are only counted.
constexpr std::size_t kListed = 20;

// The width is a minimum, filled with zeros: 5 gives 0x05, and 0x11 with width 4 gives 0x0011.
std::string hex(unsigned v, int width = 2) {
  std::array<char, 16> buf{};
  std::snprintf(buf.data(), buf.size(), "0x%0*X", width, v);
  return buf.data();
}

// The n bytes at p as they stand, blanks and all.
std::string bytesAt(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A name from the file, quoted, trailing blanks removed, bytes outside printable ASCII as \xNN.
std::string shown(std::string s) {
  auto end = s.find_last_not_of(' ');
  // When the text is blank or empty there is no last non-blank, so everything is erased and the
  // result is a pair of quotes.
  s.erase(end == std::string::npos ? 0 : end + 1);
  std::string out = "\"";
  for (char c : s) {
    // A plain char may be signed, and a byte from 0x80 up would then be negative and print with
    // extra leading digits.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      std::array<char, 8> buf{};
      std::snprintf(buf.data(), buf.size(), "\\x%02X", b);
      out += buf.data();
    }
  }
  return out + "\"";
}

std::string baseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// What a field entry says, for messages.
std::string describeField(const std::uint8_t* e) {
  namespace at = rt::datafile::fieldEntryAt;
  std::ostringstream s;
  s << "type " << static_cast<int>(e[at::Type]) << " "
    << shown(bytesAt(e + at::Name, rt::datafile::kNameSize)) << " offset " << get16(e + at::Offset)
    << " length " << get16(e + at::Length);
  // Only DECIMAL entries are declared with digits or places, so for other types these words appear
  // just when the file holds something unexpected there.
  if (e[at::Digits] || e[at::Places])
    s << " digits " << static_cast<int>(e[at::Digits]) << "," << static_cast<int>(e[at::Places]);
  return s.str();
}

std::string describeKey(const std::uint8_t* e, std::size_t size) {
  namespace at = rt::datafile::keyEntryAt;
  namespace part = rt::datafile::componentAt;
  using rt::datafile::kComponentSize;
  using rt::datafile::kKeyEntryBase;
  std::ostringstream s;
  s << shown(bytesAt(e + at::Name, rt::datafile::kNameSize)) << " flags " << hex(e[at::Flags])
    << " length " << static_cast<int>(e[at::Length]) << " components";
  // The number of components follows from the size of the entry and not from the count byte stored
  // in it, so a damaged count cannot lead the loop past the end.
  for (std::size_t i = 0; kKeyEntryBase + kComponentSize * (i + 1) <= size; ++i) {
    const std::uint8_t* c = e + kKeyEntryBase + kComponentSize * i;
    s << " (type " << static_cast<int>(c[part::Type]) << " field " << get16(c + part::Field)
      << " offset " << get16(c + part::Offset) << " length " << static_cast<int>(c[part::Length])
      << ")";
  }
  return s.str();
}

// One object serves one call of run(), since problems are appended and the header is deciphered in
// place. It keeps a reference to the declaration, which must outlive it.
class Checker {
 public:
  // The name is taken from path_ because the parameter has been moved from by then. This relies on
  // path_ being declared before name_, as members are initialised in declaration order.
  Checker(const rt::FileDecl& decl, std::string path, std::string_view password)
      : decl_(decl),
        path_(std::move(path)),
        name_(baseName(path_)),
        cipher_(password, decl.prefix) {}

  std::vector<std::string> run() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
      // With an error code, exists() returns false on a failure instead of throwing, so the caller
      // still gets a line of text.
      std::error_code ec;
      problem(std::filesystem::exists(path_, ec) ? "the data file cannot be read"
                                                 : "the data file does not exist");
      return problems_;
    }
    in.seekg(0, std::ios::end);
    fileSize_ = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    in.read(reinterpret_cast<char*>(header_.bytes.data()),
            static_cast<std::streamsize>(kHeaderSize));
    if (static_cast<std::size_t>(in.gcount()) < kHeaderSize) {
      problem("header: the file is " + std::to_string(fileSize_) +
              " bytes, shorter than the 85-byte header");
      return problems_;
    }
    if (!header_.signatureOk()) {
      problem("header: signature is not \"QD\"");
      return problems_;
    }
    owner_ = (decl_.flags & flag::Owner) != 0;
    enciphered_ = (decl_.flags & flag::Enciphered) != 0;
    // The signature and the flags are the first four bytes and are stored plain, so they can be
    // judged before the cipher is applied. They decide whether the rest can be read at all.
    if (!checkFlags()) return problems_;
    if (owner_) {
      // Deciphers the header in place from byte 4 on; this must happen once only, and before any
      // later field is read. The checksum was taken over the plain bytes, so it can be compared
      // only afterwards, and a wrong password shows up here as a mismatch.
      cipher_.apply(rt::OwnerCipher::Region::Header, 0, std::span(header_.bytes).subspan(4));
      if (header_.checksum() != rt::datafile::checksum(header_)) {
        problem(
            "header: the checksum does not match: the header is damaged, or the owner "
            "password is not the file's");
        return problems_;
      }
    }
    checkHeader();
    checkDefinitions(in);
    // Without a usable slot size and first slot there is no telling where a record begins, so
    // neither the slots nor the keys can be checked.
    if (!slotsReadable_) return problems_;
    checkSlots(in);
    checkKeys(in);
    return problems_;
  }

 private:
  void problem(std::string text) { problems_.push_back(std::move(text)); }

  // Returns false only when the remaining bytes must not or cannot be interpreted. Other
  // differences are reported and the check goes on.
  bool checkFlags() {
    const unsigned flags = header_.flags();
    if (flags & flag::Foreign) {
      problem("header: flag 0x10 is set: the file must not be opened by this program");
      return false;
    }
    constexpr unsigned kCipher = flag::Owner | flag::Enciphered;
    // Locked is a state of the file and not part of its declaration, so it is taken out before the
    // comparison and gets its own message below.
    const unsigned declared = flags & ~unsigned{flag::Locked};
    if (declared != decl_.flags) {
      problem("header: file flags " + hex(declared, 4) + ", declared " + hex(decl_.flags, 4));
      // If the file and the declaration disagree on the owner or enciphered flag, the bytes that
      // follow would be read in the wrong form. A difference in other flags leaves the layout
      // readable.
      if ((flags & kCipher) != (decl_.flags & kCipher)) return false;  // cannot read it further
    }
    if (flags & flag::Locked) problem("header: the file is locked (flag 0x01 is set)");
    return true;
  }

  // A number of the header against what it should be: the field by name, and where it lies.
  void expect(std::size_t offset, std::uint32_t actual, std::uint32_t wanted,
              const std::string& what) {
    if (actual != wanted)
      problem("header: " + what + " (offset " + std::to_string(offset) + ") is " +
              std::to_string(actual) + ", should be " + std::to_string(wanted));
  }

  void checkHeader() {
    const rt::datafile::Header& h = header_;
    // Kept in a member because checkDefinitions compares the stored entries with these bytes and
    // takes its read size from them; checkHeader therefore has to run first.
    defs_ = definitions(decl_);
    expect(at::Keys, h.keys(), static_cast<std::uint32_t>(decl_.keys.size()), "number of keys");
    expect(at::Fields, h.fields(), static_cast<std::uint32_t>(decl_.fields.size()),
           "number of field entries");
    expect(at::SecondCount, h.secondCount(), 0, "second count of definition entries");
    expect(at::ThirdCount, h.thirdCount(), 0, "third count of definition entries");
    expect(at::SlotSize, h.slotSize(), rt::datafile::slotSize(decl_), "slot size");
    expect(at::FirstSlot, h.firstSlot(), static_cast<std::uint32_t>(kHeaderSize + defs_.size()),
           "offset of the first slot");
    if (h.recordName() != "RECORD      ")
      problem("header: record name is " + shown(std::string(h.recordName())) +
              ", should be \"RECORD\"");
    if (h.secondName() != std::string(at::kRecordNameSize, ' '))
      problem("header: second name " + shown(std::string(h.secondName())) + " is not blank");
    // The header holds exactly three bytes here, so the declared prefix is padded the same way
    // before comparing: a prefix of two letters gets one blank.
    std::string prefix = decl_.prefix;
    prefix.resize(at::kPrefixSize, ' ');
    if (h.prefix() != prefix)
      problem("header: prefix is " + shown(std::string(h.prefix())) + ", should be " +
              shown(prefix));
    if (h.prefixFiller() != "   ")
      problem("header: the three bytes after the prefix (offset " +
              std::to_string(at::PrefixFiller) + ") are not blank");
    expect(at::MemoLength, h.memoLength(), 0, "memo length");
    expect(at::Spare, h.spare(), 0, "spare word");
    if (h.lockedElsewhere() != 0)
      problem("header: the lock word (offset " + std::to_string(at::LockedElsewhere) + ") is " +
              std::to_string(h.lockedElsewhere()) + ": other stations take the file as locked");
    if (!owner_) expect(at::Checksum, h.checksum(), 0, "checksum of a file without owner password");

    // Later steps use these copies and not the header, because the slot count may be reduced below
    // to what the file really holds.
    slots_ = h.slots();
    deleted_ = h.deleted();
    highest_ = h.highest();
    lowest_ = h.lowest();
    chainHead_ = h.chain();
    firstSlot_ = h.firstSlot();
    slotSize_ = h.slotSize();
    // Both values have been reported by now if they are wrong. A first slot that differs from the
    // declared one but lies behind the header is still used, so the records are looked for where
    // the header says they are.
    if (slotSize_ != rt::datafile::slotSize(decl_) || firstSlot_ < kHeaderSize) {
      slotsReadable_ = false;
      return;
    }
    // Computed in 64 bits, since a 32-bit slot count times the slot size can exceed 32 bits.
    const std::uint64_t need = firstSlot_ + static_cast<std::uint64_t>(slots_) * slotSize_;
    if (fileSize_ < need) {
      problem("header: slot count " + std::to_string(slots_) + " needs " + std::to_string(need) +
              " bytes, the file has " + std::to_string(fileSize_));
      // Only the whole slots present are checked further. With the first slot at 197 and slots of
      // 105 bytes, 10 slots need 1247 bytes; a file of 1000 has (1000 - 197) / 105 = 7 of them.
      slots_ = static_cast<std::uint32_t>(
          fileSize_ > firstSlot_ ? (fileSize_ - firstSlot_) / slotSize_ : 0);
    } else if (fileSize_ > need) {
      // Left by a change or a batch that never completed; a rebuild cuts them off.
      problem("the file is " + std::to_string(fileSize_ - need) + " bytes longer than its " +
              std::to_string(slots_) + " slots");
    }
  }

  // Entries are compared in declaration order, fields before keys, in the order in which
  // definitions() writes them.
  void checkDefinitions(std::ifstream& in) {
    std::vector<std::uint8_t> got(defs_.size());
    in.seekg(static_cast<std::streamoff>(kHeaderSize));
    in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
    // Cut to the bytes that were really read, so the size test in entry() notices a file that ends
    // inside the definitions.
    got.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // A short read leaves the stream in a failed state, in which the reads of the slots that
    // follow would do nothing.
    in.clear();
    // Each entry as stored against the declared one; false when the file ends before it.
    std::size_t at = 0;
    auto entry = [&](const std::string& label, rt::OwnerCipher::Region region, std::size_t index,
                     std::size_t size, auto describe) {
      if (at + size > got.size()) {
        problem("definitions: " + label + ": the entry is short");
        return false;
      }
      // Each entry is enciphered by itself under its region and its index counted from 0, so it is
      // deciphered alone and just before it is compared.
      if (owner_)
        cipher_.apply(region, static_cast<std::uint32_t>(index), std::span(got).subspan(at, size));
      // The whole entry is compared, unused zero bytes included. A difference in bytes that the
      // description does not show gives a message in which both sides read alike.
      if (!std::equal(defs_.begin() + static_cast<long>(at),
                      defs_.begin() + static_cast<long>(at + size),
                      got.begin() + static_cast<long>(at)))
        problem("definitions: " + label + ": the file has " + describe(&got[at], size) +
                ", declared " + describe(&defs_[at], size));
      // Moves on by the declared size even after a mismatch, so one wrong entry does not shift the
      // comparison of the next.
      at += size;
      return true;
    };
    for (std::size_t i = 0; i < decl_.fields.size(); ++i) {
      const std::string label =
          "field " + std::to_string(i + 1) + " (" + decl_.fields[i].name + ")";
      // Once an entry is short, the entries behind it lie past the end as well, so one message is
      // enough.
      if (!entry(label, rt::OwnerCipher::Region::Field, i, kFieldEntrySize,
                 [](const std::uint8_t* e, std::size_t) { return describeField(e); }))
        return;
    }
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
      const std::size_t size = rt::datafile::kKeyEntryBase +
                               rt::datafile::kComponentSize * decl_.keys[k].components.size();
      const std::string label = "key " + std::to_string(k + 1) + " (" + decl_.keys[k].name + ")";
      if (!entry(label, rt::OwnerCipher::Region::Key, k, size, describeKey)) return;
    }
  }

  // Reads only the status and the link of each slot and compares the totals with the header. Both
  // are kept for checkChain, and forEachLive and compareEntries look up the status again.
  void checkSlots(std::ifstream& in) {
    // Slots are numbered from 1, so one element more is needed and element 0 stays unused.
    status_.assign(slots_ + 1u, 0);
    links_.assign(slots_ + 1u, 0);
    std::vector<std::uint8_t> slot(slotSize_);
    std::uint32_t live = 0, deletedSlots = 0, hi = 0, lo = 0;
    std::size_t bad = 0;
    in.seekg(static_cast<std::streamoff>(firstSlot_));
    for (std::uint32_t n = 1; n <= slots_; ++n) {
      in.read(reinterpret_cast<char*>(slot.data()), 5);
      // Skips the record itself: the 5 bytes read and this step together make one slot.
      in.seekg(static_cast<std::streamoff>(slotSize_ - 5u), std::ios::cur);
      const std::uint8_t s = slot[0];
      status_[n] = s;
      links_[n] = get32(&slot[1]);
      std::string why;
      constexpr unsigned kKnown =
          status::Added | status::Rewritten | status::Deleted | status::Held;
      // Unknown bits are named first, and only one reason is given for a slot. A slot with both
      // the added and the deleted bit passes, and counts as deleted below.
      if (s & ~kKnown) why = "unknown status bits";
      else if (!(s & (status::Added | status::Deleted))) why = "neither added nor deleted";
      // The counter goes up for each bad slot, listed or not, so the total after the loop can say
      // how many were held back: 25 bad slots give 20 lines and then 5 more.
      if (!why.empty() && ++bad <= kListed)
        problem("slot " + std::to_string(n) + ": status " + hex(s) + ": " + why);
      // Only the deleted bit decides, so a slot with a bad status but without that bit counts as
      // live.
      if (s & status::Deleted) {
        ++deletedSlots;
      } else {
        ++live;
        // 0 is no slot number, so it can mean that no live slot has been seen. With no live slot
        // both ends stay 0, which is what the header of an empty file holds.
        if (!lo) lo = n;
        hi = n;
      }
    }
    if (bad > kListed)
      problem("slots: " + std::to_string(bad - kListed) + " more slots with a bad status");
    in.clear();

    if (deleted_ != deletedSlots)
      problem("header: deleted count is " + std::to_string(deleted_) + ", " +
              std::to_string(deletedSlots) + " slots are deleted");
    if (highest_ != hi)
      problem("header: highest live record is " + std::to_string(highest_) + ", should be " +
              std::to_string(hi));
    if (lowest_ != lo)
      problem("header: lowest live record is " + std::to_string(lowest_) + ", should be " +
              std::to_string(lo));
    // Has to come after the loop, since the chain is followed through the links and status bytes
    // collected there.
    checkChain(deletedSlots);
  }

  // Follows the links from the head until 0. Each slot is marked when visited, so the walk ends
  // after at most slots_ steps, however the links are damaged.
  void checkChain(std::uint32_t deletedSlots) {
    std::vector<bool> seen(slots_ + 1u, false);
    std::uint32_t length = 0;
    std::uint32_t n = chainHead_;
    std::string from = "the chain head";
    while (n != 0) {
      // This test must stay first, because the number comes from the file and is used as an index
      // by the two tests after it.
      if (n > slots_) {
        problem("deleted chain: " + from + " points at record " + std::to_string(n) +
                ", past the last slot " + std::to_string(slots_));
        break;
      }
      if (seen[n]) {
        problem("deleted chain: " + from + " points back at record " + std::to_string(n) +
                ": the chain has a cycle");
        break;
      }
      if (!(status_[n] & status::Deleted)) {
        problem("deleted chain: " + from + " points at record " + std::to_string(n) +
                ", which is not deleted");
        break;
      }
      seen[n] = true;
      ++length;
      from = "record " + std::to_string(n);
      n = links_[n];
    }
    // The length is held against both the header's count and the slots found deleted. If three
    // slots are deleted and the chain reaches two, this reports it even when the header also says
    // two.
    if (length != deleted_ || length != deletedSlots)
      problem("deleted chain: " + std::to_string(length) + " records on the chain, deleted count " +
              std::to_string(deleted_) + ", deleted slots " + std::to_string(deletedSlots));
  }

  // Calls back with the number and the bytes of every live record, in record order.
  void forEachLive(std::ifstream& in,
                   const std::function<void(std::uint32_t, const std::uint8_t*)>& visit) {
    std::vector<std::uint8_t> slot(slotSize_);
    in.clear();
    in.seekg(static_cast<std::streamoff>(firstSlot_));
    for (std::uint32_t n = 1; n <= slots_; ++n) {
      in.read(reinterpret_cast<char*>(slot.data()), static_cast<std::streamsize>(slotSize_));
      if (!in) break;
      // The test comes after the read because the read is what moves the stream on to the next
      // slot.
      if (status_[n] & status::Deleted) continue;
      // Only the copy in the buffer is deciphered. The number of the record and the nonce kept in
      // its link both enter into it, so each slot has to be handled with its own pair.
      if (enciphered_)
        cipher_.applyRecord(n, get32(&slot[1]),
                            std::span(slot).subspan(kSlotPrefix, decl_.recordLength));
      visit(n, slot.data() + kSlotPrefix);
    }
    in.clear();
  }

  // Builds two lists for each key, the entries in the key file and those the live records should
  // give, and compares them. A key file that is missing or unreadable is reported and the next key
  // is still checked.
  void checkKeys(std::ifstream& in) {
    // Serves only as a record buffer from which keys are formed; it is not opened here.
    rt::RecordFile scratch(decl_);
    for (int k = 1; k <= static_cast<int>(decl_.keys.size()); ++k) {
      const auto& kd = decl_.keys[static_cast<std::size_t>(k - 1)];
      const std::string kpath = keyFilePath(path_, k);
      const std::string kname = baseName(kpath);
      const rt::KeySpec shape = keySpec(decl_, k);
      if (!std::filesystem::exists(kpath)) {
        problem(kname + ": missing (" + kd.name + ")");
        continue;
      }
      checkKeyHeader(kpath, kname, shape);
      rt::KeyFile kf;
      if (int rc = kf.open(kpath, shape, false); rc != 0) {
        problem(kname + ": cannot be opened: " + rt::errorText(rc));
        continue;
      }
      // The key file's own findings come first, each with the file name in front. They do not stop
      // the comparison with the records.
      for (const auto& line : kf.check(slots_)) problem(kname + ": " + line);
      int error = 0;
      // The entries are all held in memory, so the key file can be closed before the data file is
      // read again.
      std::vector<rt::KeyEntry> actual = kf.all(&error);
      kf.close();
      if (error != 0) {
        problem(kname + ": cannot be read in key order: " + rt::errorText(error));
        continue;
      }
      std::vector<rt::KeyEntry> wanted;
      forEachLive(in, [&](std::uint32_t n, const std::uint8_t* bytes) {
        // The key is formed from the scratch record's own buffer, so the bytes have to be copied
        // there before leftOut() and bytes() are asked.
        std::copy(bytes, bytes + decl_.recordLength, scratch.record().begin());
        // Such a record should have no entry, so if the key file holds one for it, the comparison
        // reports it as one too many.
        if (scratch.key(k).leftOut()) return;
        wanted.push_back(rt::KeyEntry{scratch.key(k).bytes(), n});
      });
      auto less = [](const rt::KeyEntry& a, const rt::KeyEntry& b) {
        return rt::compareEntries(a, b) < 0;
      };
      // Records arrive in record order, but both the search for repeats and the comparison need
      // key order.
      std::sort(wanted.begin(), wanted.end(), less);
      if (!(kd.flags & keyflag::Duplicates)) reportRepeats(kd, wanted);
      if (!std::is_sorted(actual.begin(), actual.end(), less)) {
        problem(kname + ": entries are not in key order");
        // The merge works only on sorted lists. Without this, one entry out of place could be
        // reported as both missing and extra, along with others after it.
        std::sort(actual.begin(), actual.end(), less);
      }
      compareEntries(kname, actual, wanted);
    }
  }

  // The key file's header against the shape the declaration gives it.
  void checkKeyHeader(const std::string& kpath, const std::string& kname,
                      const rt::KeySpec& shape) {
    namespace kat = rt::keys::headerAt;
    std::ifstream kin(kpath, std::ios::binary);
    std::array<std::uint8_t, rt::keys::kHeaderBytes> bytes{};
    kin.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(kin.gcount()) < bytes.size())
      return;  // the key file's own check reports it
    rt::keys::Header h;
    h.decode(bytes.data());
    auto field = [&](std::size_t off, unsigned got, unsigned want, const char* what) {
      if (got != want)
        problem(kname + ": header " + what + " (offset " + std::to_string(off) + ") is " +
                std::to_string(got) + ", should be " + std::to_string(want));
    };
    field(kat::Flags, h.flags, shape.flags, "key flags");
    field(kat::Limit, h.limit, static_cast<unsigned>(shape.limit()), "entries per node");
    field(kat::Components, h.components, shape.components, "number of components");
    field(kat::EntrySize, h.entrySize, static_cast<unsigned>(shape.entrySize()), "entry size");
    field(kat::Zero, h.zero, 0, "zero word");
  }

  // Expects the entries sorted, so that equal values are neighbours. Each is compared with the one
  // before it, and three records with the same value therefore give two lines.
  void reportRepeats(const rt::KeyDecl& kd, const std::vector<rt::KeyEntry>& sorted) {
    std::size_t listed = 0, more = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i].key != sorted[i - 1].key) continue;
      if (listed++ < kListed)
        problem(kd.name + ": records " + std::to_string(sorted[i - 1].record) + " and " +
                std::to_string(sorted[i].record) + " have the same value in a unique key");
      else ++more;
    }
    if (more) problem(kd.name + ": " + std::to_string(more) + " more repeated values");
  }

  // Walks both sorted lists at once. If the file has A, B, D and the records give A, C, D, then B
  // is reported as extra, C as missing, and A and D match. A record entered under a wrong value
  // shows up twice, once for each side.
  void compareEntries(const std::string& kname, const std::vector<rt::KeyEntry>& actual,
                      const std::vector<rt::KeyEntry>& wanted) {
    std::size_t i = 0, j = 0, missing = 0, extra = 0;
    std::vector<std::string> lines;
    while (i < actual.size() || j < wanted.size()) {
      // When one list is used up, the result is set so that the rest of the other is taken: 1 for
      // entries still missing, -1 for entries left over.
      int c = i == actual.size()   ? 1
              : j == wanted.size() ? -1
                                   : rt::compareEntries(actual[i], wanted[j]);
      if (c == 0) {
        ++i;
        ++j;
      } else if (c < 0) {
        const auto r = actual[i++].record;
        if (extra++ < kListed) {
          // The range is tested before the status is looked up, because the record number comes
          // from the key file and may lie outside the table.
          std::string why = r == 0 || r > slots_ ? "a record number past the last slot"
                            : (status_[r] & status::Deleted)
                                ? "a deleted record"
                                : "a key value the record does not hold";
          lines.push_back(kname + ": entry for record " + std::to_string(r) + " with " + why);
        }
      } else {
        const auto r = wanted[j++].record;
        if (missing++ < kListed)
          lines.push_back(kname + ": no entry for record " + std::to_string(r));
      }
    }
    for (auto& l : lines) problem(std::move(l));
    // Extra and missing entries are limited separately, so up to 20 lines of each kind come before
    // these totals.
    if (extra > kListed)
      problem(kname + ": " + std::to_string(extra - kListed) +
              " more entries the records do not give");
    if (missing > kListed)
      problem(kname + ": " + std::to_string(missing - kListed) + " more records without an entry");
  }

  const rt::FileDecl& decl_;
  std::string path_, name_;
  std::vector<std::string> problems_;
  // Holds the plain bytes once run() has deciphered them; the stored form is not kept.
  rt::datafile::Header header_;
  std::vector<std::uint8_t> defs_;
  std::uint64_t fileSize_ = 0;
  rt::OwnerCipher cipher_;
  bool owner_ = false, enciphered_ = false, slotsReadable_ = true;
  // As found in the header, except that slots_ is lowered when the file is too short for it.
  std::uint32_t slots_ = 0, deleted_ = 0, highest_ = 0, lowest_ = 0, chainHead_ = 0;
  std::uint32_t firstSlot_ = 0, slotSize_ = 0;
  // Indexed by slot number from 1 and filled by checkSlots; empty before that.
  std::vector<std::uint8_t> status_;
  std::vector<std::uint32_t> links_;
};

}  // namespace

std::vector<std::uint8_t> definitions(const rt::FileDecl& decl) {
  return rt::datafile::definitions(decl);
}

// The file stands beside the data file under the same name, with K01 as the extension for key 1.
std::string keyFilePath(const std::string& dataPath, int number) {
  return rt::withExtension(dataPath, rt::datafile::keyExtension(number));
}

// Keys are numbered from 1, so number 1 is the first element. A number of 0 or one past the last
// key makes at() throw.
rt::KeySpec keySpec(const rt::FileDecl& decl, int number) {
  return rt::datafile::KeyLayout(decl, decl.keys.at(static_cast<std::size_t>(number - 1))).shape();
}

// The checker lives only for this call, so the declaration and the password need not outlast it.
// The password matters only where the declaration asks for a cipher.
std::vector<std::string> check(const rt::FileDecl& decl, const std::string& hostPath,
                               std::string_view ownerPassword) {
  return Checker(decl, hostPath, ownerPassword).run();
}

}  // namespace vend::filecheck
