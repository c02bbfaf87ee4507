// A replaying relay for the benchmarks: serves pre-serialised events over
// wss as fast as the socket takes them, so that the reader, not the relay,
// is what a benchmark measures.
//
//   relay_replay <cert.pem> <key.pem> <events.json>...
//
// Listens on one loopback port per events file (a JSON array of events) and
// prints the ports, one per line, in order. Every REQ is answered with all
// of that file's events, whatever its filter, then EOSE. Each connection
// has a thread of its own; the events are serialised once at start, and
// their frames, built when the subscription id is known, are written in
// batches of 1 MiB.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

namespace {

// One unmasked text frame from the server, its payload given in pieces.
template <class... Pieces>
void append_frame(std::string& out, const Pieces&... pieces) {
  const std::size_t n = (std::string_view(pieces).size() + ...);
  out += static_cast<char>(0x81);
  if (n < 126) {
    out += static_cast<char>(n);
  } else if (n < 65536) {
    out += static_cast<char>(126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    out += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
  }
  (out.append(pieces), ...);
}

// The frames go out in batches of this many bytes: the first events leave
// while the later frames are still being written into the next batch.
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

// Each event's text after the subscription id: ",<event>]".
using Tails = std::vector<std::string>;

void serve(asio::ssl::context& tls, tcp::socket socket, const Tails& tails) {
  try {
    websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
    ws.next_layer().handshake(asio::ssl::stream_base::server);
    ws.accept();
    std::string batch;
    batch.reserve(kBatchBytes + (1 << 16));
    for (;;) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      const std::string text = beast::buffers_to_string(buffer.data());
      const Json msg = Json::parse(text, nullptr, false);
      if (!msg.is_array() || msg.size() < 2 || msg[0] != "REQ" || !msg[1].is_string()) continue;
      const std::string sub = msg[1].dump();
      const std::string head = "[\"EVENT\"," + sub;
      for (const auto& tail : tails) {
        append_frame(batch, head, tail);
        if (batch.size() >= kBatchBytes) {
          asio::write(ws.next_layer(), asio::buffer(batch));
          batch.clear();
        }
      }
      append_frame(batch, "[\"EOSE\",", sub, "]");
      asio::write(ws.next_layer(), asio::buffer(batch));
      batch.clear();
    }
  } catch (const std::exception&) {
    // The reader went away (CLOSE, Close frame or a dropped socket).
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: relay_replay <cert.pem> <key.pem> <events.json>...\n");
    return 2;
  }
  asio::ssl::context tls(asio::ssl::context::tls_server);
  tls.use_certificate_chain_file(argv[1]);
  tls.use_private_key_file(argv[2], asio::ssl::context::pem);

  asio::io_context io;
  std::vector<std::thread> listeners;
  std::vector<Tails> files;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i]);
    const Json events = Json::parse(in);
    auto& tails = files.emplace_back();
    for (const auto& e : events) tails.push_back("," + e.dump() + "]");
  }
  for (auto& events : files) {
    auto acceptor = std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::cout << acceptor->local_endpoint().port() << '\n';
    listeners.emplace_back([acceptor, &tls, &events] {
      for (;;) {
        tcp::socket s = acceptor->accept();
        s.set_option(tcp::no_delay(true));
        std::thread(serve, std::ref(tls), std::move(s), std::cref(events)).detach();
      }
    });
  }
  std::cout.flush();
  for (auto& t : listeners) t.join();
}
