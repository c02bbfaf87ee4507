/*
 * Turns raw bytes and text into checked secp256k1 keys, and keys back into hex or bech32 text. The
 * parse functions only decode; from_bytes then decides whether the 32 bytes form a valid key.
 * Later operations rely on that check and abort if the library still refuses. All library calls
 * share the context from secp_context().
 */
#include "nostr/keys.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>

#include "nostr/bech32.hpp"
#include "nostr/encoding.hpp"
#include "nostr/secp.hpp"

namespace sorv::nostr {

namespace detail {

// RAND_bytes takes an int, so size must fit in one. On false the buffer must not be used as random
// data.
bool secure_random(unsigned char* out, std::size_t size) {
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

const secp256k1_context* secp_context() {
  // A local static is initialized once even when several threads arrive together. The context is
  // changed only inside this initializer and is const afterwards, which lets threads share it.
  static secp256k1_context* const ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    unsigned char seed[32];
    // Randomization only hardens signing against side channels; without a
    // random seed the context still works.
    if (secure_random(seed, sizeof seed) && secp256k1_context_randomize(c, seed) != 1) std::abort();
    OPENSSL_cleanse(seed, sizeof seed);
    return c;
  }();
  return ctx;
}

namespace {
// Replaces the default ECDH hash function, which would return a SHA-256 digest; the callers need
// the bare x coordinate. Returning 1 reports success.
int copy_x(unsigned char* out, const unsigned char* x32, const unsigned char*, void*) {
  std::memcpy(out, x32, 32);
  return 1;
}
}  // namespace

void shared_x(const SecretKey& secret, const PublicKey& peer, std::uint8_t out[32]) {
  unsigned char compressed[33];
  // An x-only key has no y parity, so 0x02 picks the even y, as BIP-340 does. The other choice
  // would negate the point and leave the x of the product unchanged.
  compressed[0] = 0x02;
  std::memcpy(compressed + 1, peer.bytes().data(), 32);
  secp256k1_pubkey point;
  // Both keys were checked when they were made, so neither call can fail.
  if (secp256k1_ec_pubkey_parse(secp_context(), &point, compressed, sizeof compressed) != 1 ||
      secp256k1_ecdh(secp_context(), out, &point, secret.bytes().data(), copy_x, nullptr) != 1)
    std::abort();
}

}  // namespace detail

namespace {

constexpr std::string_view kInvalidPublic = "invalid public key";
constexpr std::string_view kInvalidSecret = "invalid secret key";

Error public_error(std::string_view cause) {
  return fail(std::string(kInvalidPublic) + ": " + std::string(cause));
}
Error secret_error(std::string_view cause) {
  return fail(std::string(kInvalidSecret) + ": " + std::string(cause));
}

}  // namespace

// --- PublicKey -------------------------------------------------------------

Result<PublicKey> PublicKey::from_bytes(std::span<const std::uint8_t, 32> bytes) {
  secp256k1_xonly_pubkey parsed;
  // The parsed point is discarded: parsing only proves that x lies on the curve, and the key keeps
  // the plain bytes.
  if (secp256k1_xonly_pubkey_parse(detail::secp_context(), &parsed, bytes.data()) != 1)
    return fail(std::string(kInvalidPublic));
  PublicKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

std::string PublicKey::hex() const { return to_hex(bytes_); }

std::string PublicKey::npub() const { return bech32::encode("npub", bytes_); }

Result<PublicKey> parse_public_key(std::string_view text) {
  Bytes32 raw{};
  // "nostr:" only ever prefixes the bech32 form.
  const bool uri = text.starts_with("nostr:");
  if (uri) text.remove_prefix(6);
  // With the "nostr:" prefix removed, 64 hex digits are still refused, because uri skips this
  // branch.
  if (!uri && text.size() == 64 && from_hex(text, raw)) {
    auto key = PublicKey::from_bytes(raw);
    if (!key) return public_error("not a point on the curve");
    return key;
  }
  // Bech32 forbids mixed case, so a start such as "Npub1" gets the final error.
  if (text.starts_with("npub1") || text.starts_with("NPUB1")) {
    auto decoded = bech32::decode(text);
    if (!decoded) return public_error(decoded.error());
    // The opening characters do not settle the prefix: bech32 splits at the last "1", so
    // "npub1x1…" has the prefix "npub1x".
    if (decoded->hrp != "npub") return public_error("not an npub");
    // Bech32 data can have other lengths, and a longer one would overrun raw in the copy below.
    if (decoded->data.size() != 32) return public_error("wrong length");
    std::copy(decoded->data.begin(), decoded->data.end(), raw.begin());
    auto key = PublicKey::from_bytes(raw);
    if (!key) return public_error("not a point on the curve");
    return key;
  }
  return public_error("expected 64 hex digits or npub1");
}

// --- SecretKey -------------------------------------------------------------

Result<SecretKey> SecretKey::from_bytes(std::span<const std::uint8_t, 32> bytes) {
  if (secp256k1_ec_seckey_verify(detail::secp_context(), bytes.data()) != 1)
    return secret_error("out of range");
  SecretKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

SecretKey SecretKey::generate() {
  SecretKey key;
  // Draws again when the bytes are zero or not below the group order, a chance of about 1 in
  // 2^128. Redrawing, unlike reducing the value, keeps the keys evenly distributed.
  do {
    if (!detail::secure_random(key.bytes_.data(), key.bytes_.size())) {
      std::fputs("fatal: the secure random source failed\n", stderr);
      std::abort();
    }
  } while (secp256k1_ec_seckey_verify(detail::secp_context(), key.bytes_.data()) != 1);
  return key;
}

// Moving a std::array of bytes only copies it, so the source is wiped explicitly. A moved-from key
// is all zero, and calling public_key() on it aborts.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }

SecretKey& SecretKey::operator=(const SecretKey& other) {
  bytes_ = other.bytes_;
  return *this;
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test a self-move would wipe the key it is meant to keep.
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}

SecretKey::~SecretKey() { wipe(); }

// OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimized
// away.
void SecretKey::wipe() noexcept { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

PublicKey SecretKey::public_key() const {
  secp256k1_keypair keypair;
  secp256k1_xonly_pubkey xonly;
  unsigned char out[32];
  // Both calls succeed for a key that passed seckey_verify.
  if (secp256k1_keypair_create(detail::secp_context(), &keypair, bytes_.data()) != 1 ||
      secp256k1_keypair_xonly_pub(detail::secp_context(), &xonly, nullptr, &keypair) != 1)
    std::abort();
  // The keypair contains a copy of the secret, so it is wiped as soon as the public half is
  // extracted.
  OPENSSL_cleanse(&keypair, sizeof keypair);
  secp256k1_xonly_pubkey_serialize(detail::secp_context(), out, &xonly);
  return *PublicKey::from_bytes(std::span<const std::uint8_t, 32>(out, 32));
}

SecretString SecretKey::hex() const {
  std::string text = to_hex(bytes_);
  // The std::string would release its memory unwiped, so it is cleansed once out has been built
  // from it.
  SecretString out(std::string_view{text});
  OPENSSL_cleanse(text.data(), text.size());
  return out;
}

SecretString SecretKey::nsec() const {
  std::string text = bech32::encode("nsec", bytes_);
  SecretString out(std::string_view{text});
  OPENSSL_cleanse(text.data(), text.size());
  return out;
}

Result<SecretKey> parse_secret_key(std::string_view text) {
  // The destructor wipes the decoded bytes on every return path, after the result has been built
  // from them.
  struct Raw {
    Bytes32 b{};
    ~Raw() { OPENSSL_cleanse(b.data(), b.size()); }
  } raw;
  if (text.size() == 64 && from_hex(text, raw.b)) return SecretKey::from_bytes(raw.b);
  if (text.starts_with("nsec1") || text.starts_with("NSEC1")) {
    auto decoded = bech32::decode(text);
    if (!decoded) return secret_error(decoded.error());
    if (decoded->hrp != "nsec") return secret_error("not an nsec");
    if (decoded->data.size() != 32) return secret_error("wrong length");
    std::copy(decoded->data.begin(), decoded->data.end(), raw.b.begin());
    return SecretKey::from_bytes(raw.b);
  }
  return secret_error("expected 64 hex digits or nsec1");
}

}  // namespace sorv::nostr
