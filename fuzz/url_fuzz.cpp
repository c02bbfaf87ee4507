// Parse, serialise, parse again: the href of any URL that parses must parse
// to itself, and no input may crash, hang or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using sorv::url::Url;

void check(bool ok, const char* what, const std::string& a, const std::string& b) {
  if (ok) return;
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
  std::abort();
}

void exercise(const Url& u) {
  // Every accessor, so the sanitizers see them run.
  std::string all = u.href() + u.protocol() + u.username() + u.password() + u.hostname() +
                    u.host_with_port() + u.port_string() + u.pathname() + u.search() + u.hash() +
                    u.origin();
  (void)u.port_or_default();
  (void)u.has_credentials();
  if (u.host()) all += u.host()->serialize_bare();
  (void)all;
}

void round_trip(const Url& u) {
  exercise(u);
  const std::string href = u.href();
  auto again = Url::parse(href);
  check(again.ok(), "href does not parse again", href, again.ok() ? "" : again.error());
  check(again->href() == href, "href changes when parsed again", href, again->href());
  check(*again == u, "record changes when parsed again", href, again->href());
}

const char* const kBases[] = {
    "http://example.org/foo/bar?q#f", "file:///C:/dir/file", "sc://host/a/b", "about:blank",
    "https://user:pass@[::1]:8443/x/y/", "file://host/share/",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a base URL (or none); the rest is the input.
  const std::uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  const Url* base = nullptr;
  std::optional<Url> base_url;
  const std::size_t nbases = sizeof(kBases) / sizeof(kBases[0]);
  if (selector % (nbases + 1) != nbases) {
    auto b = Url::parse(kBases[selector % (nbases + 1)]);
    if (!b.ok()) std::abort();
    base_url = std::move(*b);
    base = &*base_url;
  }

  auto parsed = Url::parse(input, base);
  if (parsed.ok()) {
    round_trip(*parsed);
    // The result is also a usable base for the input itself.
    auto relative = Url::parse(input, &*parsed);
    if (relative.ok()) round_trip(*relative);
  } else if (parsed.error().empty()) {
    std::abort();  // every failure names its reason
  }

  auto host = sorv::url::parse_host(input);
  if (host.ok()) (void)host->serialize();
  return 0;
}
