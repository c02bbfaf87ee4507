// Key custody: account secret keys in the desktop secret store.
//
// Two kinds of entry exist under the application identifier as service name:
//   "nsec:<64 lower-case hex public key>"  the account's secret key text as it
//                                          was handed in ("nsec1…" or hex);
//   "keystore:accounts"                    a compact JSON array of the public
//                                          keys stored, first-stored first.
// Every read goes through get_secret, which checks the account name. Secret
// key text read here lives in SecretString (wiped on release) and is never
// logged; only keychain_export_nsec hands one out.
//
// All functions block on the secret store and expect to be called one at a
// time (the command thread); the registry read-modify-write relies on that.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/secret.hpp"
#include "nostr/keys.hpp"

namespace sorv::keychain {

inline constexpr std::size_t kMaxAccountNameBytes = 256;
inline constexpr std::size_t kMaxValueBytes = 65536;
inline constexpr std::string_view kKeyPrefix = "nsec:";
inline constexpr std::string_view kRegistryAccount = "keystore:accounts";

// The message shown when the secret store cannot be reached at all.
inline constexpr std::string_view kStoreUnreachable =
    "The OS keyring could not be accessed. On Linux this needs a running Secret Service daemon "
    "(GNOME Keyring or KWallet) in your session \u2014 install/enable one, or sign in with a "
    "signer app instead.";

// The checked read of one entry: its secret, none when it does not exist.
Result<std::optional<SecretString>> get_secret(std::string_view account);

// Checks a key entry name from the web client ("nsec:" + 64 lower-case hex)
// and answers its 64-character public-key part.
Result<std::string> validate_webview_key(std::string_view key);

// The account registry.
Result<std::vector<std::string>> read_registry();
Result<void> write_registry(const std::vector<std::string>& accounts);
// Appends a public key unless present; a text that is not 64 hex digits is
// ignored.
Result<void> registry_add(std::string_view pubkey);

// The stored key pair of an account, for signing and encryption. The public
// key is used as given (only the name rules of get_secret apply).
Result<nostr::KeyPair> keys_for(std::string_view pubkey);

// The five key commands.
Result<void> keychain_store(std::string_view key, std::string_view value);
Result<bool> keychain_has(std::string_view key);
Result<void> keychain_delete(std::string_view key);
Result<SecretString> keychain_export_nsec(std::string_view pubkey);
Result<std::vector<std::string>> keychain_list_accounts();

}  // namespace sorv::keychain
