// URL parsing the way browsers do it: the WHATWG basic URL parser, its URL
// record and its serialisation. The native side uses it wherever a URL from
// outside decides something (proxy settings, relay addresses, external links),
// so that a host such as "0x7f.1" or "[::ffff:7f00:1]" means here exactly what
// it means to the web view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace sorv::url {

enum class HostKind {
  Domain,  // a special URL's host name, in lower-case ASCII (IDNA applied)
  IPv4,    // four octets, from any of the browser-accepted number forms
  IPv6,    // sixteen octets
  Opaque,  // a non-special URL's host, percent-encoded as written: no IPv4
           // reading and no IDNA, so "socks5://127.1:9050" has the host
           // "127.1" (a bracketed IPv6 literal is still read as IPv6)
  Empty,   // "" (e.g. "file:///x", "foo://")
};

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;                      // Domain / Opaque text; empty otherwise
  std::array<std::uint8_t, 4> ipv4{};    // network order: 127.0.0.1 -> {127,0,0,1}
  std::array<std::uint8_t, 16> ipv6{};   // network order

  // "example.com", "127.0.0.1", "[::1]", "" for Empty.
  std::string serialize() const;
  // IPv6 without the brackets ("::1"); every other kind as serialize().
  std::string serialize_bare() const;

  bool operator==(const Host&) const = default;
};

// A parsed URL. Built only by parse(); every accessor answers what the
// browser's URL object answers for the same input.
class Url {
 public:
  // Parses `input` (leading/trailing C0 controls and spaces, tabs and
  // newlines are dropped as browsers do) against an optional base URL.
  // The error is a short lower-case reason such as "invalid IPv4 address".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The whole URL, serialised ("https://example.com/").
  std::string href() const;

  const std::string& scheme() const { return scheme_; }  // "https" (no ':')
  std::string protocol() const { return scheme_ + ":"; }  // "https:"
  bool is_special() const;                                 // http(s), ws(s), ftp, file

  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  const std::string& username() const { return username_; }  // percent-encoded
  const std::string& password() const { return password_; }  // percent-encoded

  // None for URLs without an authority ("mailto:x", "lightning:lnbc1...").
  const std::optional<Host>& host() const { return host_; }
  // The host serialised ("" when none); IPv6 in brackets as browsers do.
  std::string hostname() const;
  // hostname plus ":port" when a port is present (browser's url.host).
  std::string host_with_port() const;

  // The explicit port; a scheme's default port is never kept
  // ("https://x:443/" has none).
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, or else the scheme's default port, or none.
  std::optional<std::uint16_t> port_or_default() const;
  // port() as text, "" when none (browser's url.port).
  std::string port_string() const;

  // "/a/b" for hierarchical paths, the opaque text for "mailto:x".
  std::string pathname() const;
  bool has_opaque_path() const { return opaque_path_; }

  // "" or "?q" (the "?" only when the query is not empty, as browsers do).
  std::string search() const;
  // "" or "#f" (the "#" only when the fragment is not empty).
  std::string hash() const;
  // The raw query / fragment (without "?"/"#"); none when absent.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // "https://example.com:8443", or "null" for opaque origins.
  std::string origin() const;

  bool operator==(const Url&) const = default;

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // segments, or one entry when opaque_path_
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443,
// ftp 21); none for file and for every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// True for http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// Host parsing on its own, as the URL parser does it for a special URL
// (IPv4 number forms, "[...]" IPv6, IDNA to ASCII, forbidden code points).
// For checking a host typed without a scheme.
Result<Host> parse_host(std::string_view input);

}  // namespace sorv::url
