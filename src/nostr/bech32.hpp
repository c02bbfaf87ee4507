// Bech32 (BIP-173, the checksum NIP-19 uses) encoding and decoding of byte
// strings under a human-readable prefix such as "npub" or "nsec".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace sorv::nostr::bech32 {

// A decoded bech32 string: its prefix (lower case) and its payload as 8-bit
// bytes. The payload may be a secret key, so it is wiped on release.
struct Decoded {
  std::string hrp;
  std::vector<std::uint8_t> data;

  Decoded() = default;
  Decoded(const Decoded&) = default;
  Decoded(Decoded&&) noexcept = default;
  Decoded& operator=(const Decoded&) = default;
  Decoded& operator=(Decoded&&) noexcept = default;
  ~Decoded();
};

// Encodes bytes under the lower-case prefix hrp.
std::string encode(std::string_view hrp, std::span<const std::uint8_t> data);

// Decodes a bech32 string (all lower or all upper case, at most 5000
// characters), checking the checksum and the 8-bit regrouping. Errors are
// short texts such as "invalid checksum".
Result<Decoded> decode(std::string_view text);

}  // namespace sorv::nostr::bech32
