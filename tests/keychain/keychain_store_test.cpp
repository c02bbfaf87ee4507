// The key commands against a real Secret Service (gnome-keyring on a private
// session bus, see with_keyring.sh), and against a bus without one.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "keychain/keychain.hpp"
#include "keychain/secret_store.hpp"
#include "nostr/keys.hpp"

namespace kc = sorv::keychain;
using sorv::nostr::SecretKey;

namespace {

// A fresh key pair with the spellings the commands use. Members are initialised in the order they
// are declared, so secret must stay first: the others are derived from it.
struct TestKey {
  SecretKey secret = SecretKey::generate();
  std::string pub = secret.public_key().hex();
  std::string entry = "nsec:" + pub;
  std::string hex = std::string(secret.hex().view());
  std::string nsec = std::string(secret.nsec().view());
};

// A failed listing is recorded as a test failure and then read as an empty list. EXPECT is used
// because ASSERT can't return from a function that has a result.
std::vector<std::string> accounts() {
  auto list = kc::keychain_list_accounts();
  EXPECT_TRUE(list.ok()) << list.error();
  return list.ok() ? *list : std::vector<std::string>{};
}

// Writes an entry directly, past the checks of keychain_store and without touching the registry,
// so tests can plant values that the command refuses. A failing ASSERT leaves only this helper;
// the calling test goes on.
void write_raw(std::string_view account, std::string_view secret) {
  auto entry = kc::store::open(account);
  ASSERT_TRUE(entry.ok()) << entry.error();
  ASSERT_TRUE(entry->write(secret).ok());
}

// Deletes one entry and leaves the registry as it is. SetUp calls this whether or not a registry
// has been written, so removing an absent entry must count as success.
void remove_raw(std::string_view account) {
  auto entry = kc::store::open(account);
  ASSERT_TRUE(entry.ok()) << entry.error();
  ASSERT_TRUE(entry->remove().ok());
}

// The parameter is unsigned char because toupper has undefined behaviour for negative char values.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

class KeyStore : public ::testing::Test {
 protected:
  // Only the registry is cleared between tests. Key entries may stay behind, but each test
  // generates new keys, so old entries do not collide with them.
  void SetUp() override { remove_raw(kc::kRegistryAccount); }
};

}  // namespace

TEST_F(KeyStore, StoresHexAndBech32ValuesUnchanged) {
  TestKey a, b;
  // With no registry entry the list is empty, not an error.
  EXPECT_EQ(accounts(), std::vector<std::string>{});

  ASSERT_TRUE(kc::keychain_store(a.entry, a.hex).ok());
  ASSERT_TRUE(kc::keychain_store(b.entry, b.nsec).ok());

  // The fallback is the opposite of the expected answer, here and in the later checks, so a failed
  // lookup can't pass as the right result.
  EXPECT_EQ(kc::keychain_has(a.entry).value_or(false), true);
  auto a_out = kc::keychain_export_nsec(a.pub);
  ASSERT_TRUE(a_out.ok()) << a_out.error();
  EXPECT_EQ(a_out->view(), a.hex);  // not converted to bech32
  auto b_out = kc::keychain_export_nsec(b.pub);
  ASSERT_TRUE(b_out.ok()) << b_out.error();
  EXPECT_EQ(b_out->view(), b.nsec);

  // Accounts come back in the order they were stored, as bare public keys without the "nsec:"
  // prefix.
  EXPECT_EQ(accounts(), (std::vector<std::string>{a.pub, b.pub}));

  // Both forms give the same key pair for signing.
  for (const TestKey* k : {&a, &b}) {
    auto pair = kc::keys_for(k->pub);
    ASSERT_TRUE(pair.ok()) << pair.error();
    EXPECT_EQ(pair->public_key.hex(), k->pub);
  }
}

TEST_F(KeyStore, SecondStoreKeepsOneRegistryElement) {
  TestKey a;
  ASSERT_TRUE(kc::keychain_store(a.entry, a.hex).ok());
  // The same key in its other spelling replaces the stored value, while the registry must not list
  // the account twice.
  ASSERT_TRUE(kc::keychain_store(a.entry, a.nsec).ok());
  EXPECT_EQ(accounts(), std::vector<std::string>{a.pub});
  EXPECT_EQ(kc::keychain_export_nsec(a.pub)->view(), a.nsec);
}

TEST_F(KeyStore, RefusesAValueOfAnotherKey) {
  TestKey a, other;
  // The value is a well-formed key, so only comparing its public key with the entry name can
  // refuse it. Neither the entry nor the registry may change.
  auto r = kc::keychain_store(a.entry, other.nsec);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "value is not the nsec for this pubkey");
  EXPECT_EQ(kc::keychain_has(a.entry).value_or(true), false);
  EXPECT_EQ(accounts(), std::vector<std::string>{});
}

TEST_F(KeyStore, DeleteRemovesEntryAndRegistryElement) {
  TestKey a, b;
  ASSERT_TRUE(kc::keychain_store(a.entry, a.hex).ok());
  ASSERT_TRUE(kc::keychain_store(b.entry, b.hex).ok());
  ASSERT_TRUE(kc::keychain_delete(a.entry).ok());
  EXPECT_EQ(kc::keychain_has(a.entry).value_or(true), false);
  EXPECT_EQ(kc::keychain_has(b.entry).value_or(false), true);
  EXPECT_EQ(accounts(), std::vector<std::string>{b.pub});

  // Deleting again: no entry, null answer, registry untouched.
  EXPECT_TRUE(kc::keychain_delete(a.entry).ok());
  EXPECT_EQ(accounts(), std::vector<std::string>{b.pub});
}

TEST_F(KeyStore, DeleteOfAMissingEntryLeavesItsRegistryElement) {
  TestKey a;
  ASSERT_TRUE(kc::keychain_store(a.entry, a.hex).ok());
  // Takes the entry away behind the registry's back. The delete then finds nothing, succeeds and
  // leaves the list alone, so a listed account is no proof that a key exists.
  remove_raw(a.entry);
  EXPECT_TRUE(kc::keychain_delete(a.entry).ok());
  EXPECT_EQ(accounts(), std::vector<std::string>{a.pub});
}

TEST_F(KeyStore, ExportAndKeysForMisses) {
  TestKey a;
  ASSERT_TRUE(kc::keychain_store(a.entry, a.hex).ok());

  // Upper case passes the check but names another entry.
  auto up = kc::keychain_export_nsec(upper(a.pub));
  ASSERT_FALSE(up.ok());
  EXPECT_EQ(up.error(), "No key for this account in the OS keychain.");

  TestKey missing;
  auto none = kc::keys_for(missing.pub);
  ASSERT_FALSE(none.ok());
  // The two commands word a missing key differently, so both texts are pinned.
  EXPECT_EQ(none.error(), "no key in keychain for this pubkey");

  // keychain_store would refuse this value, so it is written directly to reach the parse failure
  // in keys_for.
  write_raw(missing.entry, "not a key");
  auto garbage = kc::keys_for(missing.pub);
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error(), "stored key is not a valid nsec");
  // SetUp would not clear this entry, since it removes just the registry.
  remove_raw(missing.entry);
}

TEST_F(KeyStore, UnreadableRegistryIsReportedNotRepaired) {
  TestKey a, b;
  ASSERT_TRUE(kc::keychain_store(a.entry, a.hex).ok());
  // In turn: text that is not JSON, an object instead of an array, an array of numbers, and an
  // array cut short.
  for (const char* broken : {"not json", "{\"a\":1}", "[1,2]", "[\"x\""}) {
    SCOPED_TRACE(broken);
    // Each round overwrites the last, so the cut-short array is still in place for the checks
    // after the loop.
    write_raw(kc::kRegistryAccount, broken);
    auto list = kc::keychain_list_accounts();
    ASSERT_FALSE(list.ok());
    EXPECT_TRUE(list.error().starts_with("Invalid account registry: ")) << list.error();
  }
  // The key entry is written (and deleted) even though the registry fails.
  auto store = kc::keychain_store(b.entry, b.hex);
  // An error here does not mean that nothing was stored: the key is present although its account
  // could not be listed.
  ASSERT_FALSE(store.ok());
  EXPECT_TRUE(store.error().starts_with("Invalid account registry: ")) << store.error();
  EXPECT_EQ(kc::keychain_has(b.entry).value_or(false), true);
  auto del = kc::keychain_delete(a.entry);
  ASSERT_FALSE(del.ok());
  EXPECT_TRUE(del.error().starts_with("Invalid account registry: ")) << del.error();
  EXPECT_EQ(kc::keychain_has(a.entry).value_or(true), false);

  // The outer result tells whether the store could be read, the optional whether the entry exists.
  // The text must be just as planted, so neither failed command overwrote it.
  auto raw = kc::get_secret(kc::kRegistryAccount);
  ASSERT_TRUE(raw.ok() && raw->has_value());
  EXPECT_EQ((*raw)->view(), "[\"x\"");
}

TEST_F(KeyStore, RegistryIsCompactJsonAndSkipsNonKeys) {
  TestKey a;
  // Something that is not a key is dropped with a success result; the raw text checked at the end
  // holds no trace of it. The second value has the right length, but "g" is not a hex digit.
  ASSERT_TRUE(kc::registry_add("not-a-key").ok());
  ASSERT_TRUE(kc::registry_add(std::string(64, 'g')).ok());
  EXPECT_EQ(accounts(), std::vector<std::string>{});
  // Either case is accepted by registry_add and kept as given.
  ASSERT_TRUE(kc::registry_add(upper(a.pub)).ok());
  ASSERT_TRUE(kc::registry_add(a.pub).ok());
  ASSERT_TRUE(kc::registry_add(a.pub).ok());
  auto raw = kc::get_secret(kc::kRegistryAccount);
  ASSERT_TRUE(raw.ok() && raw->has_value());
  // Duplicates are matched by exact text: the two cases of one key are separate elements, while
  // the repeated lower-case one is added once.
  EXPECT_EQ((*raw)->view(), "[\"" + upper(a.pub) + "\",\"" + a.pub + "\"]");
}

// Run in a keyring of its own (with_keyring.sh), since the keyring stays
// locked: unlocking needs the user's password prompt.
TEST(LockedKeyring, AStoreIntoALockedKeyringIsRefused) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* login =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                       nullptr, &error);
  ASSERT_NE(login, nullptr);
  GList* objects = g_list_append(nullptr, login);
  // The call returns how many objects were locked, so 1 means that the default collection is now
  // locked.
  EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  // This frees the list but not its element, so login still needs its own unref.
  g_list_free(objects);
  g_object_unref(login);
  g_object_unref(service);

  // No prompt can be shown (no display), so the store is refused.
  TestKey a;
  auto r = kc::keychain_store(a.entry, a.nsec);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "The OS keyring refused to store the key \u2014 the Secret Service daemon (GNOME "
            "Keyring / KWallet) is locked, not running, or not reachable from this app's session. "
            "Unlock or enable it, then retry; or use a signer login instead.");
}

// Run on a session bus without any Secret Service (with_keyring.sh --none).
TEST(NoSecretService, EveryCommandSaysTheStoreCannotBeReached) {
  TestKey a;
  const std::string access = "Failed to access keychain";

  auto store = kc::keychain_store(a.entry, a.nsec);
  ASSERT_FALSE(store.ok());
  // Checked against the constant and then against the literal text, so an edit to the constant's
  // wording fails too.
  EXPECT_EQ(store.error(), kc::kStoreUnreachable);
  EXPECT_EQ(store.error(),
            "The OS keyring could not be accessed. On Linux this needs a running Secret Service "
            "daemon (GNOME Keyring or KWallet) in your session \u2014 install/enable one, or sign "
            "in with a signer app instead.");

  // The arguments from here on are well formed, so the errors can only come from reaching the
  // store. These commands share a short message, unlike keychain_store.
  auto has = kc::keychain_has(a.entry);
  ASSERT_FALSE(has.ok());
  EXPECT_EQ(has.error(), access);
  auto del = kc::keychain_delete(a.entry);
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error(), access);
  auto exp = kc::keychain_export_nsec(a.pub);
  ASSERT_FALSE(exp.ok());
  EXPECT_EQ(exp.error(), access);
  auto list = kc::keychain_list_accounts();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), access);
  auto keys = kc::keys_for(a.pub);
  ASSERT_FALSE(keys.ok());
  EXPECT_EQ(keys.error(), access);
}
