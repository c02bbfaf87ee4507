// The process-wide libsecp256k1 context (internal to the Nostr layer and its
// benchmarks). Built and randomized once; read-only afterwards, so it is
// safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <secp256k1.h>

#include "nostr/keys.hpp"

namespace sorv::nostr::detail {

const secp256k1_context* secp_context();

// Fills out with bytes from the system's secure random source; false when
// that source fails (no key, nonce or IV may then be made).
[[nodiscard]] bool secure_random(unsigned char* out, std::size_t size);

// The x coordinate of the ECDH point secret * peer (the peer's key taken
// with an even y), not hashed: the shared secret NIP-04 and NIP-44 start from.
void shared_x(const SecretKey& secret, const PublicKey& peer, std::uint8_t out[32]);

// BIP-340 signature of msg (any length) with the given auxiliary randomness.
// False only if libsecp256k1 refuses.
bool schnorr_sign(std::span<const std::uint8_t> msg, const SecretKey& key, const std::uint8_t aux[32],
                  std::uint8_t sig[64]);

// BIP-340 verification; false also when pubkey is not a valid x-only key.
bool schnorr_verify(std::span<const std::uint8_t> msg, const std::uint8_t pubkey[32], const std::uint8_t sig[64]);

}  // namespace sorv::nostr::detail
