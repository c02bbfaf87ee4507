// Which relay URLs the native side will connect to: secure WebSocket only
// (plain ws only for Tor onion services), and never a host that names this
// machine, the local network or a reserved block. Works on the URL text
// alone; host names are never resolved here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace sorv::relay {

// ok, or one of: "invalid relay URL", "unsupported relay scheme (wss only; ws
// allowed for .onion)", "relay URL missing host", "refusing to connect to a
// private/reserved address".
Result<void> validate_relay_url(std::string_view url);

// True when the address lies in one of the fourteen blocked IPv4 blocks.
bool is_blocked_ipv4(const std::array<std::uint8_t, 4>& address);

// True when the IPv6 address is refused (loopback, unspecified, multicast,
// link-local, unique local, discard, documentation, or an embedded blocked
// IPv4 address).
bool is_blocked_ipv6(const std::array<std::uint8_t, 16>& address);

// True when the URL parses and its host is a domain name ending in ".onion"
// (case-insensitive, trailing dots ignored).
bool is_onion_url(std::string_view url);

}  // namespace sorv::relay
