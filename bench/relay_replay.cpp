// A replaying relay for the benchmarks: serves pre-serialised events over
// wss as fast as the socket takes them, so that the reader, not the relay,
// is what a benchmark measures.
//
//   relay_replay <cert.pem> <key.pem> <events.json>...
//
// Listens on one loopback port per events file (a JSON array of events) and
// prints the ports, one per line, in order. Every REQ is answered with all
// of that file's events, whatever its filter, then EOSE: the frames are
// written as one buffer, built when the subscription id is known.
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

// One unmasked text frame from the server.
void append_frame(std::string& out, std::string_view payload) {
  out += static_cast<char>(0x81);
  const std::size_t n = payload.size();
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
  out += payload;
}

void serve(asio::ssl::context& tls, tcp::socket socket, const std::vector<std::string>& events) {
  try {
    websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls);
    ws.next_layer().handshake(asio::ssl::stream_base::server);
    ws.accept();
    for (;;) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      const std::string text = beast::buffers_to_string(buffer.data());
      const Json msg = Json::parse(text, nullptr, false);
      if (!msg.is_array() || msg.size() < 2 || msg[0] != "REQ" || !msg[1].is_string()) continue;
      const std::string sub = msg[1].dump();
      std::string frames;
      frames.reserve(events.size() * (events.empty() ? 0 : events[0].size() + 32) + 64);
      for (const auto& e : events) append_frame(frames, "[\"EVENT\"," + sub + "," + e + "]");
      append_frame(frames, "[\"EOSE\"," + sub + "]");
      asio::write(ws.next_layer(), asio::buffer(frames));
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
  std::vector<std::vector<std::string>> files;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i]);
    const Json events = Json::parse(in);
    auto& texts = files.emplace_back();
    for (const auto& e : events) texts.push_back(e.dump());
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
