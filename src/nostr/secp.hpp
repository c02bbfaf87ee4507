// The process-wide libsecp256k1 context (internal to the Nostr layer and its
// benchmarks). Built and randomized once; read-only afterwards, so it is
// safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include <secp256k1.h>

#include "nostr/keys.hpp"

namespace sorv::nostr::detail {

const secp256k1_context* secp_context();

// Fills out with bytes from the system's secure random source; aborts the
// process if that source fails (no key or nonce may come from anything else).
void secure_random(unsigned char* out, std::size_t size);

// The x coordinate of the ECDH point secret * peer (the peer's key taken
// with an even y), not hashed: the shared secret NIP-04 and NIP-44 start from.
void shared_x(const SecretKey& secret, const PublicKey& peer, std::uint8_t out[32]);

}  // namespace sorv::nostr::detail
