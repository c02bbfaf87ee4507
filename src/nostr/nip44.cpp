/*
 * Turns plaintext into an authenticated base64 payload and back, with keys that are never sent. A
 * secret key and a peer key give a lasting conversation key, and that key with a 32-byte nonce
 * gives the keys of one message. Encrypting pads, enciphers, then tags the result; decrypting
 * reads the nonce from the payload, derives the same keys, and checks the tag before it deciphers
 * anything. Bad input comes back as an error text, while a failing OpenSSL call aborts the
 * process. Key material and padded plaintext are wiped after use.
 */
#include "nostr/nip44.hpp"

#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include "nostr/encoding.hpp"
#include "nostr/secp.hpp"

namespace sorv::nostr::nip44 {
namespace {

constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kMinPlaintext = 1;
constexpr std::size_t kMaxPlaintext = 65535;

// Deleters that let unique_ptr release OpenSSL handles; unique_ptr skips them for a null pointer,
// so a failed allocation needs no extra handling.
struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// One HKDF step (extract or expand) with SHA-256.
void hkdf(int mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt_or_info,
          std::uint8_t* out, std::size_t out_len) {
  // A failed fetch leaves kdf null, which makes ctx null too, so the single test below covers
  // both. The function returns nothing, so it aborts rather than let a caller go on with an
  // unfilled key buffer.
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx) std::abort();
  // A writable array because the OSSL_PARAM constructor takes a non-const char pointer; the size 0
  // tells it to measure the string itself.
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  params[0] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[1] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[2] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()), key.size());
  // Extract reads the last input as the salt, expand reads it as the info, so one parameter of
  // this function serves both steps.
  params[3] = OSSL_PARAM_construct_octet_string(
      mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY ? OSSL_KDF_PARAM_SALT : OSSL_KDF_PARAM_INFO,
      const_cast<std::uint8_t*>(salt_or_info.data()), salt_or_info.size());
  params[4] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out, out_len, params) != 1) std::abort();
}

// ChaCha20 (IETF: 32-bit counter from 0, 96-bit nonce) of in into out.
void chacha20(const MessageKeys& keys, const std::uint8_t* in, std::size_t len, std::uint8_t* out) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // OpenSSL takes a 16-byte IV for ChaCha20: the block counter in the first 4 bytes, here zero,
  // then the 12-byte nonce.
  std::uint8_t iv[16] = {0, 0, 0, 0};
  std::memcpy(iv + 4, keys.chacha_nonce.data(), 12);
  int n = 0;
  // The cipher XORs a keystream, so this same encrypt call also deciphers. The cast to int holds
  // because both callers pass at most 65538 bytes.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, keys.chacha_key.data(), iv) != 1 ||
      (len > 0 && EVP_EncryptUpdate(ctx.get(), out, &n, in, static_cast<int>(len)) != 1))
    std::abort();
}

// HMAC-SHA256 over the nonce followed by the ciphertext. Both directions must join them in this
// order, or the tags will not match.
std::array<std::uint8_t, 32> mac(const MessageKeys& keys, std::span<const std::uint8_t> nonce,
                                 std::span<const std::uint8_t> ciphertext) {
  std::vector<std::uint8_t> aad(nonce.begin(), nonce.end());
  aad.insert(aad.end(), ciphertext.begin(), ciphertext.end());
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), keys.hmac_key.data(), static_cast<int>(keys.hmac_key.size()), aad.data(), aad.size(),
            out.data(), &len))
    std::abort();
  return out;
}

}  // namespace

ConversationKey::ConversationKey(std::span<const std::uint8_t, 32> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}
// Copies are allowed, and each one wipes its own bytes when it dies.
ConversationKey::~ConversationKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

MessageKeys::~MessageKeys() {
  OPENSSL_cleanse(chacha_key.data(), chacha_key.size());
  OPENSSL_cleanse(chacha_nonce.data(), chacha_nonce.size());
  OPENSSL_cleanse(hmac_key.data(), hmac_key.size());
}

ConversationKey conversation_key(const SecretKey& secret, const PublicKey& peer) {
  std::uint8_t shared[32];
  detail::shared_x(secret, peer, shared);
  // Spelled as single characters because a string literal would add a terminating zero byte and so
  // change the salt and every key derived from it.
  static constexpr std::uint8_t salt[] = {'n', 'i', 'p', '4', '4', '-', 'v', '2'};
  std::uint8_t prk[32];
  hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, shared, salt, prk, sizeof prk);
  ConversationKey key{std::span<const std::uint8_t, 32>(prk, 32)};
  OPENSSL_cleanse(shared, sizeof shared);
  OPENSSL_cleanse(prk, sizeof prk);
  return key;
}

MessageKeys message_keys(const ConversationKey& key, std::span<const std::uint8_t, 32> nonce) {
  // One expand call yields all three keys, cut at fixed offsets: 0..31 cipher key, 32..43 cipher
  // nonce, 44..75 HMAC key (32 + 12 + 32 = 76). Moving a boundary breaks compatibility with
  // existing payloads.
  std::uint8_t okm[76];
  hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, key.bytes(), nonce, okm, sizeof okm);
  MessageKeys keys;
  std::memcpy(keys.chacha_key.data(), okm, 32);
  std::memcpy(keys.chacha_nonce.data(), okm + 32, 12);
  std::memcpy(keys.hmac_key.data(), okm + 44, 32);
  OPENSSL_cleanse(okm, sizeof okm);
  return keys;
}

// Rounds up to a multiple of a chunk that grows with the length, which hides the exact size. For
// 33, next_power is 64 and the chunk 32, giving 64. For 257, next_power is 512 and the chunk 64,
// giving 64 * (256 / 64 + 1) = 320. The largest plaintext, 65535, gives 65536.
std::size_t calc_padded_len(std::size_t len) {
  if (len <= 32) return 32;
  std::size_t next_power = 1;
  while (next_power < len) next_power <<= 1;  // 1 << (floor(log2(len - 1)) + 1)
  const std::size_t chunk = next_power <= 256 ? 32 : next_power / 8;
  return chunk * ((len - 1) / chunk + 1);
}

// The caller must not repeat a nonce under the same key, since that would repeat the keystream.
Result<std::string> encrypt(const ConversationKey& key, std::string_view plaintext,
                            std::span<const std::uint8_t, 32> nonce) {
  if (plaintext.size() < kMinPlaintext || plaintext.size() > kMaxPlaintext)
    return fail("invalid plaintext length (must be 1 to 65535 bytes)");
  const MessageKeys keys = message_keys(key, nonce);
  // The extra 2 bytes hold the plaintext length, high byte first: 300 is stored as 1, 44. The rest
  // of the buffer stays zero, which is the padding.
  const std::size_t padded_len = 2 + calc_padded_len(plaintext.size());
  std::vector<std::uint8_t> padded(padded_len, 0);
  padded[0] = static_cast<std::uint8_t>(plaintext.size() >> 8);
  padded[1] = static_cast<std::uint8_t>(plaintext.size() & 0xff);
  std::memcpy(padded.data() + 2, plaintext.data(), plaintext.size());

  // Layout: version byte, 32-byte nonce, ciphertext, 32-byte tag. A one-byte plaintext gives 1 +
  // 32 + 34 + 32 = 99 bytes, the minimum that decrypt accepts.
  std::vector<std::uint8_t> data(1 + 32 + padded_len + 32);
  data[0] = kVersion;
  std::memcpy(data.data() + 1, nonce.data(), 32);
  std::uint8_t* ct = data.data() + 33;
  chacha20(keys, padded.data(), padded_len, ct);
  OPENSSL_cleanse(padded.data(), padded.size());
  const auto tag = mac(keys, nonce, {ct, padded_len});
  std::memcpy(ct + padded_len, tag.data(), 32);
  return base64_encode(data);
}

Result<std::string> encrypt(const ConversationKey& key, std::string_view plaintext) {
  std::uint8_t nonce[32];
  if (!detail::secure_random(nonce, sizeof nonce)) return fail("the secure random source failed");
  return encrypt(key, plaintext, std::span<const std::uint8_t, 32>(nonce, 32));
}

Result<SecretString> decrypt(const ConversationKey& key, std::string_view payload) {
  // '#' is not a base64 character; testing it first reports a version problem instead of a length
  // or base64 error.
  if (payload.empty() || payload[0] == '#') return fail("unknown encryption version");
  // Bounds for the text before decoding: 99 bytes encode to 132 characters, and 65603 bytes (1 +
  // 32 + 65538 + 32) to 87472.
  if (payload.size() < 132 || payload.size() > 87472) return fail("invalid payload length");
  const auto data = base64_decode(payload);
  if (!data) return fail("invalid base64");
  // Must come before the indexing below. It also leaves at least 34 bytes of ciphertext, so the
  // two length bytes exist.
  if (data->size() < 99 || data->size() > 65603) return fail("invalid data length");
  if ((*data)[0] != kVersion) return fail("unknown encryption version " + std::to_string((*data)[0]));
  const std::span<const std::uint8_t, 32> nonce(data->data() + 1, 32);
  const std::size_t ct_len = data->size() - 33 - 32;
  const std::uint8_t* ct = data->data() + 33;
  const MessageKeys keys = message_keys(key, nonce);
  const auto expected = mac(keys, nonce, {ct, ct_len});
  // Compares in constant time, so timing does not tell how many tag bytes matched.
  if (CRYPTO_memcmp(expected.data(), ct + ct_len, 32) != 0) return fail("invalid MAC");

  std::vector<std::uint8_t> padded(ct_len);
  chacha20(keys, ct, ct_len, padded.data());
  // Clears the plaintext on every return from here on, the error ones included. It is declared
  // after padded, so it runs while the vector still exists.
  struct Wipe {
    std::vector<std::uint8_t>& v;
    ~Wipe() { OPENSSL_cleanse(v.data(), v.size()); }
  } wipe{padded};
  const std::size_t len = std::size_t{padded[0]} << 8 | padded[1];
  // The length must fit the buffer before text is formed, and the buffer must have exactly the
  // size encrypt would choose: a length of 33 needs 66 bytes, no more and no less.
  if (len < kMinPlaintext || 2 + len > padded.size() || padded.size() != 2 + calc_padded_len(len))
    return fail("invalid padding");
  const std::string_view text(reinterpret_cast<const char*>(padded.data() + 2), len);
  if (!valid_utf8(text)) return fail("plaintext is not valid UTF-8");
  return SecretString(text);
}

Result<std::string> encrypt(const SecretKey& secret, const PublicKey& peer, std::string_view plaintext) {
  // The temporary conversation key lives until the inner call returns, then its destructor wipes
  // it.
  return encrypt(conversation_key(secret, peer), plaintext);
}

Result<SecretString> decrypt(const SecretKey& secret, const PublicKey& peer, std::string_view payload) {
  return decrypt(conversation_key(secret, peer), payload);
}

}  // namespace sorv::nostr::nip44
