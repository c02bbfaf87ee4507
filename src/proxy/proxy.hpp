// The process-wide proxy state of the relay connections: the optional SOCKS5
// proxy URL, the require-proxy switch (kill-switch), the fail-closed flag
// raised when "proxy.json" cannot be read, and whether the web view itself
// was routed through the proxy at start-up.
//
// Nothing is enforced here: the relay connection step reads these values at
// every attempt and refuses what they forbid.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sorv::proxy {

struct ProxyConfig {
  std::optional<std::string> url;  // exactly the accepted (trimmed) or loaded text
  bool required = false;           // no relay connection may go out directly
  bool load_failed = false;        // "proxy.json" unreadable: treated like required; never stored
};

// The per-user data directory joined with "proxy.json"; none without one.
std::optional<std::filesystem::path> config_path();

// Readers. The first call of any reader or setter loads "proxy.json" once.
std::optional<std::string> current_proxy();
bool get_proxy_required();
bool proxy_required();  // same as get_proxy_required()
bool proxy_load_failed();
// (required or load_failed) and the web view did not get the proxy.
bool proxy_webview_unprotected();

// Setters. Save errors are returned; the new value stays in memory either way.
Result<void> set_proxy_required(bool required);
Result<void> set_proxy(const std::optional<std::string>& url);

// Writes "proxy.json" ("proxy.json.tmp" then a rename), mode 0600.
Result<void> save_to_disk(const ProxyConfig& config);
// chmod 0600, errors ignored.
void restrict_perms(const std::filesystem::path& path);

// Written once by the start-up code after it configured the web view.
void set_webview_proxied(bool proxied);

// The web view's proxy for a configured proxy URL: only a "socks5" or
// "socks5h" URL (scheme in any case) with a host and a port gives one,
// written "socks5://host:port" (the web view lets the proxy resolve names
// either way). Otherwise the reason: the URL parser's error, or the texts
// of set_proxy for the scheme and for a missing host or port.
Result<std::string> webview_proxy(std::string_view configured);

// Called after every accepted set_proxy (even when unchanged or when the save
// failed) so that no relay connection made under the old setting is reused.
// The relay pool installs it when it is created.
void set_pool_flush_hook(std::function<void()> hook);

namespace testing {
// Forgets the loaded state so that the next call loads "proxy.json" again.
void reset();
}  // namespace testing

}  // namespace sorv::proxy
