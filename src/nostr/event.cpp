#include "nostr/event.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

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

// A write position that cannot pass the end of its buffer: every write
// checks the room left first, and a write that does not fit fails (and every
// later one with it) instead of writing.
class Out {
 public:
  Out(char* begin, char* end) : p_(begin), end_(end) {}
  bool ok() const { return p_ != nullptr; }
  char* pos() const { return p_; }
  void put(char c) {
    if (p_ && p_ < end_) {
      *p_++ = c;
    } else {
      p_ = nullptr;
    }
  }
  void put(const char* s, std::size_t n) {
    if (p_ && static_cast<std::size_t>(end_ - p_) >= n) {
      std::memcpy(p_, s, n);
      p_ += n;
    } else {
      p_ = nullptr;
    }
  }

 private:
  char* p_;
  char* end_;
};

// Writes text as a JSON string literal the way JSON.stringify writes it.
// Answers false when text is not valid UTF-8 (or the buffer ran out).
bool write_json_string(Out& out, std::string_view text) {
  out.put('"');
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end && out.ok()) {
    const std::size_t run = plain_ascii_prefix(in, end);
    out.put(in, run);
    in += run;
    if (in == end) break;
    const auto c = static_cast<unsigned char>(*in);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(in, end);
      if (n == 0) return false;
      out.put(in, n);
      in += n;
      continue;
    }
    // Plain runs stop only here otherwise: '"', '\\' or a control character.
    ++in;
    char esc[6] = {'\\', 0, 0, 0, 0, 0};
    std::size_t len = 2;
    switch (c) {
      case '"': esc[1] = '"'; break;
      case '\\': esc[1] = '\\'; break;
      case '\b': esc[1] = 'b'; break;
      case '\f': esc[1] = 'f'; break;
      case '\n': esc[1] = 'n'; break;
      case '\r': esc[1] = 'r'; break;
      case '\t': esc[1] = 't'; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        esc[1] = 'u';
        esc[2] = '0';
        esc[3] = '0';
        esc[4] = hex[c >> 4];
        esc[5] = hex[c & 15];
        len = 6;
      }
    }
    out.put(esc, len);
  }
  out.put('"');
  return out.ok();
}

void write_decimal(Out& out, std::uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  char text[20];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  out.put(text, static_cast<std::size_t>(n));
}

}  // namespace

std::size_t canonical_size_bound(const std::vector<Tag>& tags, std::string_view content) {
  // [0,"<64 hex>",<20 digits>,<5 digits>,[<tags>],"<content>"] with every
  // byte of a string escaped as \u00xx (6 bytes) in the worst case.
  std::size_t bound = std::string_view("[0,\"").size() + 64 + std::string_view("\",").size() + 20 +
                      1 + 5 + 1 + std::string_view("[],").size() + 2 + 6 * content.size() +
                      std::string_view("]").size();
  for (const auto& tag : tags) {
    bound += 3;  // '[', ']' and the comma before the next tag
    for (const auto& e : tag) bound += 6 * e.size() + 3;  // quotes and a comma
  }
  return bound;
}

CanonicalWrite write_canonical_into(std::span<char> buffer, const Bytes32& pubkey, std::uint64_t created_at,
                                    std::uint16_t kind, const std::vector<Tag>& tags,
                                    std::string_view content) {
  Out out(buffer.data(), buffer.data() + buffer.size());
  out.put("[0,\"", 4);
  static constexpr char hex[] = "0123456789abcdef";
  char key[64];
  for (std::size_t i = 0; i < 32; ++i) {
    key[2 * i] = hex[pubkey[i] >> 4];
    key[2 * i + 1] = hex[pubkey[i] & 15];
  }
  out.put(key, sizeof key);
  out.put("\",", 2);
  write_decimal(out, created_at);
  out.put(',');
  write_decimal(out, kind);
  out.put(",[", 2);
  for (std::size_t t = 0; t < tags.size(); ++t) {
    if (t) out.put(',');
    out.put('[');
    for (std::size_t e = 0; e < tags[t].size(); ++e) {
      if (e) out.put(',');
      if (!write_json_string(out, tags[t][e]) && out.ok()) return {CanonicalWrite::BadUtf8, 0};
    }
    out.put(']');
  }
  out.put("],", 2);
  if (!write_json_string(out, content) && out.ok()) return {CanonicalWrite::BadUtf8, 0};
  out.put(']');
  if (!out.ok()) return {CanonicalWrite::NoRoom, 0};
  return {CanonicalWrite::Written, static_cast<std::size_t>(out.pos() - buffer.data())};
}

std::optional<std::string_view> write_canonical(const Bytes32& pubkey, std::uint64_t created_at,
                                                std::uint16_t kind, const std::vector<Tag>& tags,
                                                std::string_view content) {
  const std::size_t bound = canonical_size_bound(tags, content);
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t capacity = 0;
  // Grown as needed; a buffer grown for one huge event is given back at the
  // next ordinary one rather than kept for the thread's life.
  constexpr std::size_t kKeep = std::size_t{1} << 20;
  if (capacity < bound || (capacity > kKeep && bound <= kKeep / 4)) {
    capacity = std::max(bound, std::min(capacity * 2, kKeep));
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
  }
  const auto written = write_canonical_into(std::span<char>(buffer.get(), capacity), pubkey, created_at,
                                            kind, tags, content);
  // The bound covers every input, so running out of room is a fault of the
  // bound: the event is refused rather than written past the buffer.
  if (written.status != CanonicalWrite::Written) return std::nullopt;
  return std::string_view(buffer.get(), written.size);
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
