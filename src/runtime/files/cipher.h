// The cipher of files with an owner password.
//
// A stream cipher (XChaCha20) keyed from the owner password, length-preserving, so that
// every region of the file keeps its size and place and can be rewritten alone:
//
//   region          bytes enciphered                      nonce
//   header          4 to 84 (the signature and flags stay plain)   (1, 0)
//   field entry i   its 27 bytes                          (2, i)
//   key entry i     its 19 + 6 x components bytes         (3, i)
//   record n        the record bytes of slot n            (4, n, v)
//                   (status and link stay plain)
//
// v is a random 32-bit value drawn afresh every time the record is written and kept in the
// slot's link field, which a live record of a file without a memo leaves unused. A record
// rewritten in place, or added in a deleted slot, so never shares a key stream with the
// bytes the slot held before. A deleted slot's link is the deleted chain again: its dead
// bytes are not read.
//
// The key is the 32-byte BLAKE2b digest of the password, keyed with the file's prefix, so
// two files with the same password do not share a key stream. Enciphering and deciphering
// are the same operation.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace rt {

class OwnerCipher {
 public:
  enum class Region : std::uint8_t { Header = 1, Field = 2, Key = 3 };

  OwnerCipher() = default;
  OwnerCipher(std::string_view password, std::string_view prefix);

  // The header (index 0), field entry `index` or key entry `index`.
  void apply(Region region, std::uint32_t index, std::span<std::uint8_t> bytes) const;
  // The record bytes of slot n under the value v found in (or about to go to) its link field.
  void applyRecord(std::uint32_t n, std::uint32_t v, std::span<std::uint8_t> bytes) const;
  // A fresh value for a record about to be written.
  static std::uint32_t recordNonce();

 private:
  void stream(std::uint8_t region, std::uint32_t index, std::uint32_t extra,
              std::span<std::uint8_t> bytes) const;
  std::array<std::uint8_t, 32> key_{};
};

}  // namespace rt
