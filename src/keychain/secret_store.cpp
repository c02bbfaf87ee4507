#include "keychain/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <memory>

#include "core/identity.hpp"

namespace sorv::keychain::store {
namespace {

struct GErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer o) const noexcept { g_object_unref(o); }
};

// libsecret hands passwords out in non-pageable memory; secret_password_free
// wipes them before release.
struct PasswordFree {
  void operator()(gchar* p) const noexcept { secret_password_free(p); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "app.sorvalines.desktop.Entry";
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    v.attributes[0].name = "service";
    v.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    v.attributes[1].name = "account";
    v.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    v.attributes[2].name = nullptr;
    return v;
  }();
  return &s;
}

const std::string& service_name() {
  static const std::string s(identity::kIdentifier);
  return s;
}

Error store_error(std::string_view step, const GError* e) {
  std::string msg(step);
  msg += ": ";
  msg += e && e->message ? e->message : "unknown error";
  // The store's messages carry no secret (only D-Bus and item paths).
  std::fprintf(stderr, "[keychain] %s\n", msg.c_str());
  return fail(std::move(msg));
}

}  // namespace

Result<Entry> open(std::string_view account) {
  GError* raw = nullptr;
  // Opening a session proves that a Secret Service is reachable; the service
  // object is cached by libsecret for the life of the process.
  std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr err(raw);
  if (!service || err) return store_error("secret service", err.get());
  return Entry(std::string(account));
}

Result<std::optional<SecretString>> Entry::read() const {
  GError* raw = nullptr;
  PasswordPtr pw(secret_password_lookup_sync(schema(), nullptr, &raw, "service",
                                             service_name().c_str(), "account",
                                             account_.c_str(), nullptr));
  ErrorPtr err(raw);
  if (err) return store_error("lookup", err.get());
  if (!pw) return std::optional<SecretString>{};
  return std::optional<SecretString>(SecretString(std::string_view(pw.get())));
}

Result<void> Entry::write(std::string_view secret) const {
  const std::string label = service_name() + " " + account_;
  // libsecret takes a NUL-terminated password; the value is copied into a
  // wiped string so no stray copy stays behind.
  SecretString copy{secret};
  GError* raw = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           copy.c_str(), nullptr, &raw, "service",
                                           service_name().c_str(), "account", account_.c_str(),
                                           nullptr);
  ErrorPtr err(raw);
  if (!ok || err) return store_error("store", err.get());
  return sorv::ok();
}

Result<bool> Entry::remove() const {
  GError* raw = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &raw, "service",
                                                service_name().c_str(), "account",
                                                account_.c_str(), nullptr);
  ErrorPtr err(raw);
  if (err) return store_error("clear", err.get());
  return removed != FALSE;
}

}  // namespace sorv::keychain::store
