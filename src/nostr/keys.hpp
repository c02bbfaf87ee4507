// Nostr keys: secp256k1 secret keys and BIP-340 x-only public keys, with
// their hexadecimal and NIP-19 ("npub1…", "nsec1…") text forms.
#pragma once

#include <array>
#include <compare>
#include <iosfwd>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret.hpp"

namespace sorv::nostr {

using Bytes32 = std::array<std::uint8_t, 32>;

// A valid BIP-340 x-only public key (a point on the curve).
class PublicKey {
 public:
  // Fails with "invalid public key" when the bytes are not an x coordinate
  // on the curve.
  static Result<PublicKey> from_bytes(std::span<const std::uint8_t, 32> bytes);

  const Bytes32& bytes() const noexcept { return bytes_; }
  std::string hex() const;   // 64 lower-case hexadecimal digits
  std::string npub() const;  // "npub1…"

  friend bool operator==(const PublicKey&, const PublicKey&) = default;
  friend auto operator<=>(const PublicKey&, const PublicKey&) = default;

 private:
  PublicKey() = default;
  Bytes32 bytes_{};
};

// Reads 64 hexadecimal digits (either case), "npub1…" or "nostr:npub1…"
// (the prefix is taken before the bech32 form only).
// Errors: "invalid public key" (with a short cause after ": " where useful).
Result<PublicKey> parse_public_key(std::string_view text);

// A secp256k1 secret key. Its 32 bytes are wiped when released; it has no
// stream or format output.
class SecretKey {
 public:
  // Fails with "invalid secret key" for zero or a value not below the order.
  static Result<SecretKey> from_bytes(std::span<const std::uint8_t, 32> bytes);
  // A fresh key from the system's secure random source (the process stops
  // if that source fails).
  static SecretKey generate();

  SecretKey(const SecretKey& other) = default;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(const SecretKey& other);
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey();

  const Bytes32& bytes() const noexcept { return bytes_; }
  PublicKey public_key() const;
  // No stream output: a secret key must not end up in a log line.
  friend std::ostream& operator<<(std::ostream&, const SecretKey&) = delete;
  SecretString hex() const;   // 64 lower-case hexadecimal digits
  SecretString nsec() const;  // "nsec1…"

 private:
  SecretKey() = default;
  void wipe() noexcept;
  Bytes32 bytes_{};
};

// Reads 64 hexadecimal digits (either case) or "nsec1…".
// Errors: "invalid secret key" (with a short cause after ": " where useful).
Result<SecretKey> parse_secret_key(std::string_view text);

// A secret key with its public key, as signing and encryption use them.
struct KeyPair {
  SecretKey secret;
  PublicKey public_key;

  explicit KeyPair(SecretKey key) : secret(std::move(key)), public_key(secret.public_key()) {}
};

}  // namespace sorv::nostr
