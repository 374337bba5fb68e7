/*
 * Derives a key from the password and prefix, then XORs a region of the file in place with a key
 * stream chosen by the nonce. Both apply and applyRecord only pick the nonce parts and leave the
 * work to stream.
 */
#include "runtime/files/cipher.h"

#include <sodium.h>

#include <algorithm>
#include <string>

namespace rt {
namespace {

// Follows the values of Region, so that a record never shares a nonce with a header, field or key
// entry.
constexpr std::uint8_t kRecordRegion = 4;

void sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace

OwnerCipher::OwnerCipher(std::string_view password, std::string_view prefix) {
  sodiumReady();
  // The digest key is at least 16 bytes: the prefix, padded.
  std::string context = "owner password:";
  context += prefix;
  // Only lengthens: the larger of the two sizes is taken, so a long prefix is not cut.
  context.resize(std::max<std::size_t>(context.size(), crypto_generichash_KEYBYTES_MIN), '\0');
  crypto_generichash(key_.data(), key_.size(),
                     reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     reinterpret_cast<const unsigned char*>(context.data()), context.size());
}

void OwnerCipher::apply(Region region, std::uint32_t index, std::span<std::uint8_t> bytes) const {
  stream(static_cast<std::uint8_t>(region), index, 0, bytes);
}

void OwnerCipher::applyRecord(std::uint32_t n, std::uint32_t v,
                              std::span<std::uint8_t> bytes) const {
  stream(kRecordRegion, n, v, bytes);
}

std::uint32_t OwnerCipher::recordNonce() {
  sodiumReady();
  return randombytes_random();
}

void OwnerCipher::stream(std::uint8_t region, std::uint32_t index, std::uint32_t extra,
                         std::span<std::uint8_t> bytes) const {
  if (bytes.empty()) return;
  std::array<unsigned char, crypto_stream_xchacha20_NONCEBYTES> nonce{};
  nonce[0] = region;
  for (std::size_t i = 0; i < 4; ++i) {
    // Low byte first: index 258 puts 2 in nonce[1] and 1 in nonce[2]. The bytes from 9 on stay
    // zero.
    nonce[1 + i] = static_cast<unsigned char>(index >> (8 * i));
    nonce[5 + i] = static_cast<unsigned char>(extra >> (8 * i));
  }
  crypto_stream_xchacha20_xor(bytes.data(), bytes.data(), bytes.size(), nonce.data(), key_.data());
}

}  // namespace rt
