// Checks of the key commands that are decided before the secret store is
// reached: entry-name rules, key-name rules and argument checks.
#include <gtest/gtest.h>

#include <string>

#include "keychain/keychain.hpp"

namespace kc = sorv::keychain;

namespace {

// A well-formed public key as far as the name rules go; no matching secret is needed.
const std::string kHex64 = std::string(64, 'a');

struct KeyCase {
  std::string key;
  std::string error;  // empty: accepted
};

}  // namespace

TEST(KeychainKeyName, WebviewKeyRules) {
  const std::string prefix_error = "keychain key must be 'nsec:<pubkey>'";
  const std::string hex_error = "keychain key must be 'nsec:<64 lowercase hex pubkey>'";
  // The prefix is checked before the rest: "nsec" lacks the colon and gets the prefix error, while
  // "nsec:" passes that step and fails on its empty key. Both parts are case-sensitive.
  const KeyCase cases[] = {
      {"nsec:" + kHex64, ""},
      {"nsec:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ""},
      {"", prefix_error},
      {"nsec", prefix_error},
      {"npub:" + kHex64, prefix_error},
      {"NSEC:" + kHex64, prefix_error},
      {"nsec:", hex_error},
      {"nsec:" + std::string(64, 'A'), hex_error},
      {"nsec:" + std::string(63, 'a'), hex_error},
      {"nsec:" + std::string(65, 'a'), hex_error},
      {"nsec:" + std::string(63, 'a') + "g", hex_error},
      {"nsec:" + std::string(63, 'a') + " ", hex_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = kc::validate_webview_key(c.key);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      // On success the result is the bare public key, that is, the name without the five
      // characters of "nsec:".
      EXPECT_EQ(*r, c.key.substr(5));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(KeychainKeyName, AccountNameRulesComeBeforeTheStore) {
  const std::string charset =
      "keychain key must only contain ASCII alphanumeric characters, '-', ':', '_', or '.'";
  // 257 is one byte over the limit. The last name is built with an explicit length because a plain
  // literal would end at the NUL and become the valid name "a".
  const KeyCase cases[] = {
      {"", "keychain key must not be empty"},
      {std::string(257, 'a'), "keychain key exceeds maximum length of 256 bytes"},
      {"a b", charset},
      {"a/b", charset},
      {"caf\xc3\xa9", charset},
      {std::string("a\0b", 3), charset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = kc::get_secret(c.key);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // The public key given to keys_for is only held to the name rules.
  auto spaced = kc::keys_for(std::string(32, 'a') + " " + std::string(31, 'a'));
  // The name is 32 + 1 + 31 = 64 characters long, so its length alone would not give it away.
  ASSERT_FALSE(spaced.ok());
  EXPECT_EQ(spaced.error(), charset);
  // Dots are allowed in names; the slash is what gets this one refused.
  auto slashed = kc::keys_for("../x");
  ASSERT_FALSE(slashed.ok());
  EXPECT_EQ(slashed.error(), charset);
}

TEST(KeychainCommands, ArgumentChecksBeforeTheStore) {
  // The value is no key either, but the name is checked first, so its error is the one reported.
  auto bad_key = kc::keychain_store("npub:" + kHex64, "x");
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(bad_key.error(), "keychain key must be 'nsec:<pubkey>'");

  auto too_long = kc::keychain_store("nsec:" + kHex64, std::string(65537, 'a'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "keychain value exceeds maximum length of 65536 bytes");

  // 65,536 bytes pass the length check and then fail as not being the key.
  auto at_limit = kc::keychain_store("nsec:" + kHex64, std::string(65536, 'a'));
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error(), "value is not the nsec for this pubkey");

  // Two wrong lengths, a non-hex letter, and an npub-like text that has 5 + 59 = 64 characters, so
  // the length check alone would let it through.
  for (const std::string& pub : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'g'),
                                "npub1" + std::string(59, 'q')}) {
    auto r = kc::keychain_export_nsec(pub);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid pubkey");
  }
  // Has and delete apply the same name rules as store, so upper-case hex is refused here.
  auto has = kc::keychain_has("nsec:" + std::string(64, 'F'));
  ASSERT_FALSE(has.ok());
  EXPECT_EQ(has.error(), "keychain key must be 'nsec:<64 lowercase hex pubkey>'");
  auto del = kc::keychain_delete("nsec");
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error(), "keychain key must be 'nsec:<pubkey>'");
}
