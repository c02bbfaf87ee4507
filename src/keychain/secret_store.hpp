// A small client of the desktop secret store (the Freedesktop Secret Service,
// through libsecret). Entries are addressed by the pair (service name, account
// name); the service name is always the application identifier.
//
// Inside the Secret Service an entry is an item of the default collection with
// the two string attributes "service" and "account" (schema
// "app.sorvalines.desktop.Entry"; lookups match the two attributes only, not
// the schema name). The item label is "<service> <account>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/secret.hpp"

namespace sorv::keychain::store {

// A handle on one entry. Opening it connects to the Secret Service (once per
// process) and fails when no Secret Service answers on the session bus.
class Entry {
 public:
  const std::string& account() const noexcept { return account_; }

  // The entry's secret; none when the entry does not exist. The error text is
  // the store's own description (for diagnostics, never shown as is).
  Result<std::optional<SecretString>> read() const;
  // Creates or replaces the entry's secret.
  Result<void> write(std::string_view secret) const;
  // Removes the entry; false when there was no such entry.
  Result<bool> remove() const;

 private:
  friend Result<Entry> open(std::string_view account);
  explicit Entry(std::string account) : account_(std::move(account)) {}
  std::string account_;
};

Result<Entry> open(std::string_view account);

}  // namespace sorv::keychain::store
