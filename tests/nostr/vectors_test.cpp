// Published vectors: BIP-340 (every row) and NIP-44 version 2 (every group),
// read from the shared vectors directory at test time.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include "nostr/encoding.hpp"
#include "nostr/keys.hpp"
#include "nostr/nip44.hpp"
#include "nostr/secp.hpp"

using namespace sorv::nostr;
using namespace sorv::nostr::nip44;
using nlohmann::json;

namespace {

// Reads the whole vector file in one go. A missing file records a failure but does not stop the
// caller, which then gets an empty string; the row count or the JSON parse fails after that.
std::string read_file(const std::string& name) {
  std::ifstream in(std::string(SORV_VECTORS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing vector file " << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sizes the buffer from the text, two digits to a byte, so "0a1b" gives two bytes. BIP-340
// messages differ in length, which is why this returns a vector where unhex32 fills a fixed array.
std::vector<std::uint8_t> unhex(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 2);
  EXPECT_TRUE(from_hex(text, out)) << text;
  return out;
}

// A failed decode is recorded without ending the test, so the caller goes on with an array that
// started as zeros.
Bytes32 unhex32(std::string_view text) {
  Bytes32 out{};
  EXPECT_TRUE(from_hex(text, out)) << text;
  return out;
}

// Splits on bare commas and does not understand quotes. That is enough here because the columns
// the test reads come before the free-text comment; a comma inside the comment only adds cells
// after them.
std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream ss(line);
  while (std::getline(ss, cell, ',')) cells.push_back(cell);
  // getline reports no last cell after a closing comma: "a,b," would give two cells. The empty
  // third one is added here so that a row with no comment keeps its column count.
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Takes the key straight from the vector and skips the derivation, so a fault in conversation_key
// cannot hide or cause a failure in the tests that use this.
ConversationKey conv_key_of(const json& v) {
  const Bytes32 b = unhex32(v.at("conversation_key").get<std::string>());
  return ConversationKey(b);
}

}  // namespace

// Columns by index: 1 secret key, 2 public key, 3 auxiliary bytes, 4 message, 5 signature, 6
// expected result, 7 comment. The file writes hex in upper case and to_hex writes lower case,
// hence lower() around the expected values.
TEST(NostrBip340, EveryRowSignsAndVerifies) {
  std::istringstream csv(read_file("bip340-test-vectors.csv"));
  std::string line;
  std::getline(csv, line);  // header
  int rows = 0;
  while (std::getline(csv, line)) {
    // getline removes only the line feed. With CRLF line ends, a carriage return would stay on the
    // last cell and make an empty line look like a row.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto cells = split_csv(line);
    ASSERT_GE(cells.size(), 7u) << line;
    SCOPED_TRACE("row " + cells[0] + " " + (cells.size() > 7 ? cells[7] : ""));
    ++rows;
    const auto msg = unhex(cells[4]);
    const auto sig = unhex(cells[5]);
    const bool expected = cells[6] == "TRUE";
    ASSERT_EQ(sig.size(), 64u);

    // Rows without a secret key can only be verified. For the others the signature must match byte
    // for byte, which works because BIP-340 signing is deterministic once the auxiliary bytes are
    // fixed.
    if (!cells[1].empty()) {
      auto key = parse_secret_key(cells[1]);
      ASSERT_TRUE(key.ok()) << key.error();
      EXPECT_EQ(key->public_key().hex(), lower(cells[2]));
      const auto aux = unhex(cells[3]);
      std::uint8_t made[64];
      ASSERT_TRUE(detail::schnorr_sign(msg, *key, aux.data(), made));
      EXPECT_EQ(to_hex(made), lower(cells[5]));
    }
    // The key is decoded as plain hex, not through parse_public_key, so that keys off the curve
    // also reach schnorr_verify, which has to answer false for them.
    std::uint8_t pub[32] = {};
    ASSERT_TRUE(from_hex(cells[2], pub));
    EXPECT_EQ(detail::schnorr_verify(msg, pub, sig.data()), expected);
    // The public-key reader refuses exactly the keys that are not on the curve.
    if (!parse_public_key(cells[2]).ok()) {
      // Checked in one direction: a refused key means the row expects FALSE. A row may also expect
      // FALSE with a good key and a bad signature.
      EXPECT_FALSE(expected);
    }
  }
  // Without a minimum count, an empty or cut-off file would run the loop too few times and still
  // pass.
  EXPECT_GE(rows, 19);
}

// Parses the vector file once for the whole suite. The tests share the result and only read it, so
// their order does not matter.
class NostrNip44 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vectors_ = json::parse(read_file("nip44.vectors.json")).at("v2"); }
  static json vectors_;
};
json NostrNip44::vectors_;

// An invalid row is bad in at least one of its keys, so it passes when either reader refuses. No
// derivation is tried for these rows.
TEST_F(NostrNip44, ConversationKeys) {
  for (const auto& v : vectors_.at("valid").at("get_conversation_key")) {
    auto sec = parse_secret_key(v.at("sec1").get<std::string>());
    auto pub = parse_public_key(v.at("pub2").get<std::string>());
    ASSERT_TRUE(sec.ok() && pub.ok()) << v.dump();
    EXPECT_EQ(to_hex(conversation_key(*sec, *pub).bytes()), v.at("conversation_key").get<std::string>()) << v.dump();
  }
  for (const auto& v : vectors_.at("invalid").at("get_conversation_key")) {
    const bool sec_ok = parse_secret_key(v.at("sec1").get<std::string>()).ok();
    const bool pub_ok = parse_public_key(v.at("pub2").get<std::string>()).ok();
    EXPECT_FALSE(sec_ok && pub_ok) << v.dump();
  }
}

// The group has one conversation key for all its rows; only the nonce changes, and all three
// message keys follow from the pair.
TEST_F(NostrNip44, MessageKeys) {
  const auto& group = vectors_.at("valid").at("get_message_keys");
  const ConversationKey key = conv_key_of(group);
  for (const auto& v : group.at("keys")) {
    const Bytes32 nonce = unhex32(v.at("nonce").get<std::string>());
    const MessageKeys keys = message_keys(key, nonce);
    EXPECT_EQ(to_hex(keys.chacha_key), v.at("chacha_key").get<std::string>());
    EXPECT_EQ(to_hex(keys.chacha_nonce), v.at("chacha_nonce").get<std::string>());
    EXPECT_EQ(to_hex(keys.hmac_key), v.at("hmac_key").get<std::string>());
  }
}

// Each row is a pair: the plaintext length, then the padded length it must give.
TEST_F(NostrNip44, PaddedLengths) {
  for (const auto& v : vectors_.at("valid").at("calc_padded_len"))
    EXPECT_EQ(calc_padded_len(v.at(0).get<std::size_t>()), v.at(1).get<std::size_t>()) << v.dump();
}

// The nonce is passed in so that the payload can be compared with the published one; a random
// nonce would give a different payload each time. Decryption uses the key derived from the other
// side and the published payload, not the one just made.
TEST_F(NostrNip44, EncryptDecrypt) {
  for (const auto& v : vectors_.at("valid").at("encrypt_decrypt")) {
    SCOPED_TRACE(v.dump().substr(0, 200));
    auto sec1 = parse_secret_key(v.at("sec1").get<std::string>());
    auto sec2 = parse_secret_key(v.at("sec2").get<std::string>());
    ASSERT_TRUE(sec1.ok() && sec2.ok());
    // Both sides derive the same key.
    const ConversationKey k12 = conversation_key(*sec1, sec2->public_key());
    const ConversationKey k21 = conversation_key(*sec2, sec1->public_key());
    EXPECT_EQ(to_hex(k12.bytes()), v.at("conversation_key").get<std::string>());
    EXPECT_EQ(k12.bytes(), k21.bytes());
    const Bytes32 nonce = unhex32(v.at("nonce").get<std::string>());
    const std::string plaintext = v.at("plaintext").get<std::string>();
    auto payload = nip44::encrypt(k12, plaintext, nonce);
    ASSERT_TRUE(payload.ok()) << payload.error();
    EXPECT_EQ(*payload, v.at("payload").get<std::string>());
    auto back = nip44::decrypt(k21, v.at("payload").get<std::string>());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->view(), plaintext);
  }
}

// The plaintext is one letter repeated, and the vectors give checksums instead of the full texts.
// The size limit counts bytes, not letters: a two-byte letter repeated 40000 times is 80000 bytes
// and over 65535.
TEST_F(NostrNip44, LongMessages) {
  for (const auto& v : vectors_.at("valid").at("encrypt_decrypt_long_msg")) {
    const ConversationKey key = conv_key_of(v);
    const Bytes32 nonce = unhex32(v.at("nonce").get<std::string>());
    std::string plaintext;
    const std::string letter = v.at("letter").get<std::string>();
    for (int i = 0; i < v.at("repeat").get<int>(); ++i) plaintext += letter;
    if (plaintext.size() > 65535) {
      // Longer than a message may be: refused rather than cut.
      EXPECT_FALSE(nip44::encrypt(key, plaintext, nonce).ok());
      continue;
    }
    auto payload = nip44::encrypt(key, plaintext, nonce);
    ASSERT_TRUE(payload.ok()) << payload.error();
    const auto sum = [](std::string_view s) {
      unsigned char md[32];
      SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
      return to_hex(md);
    };
    // A checksum the row does not give reads as an empty string and is skipped. The second
    // character tells the fields apart: "plaintext_sha256" has 'l' there and hashes the plaintext,
    // "payload_checksum_sha256" has 'a' and hashes the payload.
    for (const char* field : {"plaintext_sha256", "payload_checksum_sha256"}) {
      const auto want = v.value(field, std::string());
      if (!want.empty()) {
        EXPECT_EQ(sum(field[1] == 'l' ? std::string_view(plaintext) : std::string_view(*payload)), want);
      }
    }
    auto back = nip44::decrypt(key, *payload);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->view(), plaintext);
  }
}

// The key here is an arbitrary fixed value, since the length rows only ask that the call fails.
// The last group compares the error text with the vector's note word for word, so rewording an
// error in the nip44 code breaks this test.
TEST_F(NostrNip44, InvalidLengthsAndPayloads) {
  const Bytes32 key_bytes{1};
  const ConversationKey key(key_bytes);
  for (const auto& len : vectors_.at("invalid").at("encrypt_msg_lengths")) {
    const std::string plaintext(len.get<std::size_t>(), 'a');
    EXPECT_FALSE(nip44::encrypt(key, plaintext).ok()) << len;
  }
  for (const auto& len : vectors_.at("invalid").at("decrypt_msg_lengths")) {
    const std::string payload(len.get<std::size_t>(), 'A');
    EXPECT_FALSE(nip44::decrypt(key, payload).ok()) << len;
  }
  for (const auto& v : vectors_.at("invalid").at("decrypt")) {
    auto r = nip44::decrypt(conv_key_of(v), v.at("payload").get<std::string>());
    ASSERT_FALSE(r.ok()) << v.value("note", "");
    // Each payload fails for the reason it was built to show.
    EXPECT_EQ(r.error(), v.value("note", "")) << v.at("payload");
  }
}
