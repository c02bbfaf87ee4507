/*
 * Decides from the URL text alone whether a relay may be contacted. The URL is parsed, its scheme
 * checked against the kind of host, and the host then judged by its form: addresses against tables
 * of reserved ranges, names against the localhost names. IPv6 forms that embed an IPv4 address are
 * handed to the IPv4 check, so both families follow one list.
 */
#include "relay/url_policy.hpp"

#include <algorithm>
#include <string>

#include "url/url.hpp"

namespace sorv::relay {
namespace {

// Gives equivalent spellings one form, so "LocalHost." compares equal to "localhost". Only ASCII
// letters are folded, independent of the locale. A name made only of dots comes back empty, which
// validate_relay_url refuses.
std::string lower_without_trailing_dots(std::string_view name) {
  std::string s(name);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_onion_host(const url::Host& host) {
  if (host.kind != url::HostKind::Domain) return false;
  return ends_with(lower_without_trailing_dots(host.text), ".onion");
}

// Reads four bytes from `offset`, which must be at most 12.
std::array<std::uint8_t, 4> v4_at(const std::array<std::uint8_t, 16>& a, std::size_t offset) {
  return {a[offset], a[offset + 1], a[offset + 2], a[offset + 3]};
}

}  // namespace

bool is_blocked_ipv4(const std::array<std::uint8_t, 4>& a) {
  const std::uint32_t ip = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) |
                           (std::uint32_t{a[2]} << 8) | std::uint32_t{a[3]};
  struct Block {
    std::uint32_t base;
    int bits;
  };
  static constexpr Block kBlocks[] = {
      {0x00000000, 8},   // 0.0.0.0/8 this network
      {0x0A000000, 8},   // 10.0.0.0/8 private
      {0x64400000, 10},  // 100.64.0.0/10 shared address space
      {0x7F000000, 8},   // 127.0.0.0/8 loopback
      {0xA9FE0000, 16},  // 169.254.0.0/16 link-local
      {0xAC100000, 12},  // 172.16.0.0/12 private
      {0xC0000000, 24},  // 192.0.0.0/24 protocol assignments
      {0xC0000200, 24},  // 192.0.2.0/24 documentation
      {0xC0A80000, 16},  // 192.168.0.0/16 private
      {0xC6120000, 15},  // 198.18.0.0/15 benchmarking
      {0xC6336400, 24},  // 198.51.100.0/24 documentation
      {0xCB007100, 24},  // 203.0.113.0/24 documentation
      {0xE0000000, 4},   // 224.0.0.0/4 multicast
      {0xF0000000, 4},   // 240.0.0.0/4 reserved, through 255.255.255.255
  };
  for (const auto& b : kBlocks) {
    const std::uint32_t mask = 0xFFFFFFFFu << (32 - b.bits);
    if ((ip & mask) == b.base) return true;
  }
  return false;
}

bool is_blocked_ipv6(const std::array<std::uint8_t, 16>& a) {
  auto zero_until = [&](std::size_t n) {
    return std::all_of(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n),
                       [](std::uint8_t b) { return b == 0; });
  };
  // ::1 and ::
  if (zero_until(15) && a[15] == 1) return true;
  if (zero_until(16)) return true;
  // ff00::/8 multicast
  if (a[0] == 0xFF) return true;
  // ::ffff:0:0/96 IPv4-mapped
  if (zero_until(10) && a[10] == 0xFF && a[11] == 0xFF) return is_blocked_ipv4(v4_at(a, 12));
  // IPv4-compatible (first 96 bits zero)
  if (zero_until(12)) return is_blocked_ipv4(v4_at(a, 12));
  // 64:ff9b::/96 NAT64
  static constexpr std::uint8_t kNat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::equal(kNat64, kNat64 + 12, a.begin())) return is_blocked_ipv4(v4_at(a, 12));
  // 2002::/16 6to4
  if (a[0] == 0x20 && a[1] == 0x02) return is_blocked_ipv4(v4_at(a, 2));
  // fe80::/10 link-local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;
  // fc00::/7 unique local
  if ((a[0] & 0xFE) == 0xFC) return true;
  // 100::/32 discard (first 32 bits)
  if (a[0] == 0x01 && a[1] == 0x00 && a[2] == 0x00 && a[3] == 0x00) return true;
  // 2001:db8::/32 documentation
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) return true;
  return false;
}

bool is_onion_url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed || !parsed->host()) return false;
  return is_onion_host(*parsed->host());
}

// The first failing check picks the message, in the order parse, scheme, host, address. A ws URL
// with a private address therefore reports the scheme, not the address.
Result<void> validate_relay_url(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return fail("invalid relay URL");
  const auto& host = parsed->host();
  // Needed before the scheme test, because plain ws is accepted for onion hosts alone.
  const bool onion = host && is_onion_host(*host);
  const auto& scheme = parsed->scheme();
  if (!(scheme == "wss" || (scheme == "ws" && onion))) {
    return fail("unsupported relay scheme (wss only; ws allowed for .onion)");
  }
  // Must come before the switch, which dereferences `host`.
  if (!host || host->kind == url::HostKind::Empty) return fail("relay URL missing host");
  bool refused = false;
  switch (host->kind) {
    case url::HostKind::IPv4:
      refused = is_blocked_ipv4(host->ipv4);
      break;
    case url::HostKind::IPv6:
      refused = is_blocked_ipv6(host->ipv6);
      break;
    default: {
      const std::string name = lower_without_trailing_dots(host->text);
      // The dot in the suffix matters: "a.localhost" is refused, while "notlocalhost" is an
      // ordinary name.
      refused = name.empty() || name == "localhost" || ends_with(name, ".localhost");
      break;
    }
  }
  if (refused) return fail("refusing to connect to a private/reserved address");
  return ok();
}

}  // namespace sorv::relay
