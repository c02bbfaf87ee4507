// Relay WebSocket connections: the connected-stream type the query reads and
// the pool keeps, and the two ways of opening one (straight out with TLS, or
// through a SOCKS5 proxy that resolves the relay's name, with TLS on top for
// wss).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "core/result.hpp"
#include "relay/async.hpp"

namespace sorv::relay {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kWriteBufferBytes = 128 * 1024;
// A Close frame without status code or reason.
inline const websocket::close_reason kNoCloseReason{};

enum class Route { Direct, Proxied };

using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using PlainWs = websocket::stream<beast::tcp_stream>;

// One open relay WebSocket of one route. Every operation on it runs on its
// own strand.
class PooledWs {
 public:
  PooledWs(Route route, Strand strand, std::shared_ptr<asio::ssl::context> tls,
           std::unique_ptr<TlsWs> ws);
  PooledWs(Route route, Strand strand, std::unique_ptr<PlainWs> ws);
  PooledWs(const PooledWs&) = delete;
  PooledWs& operator=(const PooledWs&) = delete;
  ~PooledWs();

  Route route() const { return route_; }
  const Strand& strand() const { return strand_; }
  bool is_tls() const { return std::holds_alternative<std::unique_ptr<TlsWs>>(ws_); }

  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&](auto& p) -> decltype(auto) { return f(*p); }, ws_);
  }

  // Shuts the socket at once (pending operations complete with an error).
  void shutdown_socket();

  // Starts the closing handshake: a Close frame without status code, sent
  // and flushed within `bound`; the relay's answer is not waited for. The
  // socket is shut when it ends either way. Runs on the strand.
  asio::awaitable<void> close(std::chrono::milliseconds bound);

 private:
  Route route_;
  Strand strand_;
  std::shared_ptr<asio::ssl::context> tls_;
  std::variant<std::unique_ptr<TlsWs>, std::unique_ptr<PlainWs>> ws_;
};

using ConnPtr = std::unique_ptr<PooledWs>;

// Direct: system resolver, TCP, TLS for wss (system trust store, host-name
// check, SNI), WebSocket handshake; bounded by the deadline. Errors:
// "connect: timeout" or "connect: " + the underlying error.
asio::awaitable<Result<ConnPtr>> connect_direct(std::string url, Clock::time_point deadline);

// Through the SOCKS5 proxy named by proxy_url; the relay is named to the
// proxy by host name. Errors are the bare step texts ("socks5: ...",
// "tls handshake: ...", "proxy missing port", "timeout" ...); the caller adds
// "proxy connect: ".
asio::awaitable<Result<ConnPtr>> connect_via_proxy(std::string url, std::string proxy_url,
                                                   Clock::time_point deadline);

// Which route the next attempt for `url` takes, from the proxy settings read
// now: the proxy URL when proxied, none when direct; or the refusal text.
struct RouteChoice {
  Route route = Route::Direct;
  std::optional<std::string> proxy_url;
};
Result<RouteChoice> choose_route(std::string_view url);

// Opens a new connection on a chosen route (no pool), with the route's
// error prefix.
asio::awaitable<Result<ConnPtr>> connect_on_route(std::string url, RouteChoice route,
                                                  Clock::time_point deadline);

// Common WebSocket settings of both routes.
template <class Ws>
void configure_websocket(Ws& ws);

// Sends a Close frame without status code and does not wait for the relay's
// answer; errors are ignored.
template <class Ws>
asio::awaitable<void> send_close_frame(Ws& ws);

}  // namespace sorv::relay
