/*
 * Opens relay WebSockets and wraps each in a PooledWs tied to its own strand. A URL becomes a
 * Target, endpoints come from an IP literal or a lookup thread, and then TCP, an optional SOCKS5
 * exchange, optional TLS and the WebSocket handshake follow in that order. One absolute deadline
 * covers the whole sequence and is lifted from the socket once the connection is ready. Failures
 * travel as text in a Result, with timeouts told apart from other errors. The route is chosen
 * separately, before connecting, and a proxied attempt never falls back to a direct one.
 */
#include "relay/conn.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/field.hpp>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "proxy/proxy.hpp"
#include "relay/url_policy.hpp"
#include "runtime/runtime.hpp"
#include "url/url.hpp"

namespace sorv::relay {
namespace {

using tcp = asio::ip::tcp;
using boost::system::error_code;

// Beast reports an expired stream as its own timeout error, while operations cut off by a cancel
// or a closed socket end with operation_aborted; both count as timeouts. The clock check also
// covers unrelated errors that arrive late, so a refusal seen after the deadline is reported as a
// timeout. Call it only once an operation has failed, because past the deadline it returns true
// even for a clear error code.
bool timed_out(const error_code& ec, Clock::time_point deadline) {
  return ec == beast::error::timeout || ec == asio::error::operation_aborted ||
         ec == asio::error::timed_out || Clock::now() >= deadline;
}

// Where the WebSocket handshake is addressed: the Host header value and the
// request target, both from the URL alone.
struct Target {
  url::Host host;
  std::string host_name;    // bare host (IPv6 without brackets)
  std::string host_header;  // host[:port] as in the URL
  std::string path;         // path and query
  std::uint16_t port = 0;
  bool tls = false;
};

// Does no network work, so a bad URL fails before any lookup or socket. The port may come from the
// scheme's default, but a URL that yields neither an explicit nor a default port is refused.
Result<Target> read_target(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return fail("bad target: " + parsed.error());
  Target t;
  if (!parsed->host() || parsed->host()->kind == url::HostKind::Empty) {
    return fail("target missing host");
  }
  t.host = *parsed->host();
  auto port = parsed->port_or_default();
  if (!port) return fail("target missing port");
  t.port = *port;
  // Only wss turns TLS on; any other scheme that gets this far is connected in plain text.
  t.tls = parsed->scheme() == "wss";
  t.host_name = t.host.serialize_bare();
  t.host_header = parsed->host_with_port();
  // The request target must not be empty in an HTTP request line, hence the slash below. A path of
  // /sub with a search of ?x=1 gives /sub?x=1; a fragment is not included.
  t.path = parsed->pathname() + parsed->search();
  if (t.path.empty()) t.path = "/";
  return t;
}

// TLS client context: the system's trust store, peer verification.
Result<std::shared_ptr<asio::ssl::context>> make_tls_context() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  error_code ec;
  ctx->set_default_verify_paths(ec);
  if (ec) return fail(ec.message());
  ctx->set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec) return fail(ec.message());
  return ctx;
}

// Direct connections share one client context (loading the system's trust
// store once, not per relay); proxied connections get a new one each.
Result<std::shared_ptr<asio::ssl::context>> direct_tls_context() {
  // Initialization of a function-local static runs once even when several threads arrive together.
  // The first outcome is kept for the life of the process, an error included. Callers get a copy
  // of the Result, so moving the pointer out of it leaves the shared one intact.
  static const Result<std::shared_ptr<asio::ssl::context>> shared = make_tls_context();
  return shared;
}

// Host-name (or IP address) verification and SNI for the relay's host.
Result<void> prepare_tls(SSL* ssl, const Target& target) {
  if (target.host.kind == url::HostKind::Domain || target.host.kind == url::HostKind::Opaque) {
    if (SSL_set_tlsext_host_name(ssl, target.host_name.c_str()) != 1) {
      return fail("cannot set server name");
    }
    if (SSL_set1_host(ssl, target.host_name.c_str()) != 1) return fail("cannot set host name");
  } else {
    // IP literals are matched against the certificate's IP address entries, and no SNI is sent
    // because that extension carries only DNS names. The bare form matters here: an IPv6 address
    // in brackets would not parse.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target.host_name.c_str()) != 1) {
      return fail("cannot set IP address");
    }
  }
  return ok();
}

std::string socks_reply_text(std::uint8_t code) {
  switch (code) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "unknown reply code " + std::to_string(code);
  }
}

// RFC 1928 CONNECT over an open TCP stream, offering only "no
// authentication". The target goes by host name (the proxy resolves it)
// unless it is an IP literal. An empty error text means a timeout.
asio::awaitable<Result<void>> socks5_connect(beast::tcp_stream& stream, const Target& target,
                                             Clock::time_point deadline) {
  // Shared by every step below and read by io_error through its reference capture, so each
  // operation must be checked before the next one overwrites it.
  error_code ec;
  auto io_error = [&]() -> Result<void> {
    // The caller turns this empty text into a plain "timeout" without the "socks5: " prefix.
    if (timed_out(ec, deadline)) return fail("");
    return fail(ec.message());
  };
  // Version 5, one method offered, and that method is 0x00, no authentication.
  const std::array<std::uint8_t, 3> greeting{0x05, 0x01, 0x00};
  co_await asio::async_write(stream, asio::buffer(greeting), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return io_error();
  std::array<std::uint8_t, 2> choice{};
  co_await asio::async_read(stream, asio::buffer(choice), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return io_error();
  if (choice[0] != 0x05) co_return fail("proxy is not a SOCKS5 server");
  if (choice[1] == 0xFF) co_return fail("no acceptable authentication method (proxy requires authentication)");
  if (choice[1] != 0x00) co_return fail("proxy chose an authentication method that was not offered");

  // Version 5, command CONNECT and a reserved zero; the address type, address and port follow.
  std::vector<std::uint8_t> request{0x05, 0x01, 0x00};
  switch (target.host.kind) {
    case url::HostKind::IPv4:
      request.push_back(0x01);
      request.insert(request.end(), target.host.ipv4.begin(), target.host.ipv4.end());
      break;
    case url::HostKind::IPv6:
      request.push_back(0x04);
      request.insert(request.end(), target.host.ipv6.begin(), target.host.ipv6.end());
      break;
    default:
      // The length travels in a single byte, so 255 is the longest name that fits; a longer one
      // would be cut by the cast below and garble the request.
      if (target.host_name.empty() || target.host_name.size() > 255) {
        co_return fail("target host name too long");
      }
      request.push_back(0x03);
      request.push_back(static_cast<std::uint8_t>(target.host_name.size()));
      request.insert(request.end(), target.host_name.begin(), target.host_name.end());
      break;
  }
  // The port goes out high byte first: 443 is 0x01BB, so the bytes are 0x01 and then 0xBB.
  request.push_back(static_cast<std::uint8_t>(target.port >> 8));
  request.push_back(static_cast<std::uint8_t>(target.port & 0xFF));
  co_await asio::async_write(stream, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return io_error();

  // Four fixed bytes (version, reply code, reserved, address type) plus the first address byte.
  // For a domain name that fifth byte is the length, so one read is enough to work out how much is
  // left.
  std::array<std::uint8_t, 5> head{};
  co_await asio::async_read(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return io_error();
  if (head[0] != 0x05) co_return fail("invalid reply from proxy");
  if (head[1] != 0x00) co_return fail(socks_reply_text(head[1]));
  // An IPv4 reply leaves 4 - 1 + 2 = 5 bytes, IPv6 leaves 17, and a 9-character name leaves 9 + 2
  // = 11, since its length byte has already been read.
  std::size_t rest;  // bytes after the 5 read: rest of the bound address and the port
  switch (head[3]) {
    case 0x01: rest = 4 - 1 + 2; break;
    case 0x04: rest = 16 - 1 + 2; break;
    case 0x03: rest = std::size_t{head[4]} + 2; break;
    default: co_return fail("invalid address type in reply");
  }
  // The bound address is not used, but it has to be consumed exactly. Bytes left in the stream
  // would be taken for the start of the TLS or WebSocket handshake, and reading too many would
  // swallow part of it or wait for data that never comes.
  std::vector<std::uint8_t> tail(rest);
  co_await asio::async_read(stream, asio::buffer(tail), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return io_error();
  co_return ok();
}

// Name lookups. The system resolver cannot be interrupted, and Asio runs
// every asynchronous lookup of the process on one background thread, so a
// single slow name would hold up every other connection past its deadline.
// Each lookup runs on a thread of its own instead and is abandoned (left to
// finish unobserved) when the caller's deadline passes first.
constexpr int kMaxLookupThreads = 256;
// Counts lookups still running, including those whose caller has given up, so abandoned threads
// keep using up the limit until the resolver returns.
std::atomic<int> g_lookup_threads{0};

// Held jointly by the waiting coroutine and the lookup thread, so a result that arrives after the
// caller left still has somewhere to go. The thread touches these fields only through a handler
// posted to the strand, which is why they need no lock.
struct Lookup {
  explicit Lookup(const Strand& strand) : wake(strand) {}
  asio::steady_timer wake;  // cancelled by the lookup thread when it is done
  bool done = false;        // on the strand
  error_code ec;
  std::vector<tcp::endpoint> endpoints;
};

// Resolves host and port with the system resolver; must be awaited on
// `strand`. The error is asio::error::timed_out when the deadline passed
// first.
asio::awaitable<error_code> resolve_until(const Strand& strand, std::string host, std::uint16_t port,
                                          Clock::time_point deadline, std::vector<tcp::endpoint>& out) {
  if (Clock::now() >= deadline) co_return asio::error::timed_out;
  // Adding first and undoing on failure keeps the limit exact under concurrent callers: at 256
  // running, the next caller sees 256, takes its count back and fails with no_buffer_space. A
  // separate load and add could let two callers take the last place.
  if (g_lookup_threads.fetch_add(1) >= kMaxLookupThreads) {
    g_lookup_threads.fetch_sub(1);
    co_return asio::error::no_buffer_space;
  }
  auto lookup = std::make_shared<Lookup>(strand);
  lookup->wake.expires_at(deadline);
  try {
    std::thread([lookup, strand, host = std::move(host), port] {
      asio::io_context io;
      tcp::resolver resolver(io);
      error_code ec;
      auto results = resolver.resolve(host, std::to_string(port), ec);
      std::vector<tcp::endpoint> endpoints;
      for (const auto& r : results) endpoints.push_back(r.endpoint());
      g_lookup_threads.fetch_sub(1);
      // The coroutine holds the strand until it is suspended in the wait below, so this handler
      // cannot run before that wait exists. Run earlier, the cancel would find nothing to wake and
      // the caller would sleep until the deadline.
      asio::post(strand, [lookup, ec, endpoints = std::move(endpoints)]() mutable {
        lookup->ec = ec;
        lookup->endpoints = std::move(endpoints);
        lookup->done = true;
        lookup->wake.cancel();
      });
    }).detach();
  } catch (const std::system_error& e) {
    // Reached when the thread could not be started; its body never ran, so the count it would have
    // given back is returned here.
    g_lookup_threads.fetch_sub(1);
    co_return e.code();
  }
  error_code wait_ec;
  co_await lookup->wake.async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
  // The wait's own error code is not consulted: done tells the two cases apart. If the timer
  // expired but the result was stored before the coroutine resumed, the result is still used.
  if (!lookup->done) co_return asio::error::timed_out;
  if (!lookup->ec) out = std::move(lookup->endpoints);
  co_return lookup->ec;
}

// Works for both stream types. The error is returned rather than thrown, so each route can add its
// own wording.
template <class Ws>
asio::awaitable<error_code> ws_handshake(Ws& ws, const Target& target) {
  error_code ec;
  co_await ws.async_handshake(target.host_header, target.path,
                              asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

// The strings are taken by value because the coroutine outlives the call that created it. It must
// run on the strand passed in, since the sockets and the lookup both use that strand.
asio::awaitable<Result<ConnPtr>> direct_impl(std::string text, Clock::time_point deadline, Strand strand) {
  auto fail_with = [&](const error_code& ec) -> Result<ConnPtr> {
    if (timed_out(ec, deadline)) return fail("connect: timeout");
    return fail("connect: " + ec.message());
  };
  auto target = read_target(text);
  if (!target) co_return fail("connect: " + target.error());

  error_code ec;
  std::vector<tcp::endpoint> endpoints;
  // A literal address needs no lookup thread. The error make_address leaves in ec for an ordinary
  // name is expected, and the lookup's result overwrites it.
  if (auto ip = asio::ip::make_address(target->host_name, ec); !ec) {
    endpoints.emplace_back(ip, target->port);
  } else {
    ec = co_await resolve_until(strand, target->host_name, target->port, deadline, endpoints);
    if (ec) co_return fail_with(ec);
  }

  auto connect_tcp = [&](beast::tcp_stream& tcp) -> asio::awaitable<error_code> {
    error_code e;
    // Set once, this expiry also bounds the TLS and WebSocket handshakes that run over the same
    // TCP stream, and it is shared by all endpoints tried rather than restarted for each.
    tcp.expires_at(deadline);
    co_await tcp.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, e));
    co_return e;
  };

  if (target->tls) {
    auto ctx = direct_tls_context();
    if (!ctx) co_return fail("connect: " + ctx.error());
    auto ws = std::make_unique<TlsWs>(strand, **ctx);
    configure_websocket(*ws);
    if (auto prep = prepare_tls(ws->next_layer().native_handle(), *target); !prep) {
      co_return fail("connect: " + prep.error());
    }
    if (auto e = co_await connect_tcp(beast::get_lowest_layer(*ws)); e) co_return fail_with(e);
    co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client,
                                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail_with(ec);
    if (auto e = co_await ws_handshake(*ws, *target); e) co_return fail_with(e);
    // Lifts the connect deadline; otherwise reads on the finished connection would start failing
    // as soon as that moment passed.
    beast::get_lowest_layer(*ws).expires_never();
    // The context moves into the PooledWs together with the stream built from it, so it lives at
    // least as long as the stream.
    co_return std::make_unique<PooledWs>(Route::Direct, strand, std::move(*ctx), std::move(ws));
  }
  auto ws = std::make_unique<PlainWs>(strand);
  configure_websocket(*ws);
  if (auto e = co_await connect_tcp(beast::get_lowest_layer(*ws)); e) co_return fail_with(e);
  if (auto e = co_await ws_handshake(*ws, *target); e) co_return fail_with(e);
  beast::get_lowest_layer(*ws).expires_never();
  co_return std::make_unique<PooledWs>(Route::Direct, strand, std::move(ws));
}

// Only the proxy's name is ever resolved here; the relay's name goes out inside the SOCKS request.
// Passing the target to resolve_until would reveal it to the system resolver.
asio::awaitable<Result<ConnPtr>> proxied_impl(std::string text, std::string proxy_text,
                                              Clock::time_point deadline, Strand strand) {
  auto target = read_target(text);
  if (!target) co_return fail(target.error());
  auto proxy_url = url::Url::parse(proxy_text);
  if (!proxy_url) co_return fail("bad proxy: " + proxy_url.error());
  if (!proxy_url->host() || proxy_url->host()->kind == url::HostKind::Empty) {
    co_return fail("proxy missing host");
  }
  // Unlike the target, the proxy gets no default port: the URL has to supply one.
  if (!proxy_url->port()) co_return fail("proxy missing port");
  const std::string proxy_host = proxy_url->host()->serialize_bare();
  const std::uint16_t proxy_port = *proxy_url->port();

  error_code ec;
  auto socks_fail = [&](const error_code& e) -> Result<ConnPtr> {
    if (timed_out(e, deadline)) return fail("timeout");
    return fail("socks5: " + e.message());
  };

  // The proxy's own address: an IP literal is used as is, a name goes to the
  // system resolver (it names the proxy, never the relay).
  std::vector<tcp::endpoint> endpoints;
  if (auto ip = asio::ip::make_address(proxy_host, ec); !ec) {
    endpoints.emplace_back(ip, proxy_port);
  } else {
    ec = co_await resolve_until(strand, proxy_host, proxy_port, deadline, endpoints);
    if (ec) co_return socks_fail(ec);
  }

  // The SOCKS exchange needs the bare TCP stream, so it is created first and moved into the
  // WebSocket type once the tunnel is open.
  beast::tcp_stream tcp(strand);
  tcp.expires_at(deadline);
  co_await tcp.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return socks_fail(ec);
  // From a successful return on, bytes on this stream go to and from the relay.
  if (auto s = co_await socks5_connect(tcp, *target, deadline); !s) {
    if (s.error().empty()) co_return fail("timeout");
    co_return fail("socks5: " + s.error());
  }

  auto step_fail = [&](std::string_view step, const error_code& e) -> Result<ConnPtr> {
    if (timed_out(e, deadline)) return fail("timeout");
    return fail(std::string(step) + e.message());
  };

  if (target->tls) {
    // Made anew for this connection, so no TLS context state is shared between proxied connections
    // or with direct ones.
    auto ctx = make_tls_context();
    if (!ctx) co_return fail("tls init: " + ctx.error());
    auto ws = std::make_unique<TlsWs>(std::move(tcp), **ctx);
    configure_websocket(*ws);
    if (auto prep = prepare_tls(ws->next_layer().native_handle(), *target); !prep) {
      co_return fail("tls init: " + prep.error());
    }
    co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client,
                                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return step_fail("tls handshake: ", ec);
    if (auto e = co_await ws_handshake(*ws, *target); e) co_return step_fail("ws handshake: ", e);
    beast::get_lowest_layer(*ws).expires_never();
    co_return std::make_unique<PooledWs>(Route::Proxied, strand, std::move(*ctx), std::move(ws));
  }
  auto ws = std::make_unique<PlainWs>(std::move(tcp));
  configure_websocket(*ws);
  if (auto e = co_await ws_handshake(*ws, *target); e) co_return step_fail("ws handshake: ", e);
  beast::get_lowest_layer(*ws).expires_never();
  co_return std::make_unique<PooledWs>(Route::Proxied, strand, std::move(ws));
}

}  // namespace

// Must be applied before the handshake, because the decorator edits the upgrade request. With
// Beast's own timeouts and keep-alive pings switched off, time limits come from the TCP stream's
// expiry or from a watchdog. With automatic fragmentation off, a message written in one call is
// sent as one frame.
template <class Ws>
void configure_websocket(Ws& ws) {
  // The query's read loop enforces kMaxMessageBytes itself: the client's own
  // limit would answer an over-limit message with a closing handshake that
  // waits for the relay.
  ws.read_message_max(0);
  ws.write_buffer_bytes(kWriteBufferBytes);
  ws.auto_fragment(false);
  websocket::stream_base::timeout opt{websocket::stream_base::none(),
                                      websocket::stream_base::none(), false};
  ws.set_option(opt);
  // The handshake carries only what RFC 6455 requires: no User-Agent.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
}
// The template bodies live in this source file, so other sources can link only against the stream
// types instantiated here. A new stream type needs its own line.
template void configure_websocket<TlsWs>(TlsWs&);
template void configure_websocket<PlainWs>(PlainWs&);

// Writes beneath the WebSocket layer, straight to the TLS or TCP stream, so the WebSocket object
// does not know a Close was sent and must not be used for further messages. The first byte, 0x88,
// is FIN plus opcode 8; the second, 0x80, is the mask bit with length 0; the last four hold the
// masking key.
template <class Ws>
asio::awaitable<void> send_close_frame(Ws& ws) {
  // FIN and the Close opcode, masked like every client frame, no payload.
  std::array<std::uint8_t, 6> frame{0x88, 0x80, 0, 0, 0, 0};
  (void)RAND_bytes(frame.data() + 2, 4);
  error_code ec;
  co_await asio::async_write(ws.next_layer(), asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
}
template asio::awaitable<void> send_close_frame<TlsWs>(TlsWs&);
template asio::awaitable<void> send_close_frame<PlainWs>(PlainWs&);

PooledWs::PooledWs(Route route, Strand strand, std::shared_ptr<asio::ssl::context> tls,
                   std::unique_ptr<TlsWs> ws)
    : route_(route), strand_(std::move(strand)), tls_(std::move(tls)), ws_(std::move(ws)) {}

PooledWs::PooledWs(Route route, Strand strand, std::unique_ptr<PlainWs> ws)
    : route_(route), strand_(std::move(strand)), ws_(std::move(ws)) {}

PooledWs::~PooledWs() {
  // The websocket must go before the TLS context it was built from.
  ws_ = std::unique_ptr<PlainWs>{};
}

// Closes the TCP socket beneath any TLS layer, without a TLS shutdown message. Call it on the
// strand, as it touches the same stream as the pending operations.
void PooledWs::shutdown_socket() {
  visit([](auto& ws) { beast::get_lowest_layer(ws).close(); });
}

asio::awaitable<void> PooledWs::close(std::chrono::milliseconds bound) {
  // The closure has to stay alive while its coroutine runs, because the captures are reached
  // through it. As a local of close() it does, since close() waits for the coroutine to finish;
  // the PooledWs itself must also live that long.
  auto impl = [this, bound]() -> asio::awaitable<void> {
    Watchdog dog(strand_);
    // A relay that stops reading could stall the write indefinitely. Closing the socket makes the
    // write end with an error, and the coroutine goes on to the lines below.
    dog.arm(Clock::now() + bound, [this] { shutdown_socket(); });
    co_await visit([](auto& ws) { return send_close_frame(ws); });
    dog.disarm();
    shutdown_socket();
  };
  co_await asio::co_spawn(strand_, impl(), asio::use_awaitable);
}

namespace {
// co_spawn wants a default-constructible result: carry the Result in an optional.
asio::awaitable<std::optional<Result<ConnPtr>>> boxed(asio::awaitable<Result<ConnPtr>> inner) {
  co_return co_await std::move(inner);
}
}  // namespace

// Each connection gets a new strand, and the whole attempt is spawned on it, so the caller may be
// on any executor. The optional always holds a value after a normal return, which makes the
// dereference valid.
asio::awaitable<Result<ConnPtr>> connect_direct(std::string url, Clock::time_point deadline) {
  Strand strand = asio::make_strand(runtime::executor());
  auto r = co_await asio::co_spawn(strand, boxed(direct_impl(std::move(url), deadline, strand)),
                                   asio::use_awaitable);
  co_return std::move(*r);
}

asio::awaitable<Result<ConnPtr>> connect_via_proxy(std::string url, std::string proxy_url,
                                                   Clock::time_point deadline) {
  Strand strand = asio::make_strand(runtime::executor());
  auto r = co_await asio::co_spawn(
      strand, boxed(proxied_impl(std::move(url), std::move(proxy_url), deadline, strand)),
      asio::use_awaitable);
  co_return std::move(*r);
}

// The order of the checks matters. A configured proxy wins for every URL, .onion included. Without
// one, a required proxy or settings that failed to load refuse the attempt instead of going
// direct, and .onion names are refused before they could reach the system resolver. Only then is
// the direct route returned.
Result<RouteChoice> choose_route(std::string_view url) {
  if (auto configured = proxy::current_proxy()) {
    return RouteChoice{Route::Proxied, std::move(configured)};
  }
  if (proxy::proxy_required() || proxy::proxy_load_failed()) {
    return fail("proxy required but not available — refusing direct connection");
  }
  if (is_onion_url(url)) {
    return fail(".onion relay requires a SOCKS proxy — refusing direct resolution");
  }
  return RouteChoice{Route::Direct, std::nullopt};
}

// Follows the given choice without reading the proxy settings again, so a change made in between
// does not affect this attempt. Direct errors already carry their "connect: " prefix; proxied ones
// get theirs here.
asio::awaitable<Result<ConnPtr>> connect_on_route(std::string url, RouteChoice route,
                                                  Clock::time_point deadline) {
  if (route.route == Route::Direct) co_return co_await connect_direct(std::move(url), deadline);
  auto r = co_await connect_via_proxy(std::move(url), route.proxy_url.value_or(""), deadline);
  if (!r) co_return fail("proxy connect: " + r.error());
  co_return r;
}

}  // namespace sorv::relay
