// Keys and their text forms, bech32, and NIP-04 / NIP-44 behaviour beyond
// the published vectors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nostr/bech32.hpp"
#include "nostr/encoding.hpp"
#include "nostr/keys.hpp"
#include "nostr/nip04.hpp"
#include "nostr/nip44.hpp"

using namespace sorv::nostr;

namespace {
// The NIP-19 document's own example pair of forms.
constexpr std::string_view kPubHex = "7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e";
constexpr std::string_view kNpub = "npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg";
constexpr std::string_view kSecHex = "67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa";
constexpr std::string_view kNsec = "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5";

// Each char goes through unsigned char first, because std::toupper is undefined for negative
// values other than EOF. A string_view cannot be changed in place, so the work is done on a copy.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

TEST(NostrKeys, PublicKeyReader) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Every accepted row spells the same key, so the loop below can compare all of them against one
  // hex and one npub. The checksum row changes only the last character, from g to q.
  const std::vector<Case> cases = {
      {std::string(kPubHex), true},
      {upper(kPubHex), true},
      {std::string(kNpub), true},
      {"nostr:" + std::string(kNpub), true},
      {upper(kNpub), true},
      {"nostr:" + std::string(kPubHex), false},  // the URI prefix goes with the bech32 form
      {std::string(kPubHex.substr(1)), false},                   // 63 digits
      {std::string(kPubHex) + "0", false},                       // 65 digits
      {std::string(64, 'f'), false},                             // not on the curve
      {std::string(kNpub.substr(0, kNpub.size() - 1)) + "q", false},  // checksum
      {std::string(kNsec), false},                               // a secret key is no public key
      {" " + std::string(kPubHex), false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto key = parse_public_key(c.text);
    // ASSERT rather than EXPECT: a wrong verdict must end the test here, before the branches below
    // read a value or an error that is not there.
    ASSERT_EQ(key.ok(), c.ok) << c.text;
    if (key.ok()) {
      // Upper-case and prefixed input must come back in the one canonical lower-case form.
      EXPECT_EQ(key->hex(), kPubHex);
      EXPECT_EQ(key->npub(), kNpub);
    } else {
      EXPECT_TRUE(key.error().starts_with("invalid public key")) << key.error();
    }
  }
}

TEST(NostrKeys, SecretKeyReader) {
  struct Case {
    std::string text;
    bool ok;
  };
  // A valid secret lies from 1 to the group order minus 1, so zero and the order itself probe just
  // outside both ends. Unlike an npub, an nsec is refused behind the "nostr:" prefix.
  const std::vector<Case> cases = {
      {std::string(kSecHex), true},
      {upper(kSecHex), true},
      {std::string(kNsec), true},
      {std::string(64, '0'), false},  // zero
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", false},  // the group order
      {std::string(kNpub), false},
      {std::string(kSecHex.substr(2)), false},
      {"nostr:" + std::string(kNsec), false},
  };
  for (const auto& c : cases) {
    auto key = parse_secret_key(c.text);
    ASSERT_EQ(key.ok(), c.ok) << c.text;
    if (!key.ok()) continue;
    EXPECT_EQ(key->hex().view(), kSecHex);
    EXPECT_EQ(key->nsec().view(), kNsec);
    const KeyPair pair(*key);
    EXPECT_EQ(pair.public_key, key->public_key());
  }
  const SecretKey fresh = SecretKey::generate();
  // The object returned by nsec() lives until the end of the full expression, so its view stays
  // valid while the parser reads it.
  EXPECT_EQ(parse_secret_key(fresh.nsec().view())->bytes(), fresh.bytes());
}

TEST(NostrKeys, SecretKeyBytesAreWipedOnMove) {
  SecretKey a = *parse_secret_key(kSecHex);
  SecretKey b = std::move(a);
  EXPECT_EQ(b.hex().view(), kSecHex);
  // The moved-from key no longer holds the secret.
  EXPECT_EQ(a.bytes(), Bytes32{});  // NOLINT(bugprone-use-after-move)
}

TEST(NostrBech32, DecodeChecks) {
  // Valid strings from BIP-173, and its classes of invalid ones.
  auto empty = bech32::decode("A12UEL5L");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->hrp, "a");
  EXPECT_TRUE(empty->data.empty());
  // The messages are compared exactly, so each row must fail at its intended check.
  // "1pzry9x0s0muk" has a separator but nothing before it, "x1b4n0q5v" uses b, which is not in the
  // bech32 alphabet, and "li1dgmt3" leaves 5 characters after the separator where the checksum
  // alone takes 6.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"A12UEl5L", "mixed case in bech32 string"},
      {"a12uel5m", "invalid checksum"},
      {"pzry9x0s0muk", "missing bech32 prefix"},
      {"1pzry9x0s0muk", "missing bech32 prefix"},
      {"x1b4n0q5v", "invalid character in bech32 string"},
      {"li1dgmt3", "bech32 string too short"},
      {std::string("a1") + '\x7f' + "qqqqqq", "invalid character in bech32 string"},
      {"a1" + std::string(5000, 'q'), "bech32 string too long"},
  };
  for (const auto& [text, error] : bad) {
    auto r = bech32::decode(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
  // Five bytes are 40 bits, exactly eight 5-bit groups, so this round trip needs no padding bits.
  const std::vector<std::uint8_t> data = {0, 1, 2, 250, 255};
  auto back = bech32::decode(bech32::encode("note", data));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->hrp, "note");
  EXPECT_EQ(back->data, data);
}

TEST(NostrEncoding, Base64AndUtf8) {
  // Lengths 0 to 6 meet each remainder modulo 3 at least twice, and so endings with no, two and
  // one padding sign.
  for (const std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    auto back = base64_decode(base64_encode({p, s.size()}));
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(std::string(back->begin(), back->end()), s);
  }
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'f', 'o'}), "Zm8=");
  // In order: padding missing, unused bits not zero, too much padding, data after padding, a
  // space, and the URL-safe alphabet. For "Zm9=", the digit 9 is 61, binary 111101; two bytes use
  // only its upper four bits, and the lower two must be 00, as in 8 (60, 111100).
  for (const char* bad : {"Zm8", "Zm9=", "Z===", "Zm8=Zm8=", "Zm 8", "Zm8_"}) EXPECT_FALSE(base64_decode(bad)) << bad;
  // The last entry is U+10FFFF, the highest code point.
  for (const char* good : {"", "a\x7f", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"})
    EXPECT_TRUE(valid_utf8(good)) << good;
  // In order: a cut sequence, "/" overlong in two and in three bytes, the surrogate U+D800,
  // U+110000 just past the top, a byte UTF-8 never uses, and a lone continuation byte.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\x80"})
    EXPECT_FALSE(valid_utf8(bad)) << bad;
}

TEST(NostrNip04, RoundTripAndRefusals) {
  const SecretKey a = *parse_secret_key(kSecHex);
  const SecretKey b = SecretKey::generate();
  const std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80 \"quoted\"";
  auto c1 = nip04::encrypt(a, b.public_key(), text);
  auto c2 = nip04::encrypt(a, b.public_key(), text);
  ASSERT_TRUE(c1.ok() && c2.ok());
  EXPECT_NE(*c1, *c2);  // fresh IV each time
  EXPECT_NE(c1->find("?iv="), std::string::npos);
  // Both sides derive the same shared secret, so the receiver opens c1 with the sender's public
  // key, and the sender can reopen its own c2 with the receiver's.
  EXPECT_EQ(nip04::decrypt(b, a.public_key(), *c1)->view(), text);
  EXPECT_EQ(nip04::decrypt(a, b.public_key(), *c2)->view(), text);
  EXPECT_EQ(nip04::decrypt(b, a.public_key(), *nip04::encrypt(a, b.public_key(), ""))->view(), "");

  const std::string ct = c1->substr(0, c1->find("?iv="));
  // The 4 skips the length of "?iv=".
  const std::string iv = c1->substr(c1->find("?iv=") + 4);
  // "AAAA" decodes to 3 bytes where AES-CBC needs a 16-byte IV. Cutting 4 base64 digits removes 3
  // bytes of ciphertext, which is then no longer a whole number of 16-byte blocks.
  for (const std::string& bad : {ct, ct + "?iv=", ct + "?iv=AAAA", "?iv=" + iv, ct + "?iv=" + iv + "x",
                                 ct.substr(4) + "?iv=" + iv}) {
    auto r = nip04::decrypt(b, a.public_key(), bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
  // Bytes that are not UTF-8 are refused after decryption.
  auto raw = nip04::encrypt(a, b.public_key(), "ok \xFF");
  auto r = nip04::decrypt(b, a.public_key(), *raw);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "plaintext is not valid UTF-8");
}

TEST(NostrNip44Use, RandomNonceAndUtf8Check) {
  const SecretKey a = *parse_secret_key(kSecHex);
  const SecretKey b = SecretKey::generate();
  auto p1 = nip44::encrypt(a, b.public_key(), "same");
  auto p2 = nip44::encrypt(a, b.public_key(), "same");
  ASSERT_TRUE(p1.ok() && p2.ok());
  EXPECT_NE(*p1, *p2);
  EXPECT_EQ(nip44::decrypt(b, a.public_key(), *p1)->view(), "same");
  EXPECT_EQ(nip44::decrypt(b, a.public_key(), *p2)->view(), "same");
  // 0xC3 opens a two-byte sequence, but 0x28 is "(" and not a continuation byte. Encryption takes
  // such bytes as they are; the refusal comes from decrypt.
  auto raw = nip44::encrypt(a, b.public_key(), "\xC3\x28");
  auto r = nip44::decrypt(b, a.public_key(), *raw);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "plaintext is not valid UTF-8");
  // A third party's key gives a different conversation: the MAC fails.
  const SecretKey c = SecretKey::generate();
  // p1 was made for b, so c derives other keys, and the error must name the MAC and not the
  // plaintext.
  EXPECT_EQ(nip44::decrypt(c, a.public_key(), *p1).error(), "invalid MAC");
}
