// Our own cases on top of the WPT data: the host forms the relay address
// policy decides on, the URLs the proxy and link code hand in, and the
// error texts callers put after their own prefixes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "url/url.hpp"

namespace {

using sorv::url::HostKind;
using sorv::url::Url;

constexpr std::array<std::uint8_t, 4> kLoopback4{127, 0, 0, 1};

TEST(UrlHosts, LoopbackIPv4InEveryNumberForm) {
  // All of these name 127.0.0.1 to a browser, so they must here too.
  const char* const inputs[] = {
      "wss://127.0.0.1/",        "wss://127.1/",       "wss://0x7f.1/",
      "wss://2130706433/",       "wss://0177.0.0.1/",  "wss://0x7F000001/",
      "wss://127.0.0.1./",       "wss://0x7f.0.0.1/",  "wss://017700000001/",
      "wss://%31%32%37.0.0.1/",  "wss://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/",  // fullwidth 127
      "WSS://127.0.1:443/",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    auto u = Url::parse(input);
    ASSERT_TRUE(u.ok()) << u.error();
    ASSERT_TRUE(u->host().has_value());
    EXPECT_EQ(u->host()->kind, HostKind::IPv4);
    EXPECT_EQ(u->host()->ipv4, kLoopback4);
    EXPECT_EQ(u->hostname(), "127.0.0.1");
    EXPECT_EQ(u->href(), "wss://127.0.0.1/");
  }
}

TEST(UrlHosts, IPv6LiteralsAsSixteenBytes) {
  struct Case {
    const char* input;
    std::array<std::uint8_t, 16> bytes;
    const char* hostname;
  };
  const Case cases[] = {
      {"wss://[::ffff:7f00:1]/", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, "[::ffff:7f00:1]"},
      {"wss://[::FFFF:127.0.0.1]/", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, "[::ffff:7f00:1]"},
      {"wss://[0:0:0:0:0:0:0:1]:7777/", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "[::1]"},
      {"wss://[64:ff9b::a00:1]/", {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 1}, "[64:ff9b::a00:1]"},
      {"wss://[2002:c0a8:101::1]/", {0x20, 0x02, 0xc0, 0xa8, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       "[2002:c0a8:101::1]"},
      // The first of two equally long zero runs is the one compressed.
      {"http://[1:0:0:2:0:0:3:4]/", {0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 4}, "[1::2:0:0:3:4]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = Url::parse(c.input);
    ASSERT_TRUE(u.ok()) << u.error();
    ASSERT_TRUE(u->host().has_value());
    EXPECT_EQ(u->host()->kind, HostKind::IPv6);
    EXPECT_EQ(u->host()->ipv6, c.bytes);
    EXPECT_EQ(u->hostname(), c.hostname);
  }
  auto v6 = Url::parse("socks5://[::1]:9050");
  ASSERT_TRUE(v6.ok()) << v6.error();
  EXPECT_EQ(v6->host()->kind, HostKind::IPv6);  // brackets are read for any scheme
  EXPECT_EQ(v6->host()->serialize_bare(), "::1");
  EXPECT_EQ(v6->host_with_port(), "[::1]:9050");
}

TEST(UrlHosts, DomainNamesInTheirAsciiForm) {
  struct Case {
    const char* input;
    const char* hostname;
  };
  const Case cases[] = {
      {"wss://LOCALHOST./", "localhost."},
      {"wss://localhost%2E/", "localhost."},
      {"wss://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93"
       "\xEF\xBD\x94/",
       "localhost"},  // fullwidth letters
      {"wss://Relay.Example.ONION../", "relay.example.onion.."},
      {"wss://XN--FA-HIA.example/", "xn--fa-hia.example"},
      {"wss://fa\xC3\x9F.example/", "xn--fa-hia.example"},  // non-transitional: ß is kept
      {"wss://b\xC3\xBC" "cher.example/", "xn--bcher-kva.example"},
      {"wss://relay\xE3\x80\x82" "example/", "relay.example"},  // ideographic full stop
      {"wss://a..b/", "a..b"},
      {"wss://ab--cd.example/", "ab--cd.example"},  // hyphens are not checked
      // Symbols are valid names to a browser though IDNA2008 refuses them.
      {"wss://\xE2\x98\x83.net/", "xn--n3h.net"},
      {"wss://\xF0\x9F\x92\xA9.la/", "xn--ls8h.la"},
      {"wss://XN--N3H.net/", "xn--n3h.net"},
      {"wss://\xD7\x90\xD7\x91.example/", "xn--4dbc.example"},  // a right-to-left label
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = Url::parse(c.input);
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ(u->host()->kind, HostKind::Domain);
    EXPECT_EQ(u->hostname(), c.hostname);
  }
}

TEST(UrlErrors, ShortReasonsForEveryFailure) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"ws://", "empty host"},
      {"wss://?q", "empty host"},
      {"wss:///", "empty host"},
      {"wss://user@/", "empty host"},
      {"wss://:443/", "empty host"},
      {"relay.example.com", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"wss://1.2.3.4.5/", "invalid IPv4 address"},
      {"wss://256.0.0.1/", "invalid IPv4 address"},
      {"wss://0x100000000/", "invalid IPv4 address"},
      {"wss://1.2.3.09/", "invalid IPv4 address"},
      {"wss://example.123/", "invalid IPv4 address"},
      {"wss://[::1/", "invalid IPv6 address"},
      {"wss://[1::2::3]/", "invalid IPv6 address"},
      {"wss://[::ffff:127.0.0.256]/", "invalid IPv6 address"},
      {"socks5://[1:2:3]:9050", "invalid IPv6 address"},
      {"wss://relay.example:65536/", "invalid port number"},
      {"wss://relay.example:99999999999999999999/", "invalid port number"},
      {"wss://relay.example:44a/", "invalid port number"},
      {"wss://exa mple.com/", "invalid domain character"},
      {"wss://exa%20mple.com/", "invalid domain character"},
      {"wss://a%00b/", "invalid domain character"},
      {"wss://\xC3\xBC.x%00.evil.example/", "invalid domain character"},  // not cut at the NUL
      {"wss://xn--tda%00.evil.example/", "invalid domain character"},
      {"wss://a<b/", "invalid domain character"},
      {"socks5://a<b:1", "invalid host character"},
      {"wss://xn--/", "invalid international domain name"},
      {"wss://xn--a.example/", "invalid international domain name"},
      {"wss://\xC2\xAD/", "empty host"},  // a soft hyphen maps to nothing
      // The bidi rule: a right-to-left label may not hold left-to-right letters.
      {"wss://\xD7\x90" "a.com/", "invalid international domain name"},
      {"wss://\xF0\x9F\x92\xA9\xD7\x90.com/", "invalid international domain name"},
      {"wss://xn--zca4497k.net/", "invalid international domain name"},
      // The joiner rule: ZWNJ only where a script needs it.
      {"wss://a\xE2\x80\x8C" "b.com/", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = Url::parse(c.input);
    ASSERT_FALSE(u.ok()) << "parsed to " << u->href();
    EXPECT_EQ(u.error(), c.error);
  }
}

TEST(UrlParts, ProxyAndLightningUrls) {
  auto proxy = Url::parse("socks5h://127.0.0.1:9050");
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  EXPECT_EQ(proxy->scheme(), "socks5h");
  EXPECT_FALSE(proxy->is_special());
  // A non-special scheme keeps its host as written, as browsers do.
  EXPECT_EQ(proxy->host()->kind, HostKind::Opaque);
  EXPECT_EQ(proxy->hostname(), "127.0.0.1");
  EXPECT_EQ(proxy->port(), std::uint16_t{9050});
  EXPECT_EQ(proxy->port_or_default(), std::uint16_t{9050});
  EXPECT_FALSE(proxy->has_credentials());
  EXPECT_EQ(proxy->href(), "socks5h://127.0.0.1:9050");

  auto no_port = Url::parse("SOCKS5://Tor.Local");
  ASSERT_TRUE(no_port.ok());
  EXPECT_EQ(no_port->scheme(), "socks5");
  EXPECT_EQ(no_port->hostname(), "Tor.Local");
  EXPECT_FALSE(no_port->port().has_value());
  EXPECT_FALSE(no_port->port_or_default().has_value());

  for (const char* with_user : {"socks5://user@127.0.0.1:9050", "socks5://:pw@127.0.0.1:9050",
                                "socks5h://user:pw@h:1"}) {
    auto u = Url::parse(with_user);
    ASSERT_TRUE(u.ok());
    EXPECT_TRUE(u->has_credentials()) << with_user;
  }
  auto empty_user = Url::parse("socks5://@127.0.0.1:9050");
  ASSERT_TRUE(empty_user.ok());
  EXPECT_FALSE(empty_user->has_credentials());

  auto ln = Url::parse("lightning:LNBC1pvjluezpp5qqqsyqcyq5rqwzqf");
  ASSERT_TRUE(ln.ok()) << ln.error();
  EXPECT_EQ(ln->scheme(), "lightning");
  EXPECT_FALSE(ln->host().has_value());
  EXPECT_EQ(ln->hostname(), "");
  EXPECT_TRUE(ln->has_opaque_path());
  EXPECT_EQ(ln->pathname(), "LNBC1pvjluezpp5qqqsyqcyq5rqwzqf");
  EXPECT_EQ(ln->origin(), "null");
}

TEST(UrlParts, WebLinksComeOutNormalised) {
  auto u = Url::parse("  HTTPS://Us%65r:p@ss@Example.COM:443/a/./b/../c d?x=1 2&y='#frag ment\n");
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_EQ(u->href(), "https://Us%65r:p%40ss@example.com/a/c%20d?x=1%202&y=%27#frag%20ment");
  EXPECT_EQ(u->port(), std::nullopt);
  EXPECT_EQ(u->port_or_default(), std::uint16_t{443});
  EXPECT_EQ(u->origin(), "https://example.com");
  EXPECT_EQ(u->search(), "?x=1%202&y=%27");
  EXPECT_EQ(u->hash(), "#frag%20ment");

  auto bare = Url::parse("https://example.com");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->href(), "https://example.com/");
  EXPECT_EQ(bare->pathname(), "/");

  auto base = Url::parse("wss://relay.example/a/b");
  ASSERT_TRUE(base.ok());
  auto rel = Url::parse("../c?d", &*base);
  ASSERT_TRUE(rel.ok()) << rel.error();
  EXPECT_EQ(rel->href(), "wss://relay.example/c?d");
}

TEST(UrlParts, DefaultPorts) {
  EXPECT_EQ(sorv::url::default_port("http"), std::uint16_t{80});
  EXPECT_EQ(sorv::url::default_port("https"), std::uint16_t{443});
  EXPECT_EQ(sorv::url::default_port("ws"), std::uint16_t{80});
  EXPECT_EQ(sorv::url::default_port("wss"), std::uint16_t{443});
  EXPECT_EQ(sorv::url::default_port("ftp"), std::uint16_t{21});
  EXPECT_EQ(sorv::url::default_port("file"), std::nullopt);
  EXPECT_EQ(sorv::url::default_port("socks5"), std::nullopt);
  EXPECT_EQ(sorv::url::default_port("WSS"), std::nullopt);  // schemes are compared as parsed
  auto explicit_default = Url::parse("ws://relay.onion:80/");
  ASSERT_TRUE(explicit_default.ok());
  EXPECT_EQ(explicit_default->port(), std::nullopt);
  EXPECT_EQ(explicit_default->port_or_default(), std::uint16_t{80});
  auto other = Url::parse("ws://relay.onion:443/");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->port(), std::uint16_t{443});
}

TEST(UrlHosts, ParseHostAlone) {
  auto v4 = sorv::url::parse_host("0x7f.1");
  ASSERT_TRUE(v4.ok());
  EXPECT_EQ(v4->kind, HostKind::IPv4);
  EXPECT_EQ(v4->ipv4, kLoopback4);
  auto v6 = sorv::url::parse_host("[::1]");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->serialize(), "[::1]");
  auto name = sorv::url::parse_host("Relay.Example");
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name->serialize(), "relay.example");
  EXPECT_EQ(sorv::url::parse_host("").error(), "empty host");
  EXPECT_EQ(sorv::url::parse_host("a b").error(), "invalid domain character");
}

}  // namespace
