/*
 * Stores, checks, lists and removes account secret keys in the desktop secret store, next to a
 * registry entry that names the accounts. Storing goes through name check, key check, write,
 * read-back and comparison, and the public key joins the registry last. Deleting removes the
 * secret first and the registry row after it, so the registry changes only once the secret store
 * has answered. Reads share get_secret, while writes and removals open the entry themselves.
 */
#include "keychain/keychain.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "keychain/secret_store.hpp"
#include "nostr/encoding.hpp"

namespace sorv::keychain {
namespace {

constexpr std::string_view kFailedAccess = "Failed to access keychain";

bool allowed_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_' || c == '.';
}

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The empty name needs its own test, because all_of is true for an empty range and would let it
// pass. Length is tested before the characters, which bounds the scan to 256 bytes.
Result<void> check_account_name(std::string_view account) {
  if (account.empty()) return fail("keychain key must not be empty");
  if (account.size() > kMaxAccountNameBytes) {
    return fail("keychain key exceeds maximum length of " + std::to_string(kMaxAccountNameBytes) +
                " bytes");
  }
  if (!std::all_of(account.begin(), account.end(),
                   [](char c) { return allowed_name_byte(static_cast<unsigned char>(c)); })) {
    return fail(
        "keychain key must only contain ASCII alphanumeric characters, '-', ':', '_', or '.'");
  }
  return ok();
}

}  // namespace

// Store failures become fixed texts here; the store's own wording has already gone to stderr in
// store_error. An entry that does not exist is a success holding none, so callers test the Result
// first and the optional second.
Result<std::optional<SecretString>> get_secret(std::string_view account) {
  if (auto named = check_account_name(account); !named) return Error{named.error()};
  auto entry = store::open(account);
  if (!entry) return fail(std::string(kFailedAccess));
  auto secret = entry->read();
  if (!secret) return fail("Failed to retrieve keychain entry");
  return std::move(*secret);
}

// An accepted name is 5 + 64 = 69 bytes long. Upper-case digits are refused, so one public key
// cannot end up under two entry names that differ only in case.
Result<std::string> validate_webview_key(std::string_view key) {
  if (key.size() < kKeyPrefix.size() || !key.starts_with(kKeyPrefix)) {
    return fail("keychain key must be 'nsec:<pubkey>'");
  }
  std::string_view hex = key.substr(kKeyPrefix.size());
  if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), lower_hex)) {
    return fail("keychain key must be 'nsec:<64 lowercase hex pubkey>'");
  }
  return std::string(hex);
}

Result<std::vector<std::string>> read_registry() {
  auto secret = get_secret(kRegistryAccount);
  if (!secret) return Error{secret.error()};
  // A registry that was never written counts as an empty list, which lets the first registry_add
  // on a fresh store succeed.
  if (!*secret) return std::vector<std::string>{};
  try {
    auto parsed = nlohmann::json::parse((*secret)->view());
    if (!parsed.is_array()) {
      return fail("Invalid account registry: expected a JSON array of strings");
    }
    std::vector<std::string> out;
    out.reserve(parsed.size());
    for (const auto& item : parsed) {
      // One item of another type rejects the whole list. registry_add and keychain_delete stop on
      // that error, so they do not overwrite a registry they could not read.
      if (!item.is_string()) {
        return fail("Invalid account registry: expected a JSON array of strings");
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("Invalid account registry: ") + e.what());
  }
}

Result<void> write_registry(const std::vector<std::string>& accounts) {
  std::string text;
  try {
    // dump throws on text that is not valid UTF-8. Serialising before the entry is opened leaves
    // the stored registry as it was in that case.
    text = nlohmann::json(accounts).dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("Failed to serialize account registry: ") + e.what());
  }
  auto entry = store::open(kRegistryAccount);
  if (!entry) return fail(std::string(kFailedAccess));
  if (!entry->write(text)) return fail("Failed to write account registry");
  return ok();
}

Result<void> registry_add(std::string_view pubkey) {
  if (!nostr::is_hex(pubkey, 64)) return ok();
  auto list = read_registry();
  if (!list) return Error{list.error()};
  // The comparison is by exact text. A key already listed returns before the write, so storing the
  // same key again leaves the registry and its order alone.
  if (std::find(list->begin(), list->end(), pubkey) != list->end()) return ok();
  list->emplace_back(pubkey);
  return write_registry(*list);
}

// Here the public key only names the entry; the pair itself is built from the stored secret.
Result<nostr::KeyPair> keys_for(std::string_view pubkey) {
  std::string account(kKeyPrefix);
  account += pubkey;
  auto secret = get_secret(account);
  if (!secret) return Error{secret.error()};
  if (!*secret) return fail("no key in keychain for this pubkey");
  // The text is wiped when `secret` goes out of scope, on every path.
  auto key = nostr::parse_secret_key((*secret)->view());
  if (!key) return fail("stored key is not a valid nsec");
  return nostr::KeyPair(std::move(*key));
}

Result<void> keychain_store(std::string_view key, std::string_view value) {
  auto pubkey = validate_webview_key(key);
  if (!pubkey) return Error{pubkey.error()};
  if (value.size() > kMaxValueBytes) {
    return fail("keychain value exceeds maximum length of " + std::to_string(kMaxValueBytes) +
                " bytes");
  }
  {
    // The public key derived from the value must match the one in the entry name, or a key could
    // be filed under another account. The inner block ends the life of the parsed key before the
    // store is called.
    auto parsed = nostr::parse_secret_key(value);
    if (!parsed || parsed->public_key().hex() != *pubkey) {
      return fail("value is not the nsec for this pubkey");
    }
  }
  auto entry = store::open(key);
  if (!entry) return fail(std::string(kStoreUnreachable));
  if (!entry->write(value)) {
    return fail(
        "The OS keyring refused to store the key \u2014 the Secret Service daemon (GNOME Keyring / "
        "KWallet) is locked, not running, or not reachable from this app's session. Unlock or "
        "enable it, then retry; or use a signer login instead.");
  }
  // A write that reports success is not taken as proof of storage, so the entry is read again and
  // compared with the full value.
  auto back = get_secret(key);
  if (!back) return fail("Could not verify the OS keyring write: " + back.error());
  if (!*back || (*back)->view() != value) {
    return fail(
        "The OS keyring wrote but could not read back the secret \u2014 it is not persisting. The "
        "keyring daemon (GNOME Keyring / KWallet) is likely locked or unavailable.");
  }
  // When this step fails the secret stays stored and the caller gets the registry's error. A
  // repeated call replaces the entry and tries the registry again.
  return registry_add(*pubkey);
}

Result<bool> keychain_has(std::string_view key) {
  if (auto valid = validate_webview_key(key); !valid) return Error{valid.error()};
  auto secret = get_secret(key);
  if (!secret) return Error{secret.error()};
  return secret->has_value();
}

Result<void> keychain_delete(std::string_view key) {
  auto pubkey = validate_webview_key(key);
  if (!pubkey) return Error{pubkey.error()};
  auto entry = store::open(key);
  if (!entry) return fail(std::string(kFailedAccess));
  auto removed = entry->remove();
  if (!removed) return fail("Failed to delete keychain entry");
  if (!*removed) return ok();
  auto list = read_registry();
  if (!list) return Error{list.error()};
  // std::erase removes all equal rows, duplicates included, and its count saves a write when the
  // key was not listed.
  const auto dropped = std::erase(*list, *pubkey);
  if (dropped == 0) return ok();
  return write_registry(*list);
}

Result<SecretString> keychain_export_nsec(std::string_view pubkey) {
  if (!nostr::is_hex(pubkey, 64)) return fail("Invalid pubkey");
  std::string account(kKeyPrefix);
  account += pubkey;
  auto secret = get_secret(account);
  if (!secret) return Error{secret.error()};
  if (!*secret) return fail("No key for this account in the OS keychain.");
  // The first star unwraps the Result, the second the optional. The text leaves as it was stored,
  // without being parsed or re-encoded.
  return std::move(**secret);
}

Result<std::vector<std::string>> keychain_list_accounts() { return read_registry(); }

}  // namespace sorv::keychain
