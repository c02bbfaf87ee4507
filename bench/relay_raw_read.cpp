// The relays' own delivery, read natively: one thread per relay opens a
// wss connection, sends the REQ and counts text frames until its EOSE,
// without parsing or checking anything. What remains is the relays' sending
// and the TLS and WebSocket reading every client of them pays, so its time
// is the lower bound of any read of these relays from this machine, and its
// CPU time per frame is the cost of that first stage.
//
//   relay_raw_read <ca.pem> <filter json> <wss url>...
//
// Prints one JSON line: {"doneMs":…,"frames":…,"cpuMs":…}.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// wss://host:port[/path] -> host, port, path.
struct Target {
  std::string host, port, path = "/";
};
Target parse(const std::string& url) {
  Target t;
  std::string rest = url.substr(url.find("://") + 3);
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    t.path = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  const auto colon = rest.rfind(':');
  t.host = rest.substr(0, colon);
  t.port = colon == std::string::npos ? "443" : rest.substr(colon + 1);
  return t;
}

std::size_t read_relay(asio::ssl::context& tls, const std::string& url, const std::string& req) {
  const Target t = parse(url);
  asio::io_context io;
  tcp::resolver resolver(io);
  websocket::stream<beast::ssl_stream<tcp::socket>> ws(io, tls);
  asio::connect(beast::get_lowest_layer(ws), resolver.resolve(t.host, t.port));
  SSL_set_tlsext_host_name(ws.next_layer().native_handle(), t.host.c_str());
  ws.next_layer().set_verify_mode(asio::ssl::verify_peer);
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  ws.read_message_max(0);
  ws.handshake(t.host + ":" + t.port, t.path);
  ws.write(asio::buffer(req));
  std::size_t frames = 0;
  beast::flat_buffer buffer;
  for (;;) {
    ws.read(buffer);
    ++frames;
    const auto data = buffer.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    const bool eose = text.size() < 40 && text.starts_with("[\"EOSE\"");
    buffer.consume(buffer.size());
    if (eose) break;
  }
  beast::get_lowest_layer(ws).close();
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: relay_raw_read <ca.pem> <filter json> <wss url>...\n");
    return 2;
  }
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(argv[1]);
  const std::string req = std::string("[\"REQ\",\"raw\",") + argv[2] + "]";
  const double cpu0 = cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> frames{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int i = 3; i < argc; ++i) {
    threads.emplace_back([&, url = std::string(argv[i])] {
      try {
        frames += read_relay(tls, url, req);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", url.c_str(), e.what());
        failed = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double done = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (failed) return 1;
  std::printf("{\"doneMs\":%.3f,\"frames\":%zu,\"cpuMs\":%.3f}\n", done, frames.load(), cpu_ms() - cpu0);
  return 0;
}
