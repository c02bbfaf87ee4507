// NIP-44 version 2 encryption: conversation key by ECDH + HKDF-extract,
// per-message keys by HKDF-expand, padded plaintext, ChaCha20, HMAC-SHA256,
// base64 payload.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/secret.hpp"
#include "nostr/keys.hpp"

namespace sorv::nostr::nip44 {

// The 32-byte key shared by two parties; wiped when released.
class ConversationKey {
 public:
  explicit ConversationKey(std::span<const std::uint8_t, 32> bytes);
  ConversationKey(const ConversationKey&) = default;
  ConversationKey& operator=(const ConversationKey&) = default;
  ~ConversationKey();
  const Bytes32& bytes() const noexcept { return bytes_; }

 private:
  Bytes32 bytes_{};
};

// The per-message keys derived from the conversation key and a nonce.
struct MessageKeys {
  std::array<std::uint8_t, 32> chacha_key{};
  std::array<std::uint8_t, 12> chacha_nonce{};
  std::array<std::uint8_t, 32> hmac_key{};
  ~MessageKeys();
};

ConversationKey conversation_key(const SecretKey& secret, const PublicKey& peer);
MessageKeys message_keys(const ConversationKey& key, std::span<const std::uint8_t, 32> nonce);

// The padded length for a plaintext of len bytes (1..65535).
std::size_t calc_padded_len(std::size_t len);

// Encrypts with a fresh random nonce. Plaintext must be 1..65535 bytes.
Result<std::string> encrypt(const ConversationKey& key, std::string_view plaintext);
// Encrypts with the given nonce (for known-answer tests).
Result<std::string> encrypt(const ConversationKey& key, std::string_view plaintext,
                            std::span<const std::uint8_t, 32> nonce);
// Decrypts a base64 payload; the plaintext must be valid UTF-8. Errors are
// short texts such as "invalid MAC" or "unknown encryption version".
Result<SecretString> decrypt(const ConversationKey& key, std::string_view payload);

// Shorthands that derive the conversation key first.
Result<std::string> encrypt(const SecretKey& secret, const PublicKey& peer,
                            std::string_view plaintext);
Result<SecretString> decrypt(const SecretKey& secret, const PublicKey& peer,
                             std::string_view payload);

}  // namespace sorv::nostr::nip44
