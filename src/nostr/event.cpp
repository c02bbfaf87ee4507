#include "nostr/event.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include "nostr/encoding.hpp"
#include "nostr/event_internal.hpp"
#include "nostr/secp.hpp"
#include "nostr/swar.hpp"

namespace sorv::nostr {

namespace detail {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Fetched once: a digest named at each use is looked up again in the
// provider store (a global lock) on every initialisation.
const EVP_MD* sha256_md() {
  static EVP_MD* const md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!fetched) std::abort();
    return fetched;
  }();
  return md;
}

}  // namespace

bool schnorr_sign(std::span<const std::uint8_t> msg, const SecretKey& key, const std::uint8_t aux[32],
                  std::uint8_t sig[64]) {
  const secp256k1_context* ctx = secp_context();
  secp256k1_keypair keypair;
  if (secp256k1_keypair_create(ctx, &keypair, key.bytes().data()) != 1) return false;
  secp256k1_schnorrsig_extraparams params = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
  params.ndata = const_cast<std::uint8_t*>(aux);
  const int ok = secp256k1_schnorrsig_sign_custom(ctx, sig, msg.data(), msg.size(), &keypair, &params);
  OPENSSL_cleanse(&keypair, sizeof keypair);
  return ok == 1;
}

namespace {

// Parsed x-only keys of recent authors, per thread (no locking): parsing a
// key takes a square root, a noticeable part of one verification, and the
// events of a feed come from a limited set of authors. Direct-mapped by the
// key's first bytes; only valid keys are kept, compared in full.
struct KeyCache {
  struct Slot {
    Bytes32 bytes{};
    secp256k1_xonly_pubkey parsed{};
    bool used = false;
  };
  static constexpr std::size_t kSlots = 512;
  std::array<Slot, kSlots> slots{};

  const secp256k1_xonly_pubkey* get(const secp256k1_context* ctx, const std::uint8_t* pubkey) {
    std::uint16_t index;
    std::memcpy(&index, pubkey, sizeof index);
    Slot& slot = slots[index % kSlots];
    if (slot.used && std::memcmp(slot.bytes.data(), pubkey, 32) == 0) return &slot.parsed;
    if (secp256k1_xonly_pubkey_parse(ctx, &slot.parsed, pubkey) != 1) {
      slot.used = false;
      return nullptr;
    }
    std::memcpy(slot.bytes.data(), pubkey, 32);
    slot.used = true;
    return &slot.parsed;
  }
};

}  // namespace

bool schnorr_verify(std::span<const std::uint8_t> msg, const std::uint8_t pubkey[32], const std::uint8_t sig[64]) {
  thread_local auto cache = std::make_unique<KeyCache>();
  const secp256k1_context* ctx = secp_context();
  const secp256k1_xonly_pubkey* key = cache->get(ctx, pubkey);
  return key && secp256k1_schnorrsig_verify(ctx, sig, msg.data(), msg.size(), key) == 1;
}

namespace {

// Writes text as a JSON string literal the way JSON.stringify writes it, at
// p (room for 6 bytes per input byte plus 2); answers the end, or null when
// text is not valid UTF-8.
char* write_json_string(char* p, std::string_view text) {
  *p++ = '"';
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
    const std::size_t run = plain_ascii_prefix(in, end);
    std::memcpy(p, in, run);
    p += run;
    in += run;
    if (in == end) break;
    const auto c = static_cast<unsigned char>(*in);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(in, end);
      if (n == 0) return nullptr;
      std::memcpy(p, in, n);
      p += n;
      in += n;
      continue;
    }
    // Plain runs stop only here otherwise: '"', '\\' or a control character.
    ++in;
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\f': *p++ = 'f'; break;
      case '\n': *p++ = 'n'; break;
      case '\r': *p++ = 'r'; break;
      case '\t': *p++ = 't'; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        const char esc[5] = {'u', '0', '0', hex[c >> 4], hex[c & 15]};
        std::memcpy(p, esc, 5);
        p += 5;
      }
    }
  }
  *p++ = '"';
  return p;
}

char* write_decimal(char* p, std::uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

}  // namespace

std::optional<std::string_view> write_canonical(const Bytes32& pubkey, std::uint64_t created_at,
                                                std::uint16_t kind, const std::vector<Tag>& tags,
                                                std::string_view content) {
  // Room for the worst case (every byte escaped as \u00xx).
  std::size_t bound = 4 + 66 + 21 + 6 + 3 + 6 * content.size() + 2;
  for (const auto& tag : tags) {
    bound += 3;
    for (const auto& e : tag) bound += 6 * e.size() + 3;
  }
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t capacity = 0;
  // Grown as needed; a buffer grown for one huge event is given back at the
  // next ordinary one rather than kept for the thread's life.
  constexpr std::size_t kKeep = std::size_t{1} << 20;
  if (capacity < bound || (capacity > kKeep && bound <= kKeep / 4)) {
    capacity = std::max(bound, std::min(capacity * 2, kKeep));
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
  }
  char* const start = buffer.get();
  char* p = start;
  std::memcpy(p, "[0,\"", 4);
  p += 4;
  static constexpr char hex[] = "0123456789abcdef";
  for (std::uint8_t b : pubkey) {
    *p++ = hex[b >> 4];
    *p++ = hex[b & 15];
  }
  *p++ = '"';
  *p++ = ',';
  p = write_decimal(p, created_at);
  *p++ = ',';
  p = write_decimal(p, kind);
  *p++ = ',';
  *p++ = '[';
  for (std::size_t t = 0; t < tags.size(); ++t) {
    if (t) *p++ = ',';
    *p++ = '[';
    for (std::size_t e = 0; e < tags[t].size(); ++e) {
      if (e) *p++ = ',';
      p = write_json_string(p, tags[t][e]);
      if (!p) return std::nullopt;
    }
    *p++ = ']';
  }
  *p++ = ']';
  *p++ = ',';
  p = write_json_string(p, content);
  if (!p) return std::nullopt;
  *p++ = ']';
  return std::string_view(start, static_cast<std::size_t>(p - start));
}

Bytes32 sha256(std::string_view bytes) {
  // One digest context per thread, reused: avoids an allocation and an
  // algorithm lookup per event.
  thread_local std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
  Bytes32 out{};
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), sha256_md(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1)
    std::abort();
  return out;
}

}  // namespace detail

using namespace detail;

namespace {

bool read_u64(const nlohmann::json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return true;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) return false;
    out = static_cast<std::uint64_t>(i);
    return true;
  }
  return false;
}

template <std::size_t N>
bool read_hex_field(const nlohmann::json& obj, const char* name, std::array<std::uint8_t, N>& out) {
  const auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return false;
  return from_hex(it->get_ref<const std::string&>(), out);
}

}  // namespace

Result<Event> Event::read(const nlohmann::json& value) {
  if (!value.is_object()) return fail(std::string(kNotObject));
  Event ev;
  if (!read_hex_field(value, "id", ev.id)) return fail(std::string(kBadId));
  if (!read_hex_field(value, "pubkey", ev.pubkey)) return fail(std::string(kBadPubkey));
  {
    const auto it = value.find("created_at");
    if (it == value.end() || !read_u64(*it, ev.created_at)) return fail(std::string(kBadCreatedAt));
  }
  {
    const auto it = value.find("kind");
    std::uint64_t k = 0;
    if (it == value.end() || !read_u64(*it, k) || k > 65535) return fail(std::string(kBadKind));
    ev.kind = static_cast<std::uint16_t>(k);
  }
  {
    const auto it = value.find("tags");
    if (it == value.end() || !it->is_array()) return fail(std::string(kBadTags));
    ev.tags.reserve(it->size());
    for (const auto& tag : *it) {
      if (!tag.is_array()) return fail(std::string(kBadTags));
      Tag& out = ev.tags.emplace_back();
      out.reserve(tag.size());
      for (const auto& e : tag) {
        if (!e.is_string()) return fail(std::string(kBadTags));
        out.push_back(e.get<std::string>());
      }
    }
  }
  {
    const auto it = value.find("content");
    if (it == value.end() || !it->is_string()) return fail(std::string(kBadContent));
    ev.content = it->get<std::string>();
  }
  if (!read_hex_field(value, "sig", ev.sig)) return fail(std::string(kBadSig));
  return ev;
}

nlohmann::json Event::to_json() const {
  nlohmann::json tags_json = nlohmann::json::array();
  for (const auto& tag : tags) tags_json.push_back(tag);
  return nlohmann::json{{"content", content},       {"created_at", created_at}, {"id", id_hex()},
                        {"kind", kind},             {"pubkey", pubkey_hex()},   {"sig", sig_hex()},
                        {"tags", std::move(tags_json)}};
}

std::string Event::id_hex() const { return to_hex(id); }
std::string Event::pubkey_hex() const { return to_hex(pubkey); }
std::string Event::sig_hex() const { return to_hex(sig); }

Result<std::string> canonical_serialization(const Bytes32& pubkey, std::uint64_t created_at,
                                            std::uint16_t kind, const std::vector<Tag>& tags,
                                            std::string_view content) {
  const auto text = write_canonical(pubkey, created_at, kind, tags, content);
  if (!text) return fail("tag or content is not valid UTF-8");
  return std::string(*text);
}

std::optional<Bytes32> compute_id(const Bytes32& pubkey, std::uint64_t created_at,
                                  std::uint16_t kind, const std::vector<Tag>& tags,
                                  std::string_view content) {
  const auto text = write_canonical(pubkey, created_at, kind, tags, content);
  if (!text) return std::nullopt;
  return sha256(*text);
}

bool id_matches(const Event& event) {
  const auto id = compute_id(event.pubkey, event.created_at, event.kind, event.tags, event.content);
  return id && *id == event.id;
}

bool signature_valid(const Event& event) {
  return schnorr_verify(event.id, event.pubkey.data(), event.sig.data());
}

bool verify(const Event& event) { return id_matches(event) && signature_valid(event); }

std::optional<Event> read_authentic(const nlohmann::json& value) {
  auto event = Event::read(value);
  if (!event || !verify(*event)) return std::nullopt;
  return std::move(*event);
}

Result<Event> sign(const UnsignedEvent& unsigned_event, const SecretKey& key) {
  Event ev;
  ev.pubkey = key.public_key().bytes();
  ev.created_at = unsigned_event.created_at;
  ev.kind = unsigned_event.kind;
  ev.tags = unsigned_event.tags;
  ev.content = unsigned_event.content;
  const auto id = compute_id(ev.pubkey, ev.created_at, ev.kind, ev.tags, ev.content);
  if (!id) return fail("tag or content is not valid UTF-8");
  ev.id = *id;

  unsigned char aux[32];
  if (!secure_random(aux, sizeof aux)) return fail("the secure random source failed");
  const bool signed_ok = schnorr_sign(ev.id, key, aux, ev.sig.data());
  OPENSSL_cleanse(aux, sizeof aux);
  if (!signed_ok) return fail("signing failed");
  // Check our own signature before it leaves: guards against a faulty
  // computation handing out a signature that leaks the key.
  if (!signature_valid(ev)) return fail("signature self-check failed");
  return ev;
}

Result<Tag> read_tag(const nlohmann::json& value) {
  if (!value.is_array()) return fail("tag is not an array");
  if (value.empty()) return fail("empty tag array");
  Tag tag;
  tag.reserve(value.size());
  for (const auto& e : value) {
    if (!e.is_string()) return fail("tag element is not a string");
    const auto& s = e.get_ref<const std::string&>();
    if (!valid_utf8(s)) return fail("tag element is not valid UTF-8");
    tag.push_back(s);
  }
  return tag;
}

}  // namespace sorv::nostr
