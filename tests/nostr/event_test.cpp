// Event reading, the canonical serialisation, signing and verification, and
// the event checks the relay code runs (authenticity, then filter match).
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nostr/encoding.hpp"
#include "nostr/event.hpp"
#include "nostr/event_internal.hpp"
#include "nostr/filter.hpp"
#include "nostr/secp.hpp"

using namespace sorv::nostr;
using nlohmann::json;

namespace {

SecretKey key_of(std::string_view hex) { return *parse_secret_key(hex); }

const SecretKey& alice() {
  static const SecretKey k = key_of("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");
  return k;
}
const SecretKey& bob() {
  static const SecretKey k = key_of("0000000000000000000000000000000000000000000000000000000000000003");
  return k;
}

Event signed_note(std::uint64_t created_at = 1700000000, std::vector<Tag> tags = {}, std::uint16_t kind = 1) {
  auto ev = sign(UnsignedEvent{created_at, kind, std::move(tags), "hello"}, alice());
  EXPECT_TRUE(ev.ok());
  return *ev;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(NostrEvent, CanonicalSerialisationEscapesLikeJavaScript) {
  // Only '"', '\\' and C0 controls are escaped (short forms where JSON has
  // them, else \u00xx in lower case); DEL, U+2028 and other non-ASCII text
  // stay raw UTF-8.
  const std::string content = "q\"b\\s/\n\t\r\b\f\x01\x1f\x7f|\xE2\x80\xA8|\xC3\xA9|\xF0\x9F\x98\x80";
  Bytes32 pub{};
  pub[31] = 0xab;
  auto text = canonical_serialization(pub, 42, 7, {{"e", "x\"y"}, {}}, content);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "[0,\"" + std::string(62, '0') + "ab\",42,7,[[\"e\",\"x\\\"y\"],[]],"
                   "\"q\\\"b\\\\s/\\n\\t\\r\\b\\f\\u0001\\u001f\x7f|\xE2\x80\xA8|\xC3\xA9|\xF0\x9F\x98\x80\"]");
  // Text that is not UTF-8 has no JavaScript form: no id, no signature.
  EXPECT_FALSE(canonical_serialization(pub, 0, 1, {}, "\xC3").ok());
  EXPECT_FALSE(canonical_serialization(pub, 0, 1, {{"t", "\xED\xA0\x80"}}, "").ok());
  EXPECT_FALSE(sign(UnsignedEvent{0, 1, {}, "\xFF"}, alice()).ok());
}

// The largest canonical forms: longest numbers, strings of control
// characters only (6 bytes each when written), no tags or empty ones. The
// size bound must cover them, and the writer must stop at its buffer's end
// whatever the bound says.
TEST(NostrEvent, CanonicalWriterStaysInsideItsBuffer) {
  struct Shape {
    std::uint64_t created_at;
    std::uint16_t kind;
    std::vector<Tag> tags;
    std::string content;
  };
  const std::vector<Shape> shapes = {
      {UINT64_MAX, 65535, {}, std::string(1, '\x01')},
      {UINT64_MAX, 65535, {}, std::string(300, '\x01')},
      {UINT64_MAX, 65535, {}, ""},
      {UINT64_MAX, 65535, {{}}, std::string(7, '\x1f')},
      {UINT64_MAX, 65535, {{}, {}, {""}}, std::string(2, '\0')},
      {10000000000000000000ull, 10000, {{std::string(5, '\x02'), "\x03"}}, "\x7f\x01"},
  };
  Bytes32 pub{};
  for (const auto& s : shapes) {
    auto text = canonical_serialization(pub, s.created_at, s.kind, s.tags, s.content);
    ASSERT_TRUE(text.ok());
    const std::size_t bound = detail::canonical_size_bound(s.tags, s.content);
    EXPECT_LE(text->size(), bound) << *text;

    constexpr char kGuard = '\x55';
    std::vector<char> buf(text->size() + 16, kGuard);
    // Exactly enough room: written in full, nothing past it touched.
    auto exact = detail::write_canonical_into(std::span<char>(buf.data(), text->size()), pub,
                                              s.created_at, s.kind, s.tags, s.content);
    EXPECT_EQ(exact.status, detail::CanonicalWrite::Written);
    EXPECT_EQ(std::string(buf.data(), exact.size), *text);
    EXPECT_EQ(buf[text->size()], kGuard);
    // One byte short: refused, and still nothing past the end written.
    std::fill(buf.begin(), buf.end(), kGuard);
    auto short_one = detail::write_canonical_into(std::span<char>(buf.data(), text->size() - 1), pub,
                                                  s.created_at, s.kind, s.tags, s.content);
    EXPECT_EQ(short_one.status, detail::CanonicalWrite::NoRoom);
    EXPECT_EQ(buf[text->size() - 1], kGuard);
  }
  // Such an event, signed and read on a thread of its own (whose buffer is
  // sized by the bound alone), checks out.
  std::thread([] {
    auto ev = sign(UnsignedEvent{UINT64_MAX, 65535, {}, std::string(64, '\x01')}, alice());
    ASSERT_TRUE(ev.ok());
    EXPECT_TRUE(verify(*ev));
  }).join();
}

TEST(NostrEvent, SignedEventVerifiesAndRoundTripsThroughJson) {
  const Event ev = signed_note(1700000000, {{"p", alice().public_key().hex()}, {"t", "x"}});
  EXPECT_EQ(ev.pubkey, alice().public_key().bytes());
  EXPECT_TRUE(verify(ev));
  const json j = ev.to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "created_at", "id", "kind", "pubkey", "sig", "tags"}));
  auto back = Event::read(j);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, ev);
  auto parsed = Event::parse(j.dump());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(*parsed, ev);
  ASSERT_TRUE(read_authentic(j).has_value());
  // Two signatures of the same event differ (fresh auxiliary randomness) and both verify.
  const Event again = *sign(UnsignedEvent{ev.created_at, ev.kind, ev.tags, ev.content}, alice());
  EXPECT_EQ(again.id, ev.id);
  EXPECT_NE(again.sig, ev.sig);
  EXPECT_TRUE(verify(again));
}

// Field forms: each case edits a valid event's JSON; both readers (from a
// JSON value and from text) must agree with the expectation.
TEST(NostrEvent, ReadersAcceptExactlyTheFieldForms) {
  const std::string base = signed_note().to_json().dump();
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  auto with = [&](const char* field, const std::string& raw) {
    json j = json::parse(base);
    j[field] = json::parse(raw);
    return j.dump();
  };
  const std::string upper_id = [&] {
    json j = json::parse(base);
    std::string id = j["id"];
    for (char& c : id) c = static_cast<char>(std::toupper(c));
    j["id"] = id;
    return j.dump();
  }();
  const std::vector<Case> cases = {
      {"unchanged", base, true},
      {"upper-case hex id", upper_id, true},
      {"extra member", with("relay", "\"wss://x\""), true},
      {"kind 65535", with("kind", "65535"), true},
      {"kind 65536", with("kind", "65536"), false},
      {"kind 70000", with("kind", "70000"), false},
      {"kind -1", with("kind", "-1"), false},
      {"no event fields", R"({"x":1})", false},
      {"created_at 0", with("created_at", "0"), true},
      {"created_at 2^64-1", with("created_at", "18446744073709551615"), true},
      {"created_at 2^64", with("created_at", "18446744073709551616"), false},
      {"created_at -1", with("created_at", "-1"), false},
      {"created_at as text", with("created_at", "\"1700000000\""), false},
      {"id of 63 digits", with("id", "\"" + std::string(63, 'a') + "\""), false},
      {"id with a non-hex digit", with("id", "\"" + std::string(63, 'a') + "g\""), false},
      {"sig of 127 digits", with("sig", "\"" + std::string(127, 'a') + "\""), false},
      {"pubkey missing", [&] { json j = json::parse(base); j.erase("pubkey"); return j.dump(); }(), false},
      {"tags not an array", with("tags", "{}"), false},
      {"tag not an array", with("tags", "[\"e\"]"), false},
      {"tag element a number", with("tags", "[[\"e\",5]]"), false},
      {"empty tag", with("tags", "[[]]"), true},
      {"content a number", with("content", "5"), false},
      {"content null", with("content", "null"), false},
      {"an array", "[1,2]", false},
      {"not JSON", "{\"id\":", false},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.text, nullptr, false);
    if (!value.is_discarded()) {
      EXPECT_EQ(Event::read(value).ok(), c.ok) << c.name;
    }
    EXPECT_EQ(Event::parse(c.text).ok(), c.ok) << c.name;
  }
  // Text-level forms only the text reader sees.
  auto member = [&](const std::string& raw) { return base.substr(0, base.size() - 1) + ",\"x\":" + raw + "}"; };
  const std::vector<Case> text_cases = {
      {"float kind", std::string(base).replace(base.find("\"kind\":1"), 8, "\"kind\":1.0"), false},
      {"exponent kind", std::string(base).replace(base.find("\"kind\":1"), 8, "\"kind\":1e0"), false},
      {"byte-order mark", "\xEF\xBB\xBF" + base, true},
      {"trailing garbage", base + "x", false},
      {"duplicate member, last wins", base.substr(0, base.size() - 1) + ",\"kind\":70000}", false},
      {"lone surrogate escape", std::string(base).replace(base.find("hello"), 5, "\\ud800"), false},
      // Numbers the JSON library reads as doubles: one that overflows is not JSON to it.
      {"member overflowing a double", member("1e400"), false},
      {"member of 400 digits", member(std::string(400, '9')), false},
      {"member of -400 digits", member("-" + std::string(400, '9')), false},
      {"member of 20 digits", member("-" + std::string(20, '9')), true},
      {"member under a double's range", member("1e-400"), true},
      {"member at a double's top", member("1.7e308"), true},
  };
  for (const auto& c : text_cases) {
    EXPECT_EQ(Event::parse(c.text).ok(), c.ok) << c.name;
    const json value = json::parse(c.text, nullptr, false);
    EXPECT_EQ(!value.is_discarded() && Event::read(value).ok(), c.ok) << c.name;
  }
}

// The relay's two checks, in the order it runs them: the authentic event,
// then the filter. Each row is one event JSON and one filter.
TEST(NostrEventChecks, AuthenticityThenFilter) {
  const Event note = signed_note(1700000000, {{"e", std::string(64, 'a')}, {"p", "x"}});
  const json good = note.to_json();
  const Event untagged = signed_note(1700000000, {});

  json changed = good;
  changed["content"] = "hello!";
  json foreign_sig = good;  // right id, signature made with another key
  {
    std::uint8_t sig[64];
    const std::uint8_t aux[32] = {};
    ASSERT_TRUE(detail::schnorr_sign(note.id, bob(), aux, sig));
    foreign_sig["sig"] = to_hex(sig);
  }
  json kind_70000 = good;
  kind_70000["kind"] = 70000;
  json negative_time = good;
  negative_time["created_at"] = -1;
  json bad_key = good;  // not an x coordinate on the curve
  bad_key["pubkey"] = std::string(64, 'f');

  struct Case {
    const char* name;
    json event;
    json filter;
    bool passes;
  };
  const json any = json::object();
  const std::vector<Case> cases = {
      {"plain event, empty filter", good, any, true},
      {"content changed after signing", changed, any, false},
      {"signature by another key", foreign_sig, any, false},
      {"public key not on the curve", bad_key, any, false},
      {"kind 70000 does not read", kind_70000, any, false},
      {"negative created_at does not read", negative_time, any, false},
      {"created_at equals since", good, {{"since", 1700000000}}, true},
      {"created_at equals until", good, {{"until", 1700000000}}, true},
      {"created_at before since", good, {{"since", 1700000001}}, false},
      {"created_at after until", good, {{"until", 1699999999}}, false},
      {"empty ids with a matching kind", good, {{"ids", json::array()}, {"kinds", {1}}}, true},
      {"empty ids with another kind", good, {{"ids", json::array()}, {"kinds", {2}}}, false},
      {"its id", good, {{"ids", {note.id_hex()}}}, true},
      {"another id", good, {{"ids", {std::string(64, '0')}}}, false},
      {"its author in upper case", good, {{"authors", {upper(alice().public_key().hex())}}}, true},
      {"another author", good, {{"authors", {bob().public_key().hex()}}}, false},
      {"search words not in the content", good, {{"search", "absent words"}}, true},
      {"limit 0 is not examined", good, {{"limit", 0}}, true},
      {"#e on an event without tags", untagged.to_json(), {{"#e", {std::string(64, 'a')}}}, false},
      {"#e met", good, {{"#e", {"zz", std::string(64, 'a')}}}, true},
      {"#e met but #p not", good, {{"#e", {std::string(64, 'a')}}, {"#p", {"y"}}}, false},
      {"#e and #p met", good, {{"#e", {std::string(64, 'a')}}, {"#p", {"x"}}}, true},
      {"#e with an empty set", good, {{"#e", json::array()}}, false},
      {"tag letter is case-sensitive", good, {{"#E", {std::string(64, 'a')}}}, false},
  };
  for (const auto& c : cases) {
    auto filter = Filter::read(c.filter);
    ASSERT_TRUE(filter.ok()) << c.name << ": " << filter.error();
    const auto event = read_authentic(c.event);
    EXPECT_EQ(event.has_value() && filter->matches(*event), c.passes) << c.name;
    // The text reader reaches the same verdict on the event.
    auto parsed = Event::parse(c.event.dump());
    EXPECT_EQ(parsed.ok() && verify(*parsed) && filter->matches(*parsed), c.passes) << c.name;
  }
}

TEST(NostrFilter, ReaderErrors) {
  struct Case {
    json filter;
    std::optional<std::string> error;  // none: reads
  };
  const std::vector<Case> cases = {
      {json::array({json::object()}), "not a JSON object"},
      {"text", "not a JSON object"},
      {{{"foo", 1}}, "unknown field \"foo\""},
      // Names from outside are quoted with escapes and cut (here inside a
      // two-byte character, which is dropped whole).
      {{{"a\nb", 1}}, "unknown field \"a\\nb\""},
      {{{std::string(39, 'x') + "\xC3\xA9tail", 1}}, "unknown field \"" + std::string(39, 'x') + "\u2026\""},
      {{{"ids", {"abc"}}}, "\"ids\" must be an array of 64-digit hex strings"},
      {{{"authors", "x"}}, "\"authors\" must be an array of 64-digit hex strings"},
      {{{"kinds", {1, 70000}}}, "\"kinds\" must be an array of integers in 0..65535"},
      {{{"kinds", {-1}}}, "\"kinds\" must be an array of integers in 0..65535"},
      {{{"since", -5}}, "\"since\" must be a non-negative integer"},
      {{{"until", 1.5}}, "\"until\" must be a non-negative integer"},
      {{{"limit", "10"}}, "\"limit\" must be a non-negative integer"},
      {{{"search", 3}}, "\"search\" must be a string"},
      {{{"#e", "x"}}, "\"#e\" must be an array of strings"},
      {{{"#e", {1}}}, "\"#e\" must be an array of strings"},
      {{{"#emoji", {"x"}}}, "tag condition \"#emoji\" must name a single letter a-z or A-Z"},
      {{{"#1", {"x"}}}, "tag condition \"#1\" must name a single letter a-z or A-Z"},
      {json::object(), std::nullopt},
      {{{"since", nullptr}, {"limit", nullptr}}, std::nullopt},
      {{{"ids", json::array()}, {"kinds", {0, 65535}}, {"#Z", json::array()}, {"search", ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = Filter::read(c.filter);
    if (c.error) {
      ASSERT_FALSE(f.ok()) << c.filter.dump();
      EXPECT_EQ(f.error(), *c.error) << c.filter.dump();
    } else {
      EXPECT_TRUE(f.ok()) << c.filter.dump() << ": " << f.error();
    }
  }
}

TEST(NostrEvent, TagReader) {
  EXPECT_EQ(read_tag(json::parse(R"(["e","x",""])")).value(), (Tag{"e", "x", ""}));
  EXPECT_EQ(read_tag(json::parse(R"("e")")).error(), "tag is not an array");
  EXPECT_EQ(read_tag(json::array()).error(), "empty tag array");
  EXPECT_EQ(read_tag(json::parse(R"(["e",5])")).error(), "tag element is not a string");
}

// Verification keeps parsed keys per thread; two keys that share a cache
// slot (and an invalid key in between) must never stand in for each other.
TEST(NostrEvent, ParsedKeyCacheNeverConfusesKeys) {
  const SecretKey a = SecretKey::generate();
  const Bytes32 pa = a.public_key().bytes();
  auto slot_of = [](const Bytes32& k) { return (k[0] | k[1] << 8) % 512; };
  std::optional<SecretKey> b;
  for (int i = 0; i < 20000 && !b; ++i) {
    SecretKey k = SecretKey::generate();
    if (slot_of(k.public_key().bytes()) == slot_of(pa)) b = k;
  }
  ASSERT_TRUE(b.has_value());
  const Bytes32 pb = b->public_key().bytes();
  Bytes32 bad = pa;  // same slot, but no point on the curve (about half of all x are not)
  for (int v = 0; v < 256; ++v) {
    bad[31] = static_cast<std::uint8_t>(v);
    if (!PublicKey::from_bytes(bad).ok()) break;
  }
  ASSERT_FALSE(PublicKey::from_bytes(bad).ok());

  const Bytes32 msg{7};
  const std::uint8_t aux[32] = {};
  std::uint8_t sig_a[64], sig_b[64];
  ASSERT_TRUE(detail::schnorr_sign(msg, a, aux, sig_a));
  ASSERT_TRUE(detail::schnorr_sign(msg, *b, aux, sig_b));
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(detail::schnorr_verify(msg, pa.data(), sig_a));
    EXPECT_FALSE(detail::schnorr_verify(msg, pb.data(), sig_a));
    EXPECT_FALSE(detail::schnorr_verify(msg, bad.data(), sig_a));
    EXPECT_TRUE(detail::schnorr_verify(msg, pb.data(), sig_b));
    EXPECT_FALSE(detail::schnorr_verify(msg, pa.data(), sig_b));
  }
}
