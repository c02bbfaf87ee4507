// NIP-04 encryption: ECDH shared x coordinate as the AES-256-CBC key,
// payload "<base64 ciphertext>?iv=<base64 16-byte iv>".
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret.hpp"
#include "nostr/keys.hpp"

namespace sorv::nostr::nip04 {

// Encrypts with a fresh random IV. Errors are short texts.
Result<std::string> encrypt(const SecretKey& secret, const PublicKey& peer,
                            std::string_view plaintext);

// Decrypts; the plaintext must be valid UTF-8. Errors are short texts such
// as "invalid payload" or "bad padding".
Result<SecretString> decrypt(const SecretKey& secret, const PublicKey& peer,
                             std::string_view payload);

}  // namespace sorv::nostr::nip04
