/*
 * Encrypts and decrypts NIP-04 message text, carried as base64 ciphertext, "?iv=" and the base64
 * IV. Both directions use the raw x coordinate from shared_x as the AES-256 key, so each side
 * derives the same key from its own secret and the other's public key.
 */
#include "nostr/nip04.hpp"

#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "nostr/encoding.hpp"
#include "nostr/secp.hpp"

namespace sorv::nostr::nip04 {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Wipes the derived key on each return path of encrypt and decrypt.
struct SharedKey {
  std::uint8_t bytes[32];
  ~SharedKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Runs AES-256-CBC (PKCS#7 padding) over in; false when OpenSSL refuses
// (for decryption: a bad padding).
bool aes_cbc(bool encrypt, const std::uint8_t* key, const std::uint8_t* iv,
             std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
  // Padding adds 1 to 16 bytes, so 16 bytes of input become 32. The buffer is trimmed to the
  // written length at the end.
  out.resize(in.size() + 16);
  int len1 = 0, len2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &len1, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len1, &len2) != 1) {
    // A failed decryption may already have written plaintext blocks here.
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  out.resize(static_cast<std::size_t>(len1 + len2));
  return true;
}

}  // namespace

Result<std::string> encrypt(const SecretKey& secret, const PublicKey& peer, std::string_view plaintext) {
  // Keeps the int length passed to OpenSSL, and the padded size, in range.
  if (plaintext.size() > (1u << 30)) return fail("plaintext too long");
  SharedKey key;
  detail::shared_x(secret, peer, key.bytes);
  std::uint8_t iv[16];
  // A fresh IV makes equal plaintexts encrypt differently under the same key.
  if (!detail::secure_random(iv, sizeof iv)) return fail("the secure random source failed");
  std::vector<std::uint8_t> ct;
  const auto* in = reinterpret_cast<const std::uint8_t*>(plaintext.data());
  if (!aes_cbc(true, key.bytes, iv, {in, plaintext.size()}, ct)) return fail("encryption failed");
  return base64_encode(ct) + "?iv=" + base64_encode(iv);
}

Result<SecretString> decrypt(const SecretKey& secret, const PublicKey& peer, std::string_view payload) {
  // "?" is outside the base64 alphabet, so the marker cannot occur within the ciphertext.
  const std::size_t sep = payload.find("?iv=");
  if (sep == std::string_view::npos) return fail("invalid payload: missing \"?iv=\"");
  const auto ct = base64_decode(payload.substr(0, sep));
  const auto iv = base64_decode(payload.substr(sep + 4));
  if (!ct || !iv) return fail("invalid payload: bad base64");
  // OpenSSL reads 16 bytes from the IV pointer without being told its length.
  if (iv->size() != 16) return fail("invalid payload: iv must be 16 bytes");
  // Even an empty plaintext encrypts to one full padding block, so an empty ciphertext is invalid.
  if (ct->empty() || ct->size() % 16 != 0) return fail("invalid payload: bad ciphertext length");
  SharedKey key;
  detail::shared_x(secret, peer, key.bytes);
  std::vector<std::uint8_t> plain;
  if (!aes_cbc(false, key.bytes, iv->data(), *ct, plain)) return fail("bad padding (wrong key or corrupted data)");
  const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  // A wrong key yields valid padding by chance about once in 256 tries, so such output can get
  // this far.
  if (!valid_utf8(text)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("plaintext is not valid UTF-8");
  }
  SecretString out(text);
  OPENSSL_cleanse(plain.data(), plain.size());
  return out;
}

}  // namespace sorv::nostr::nip04
