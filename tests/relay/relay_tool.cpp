// Test driver: runs the relay library's operations as the named commands do,
// one JSON request per stdin line, one or more JSON lines per answer on
// stdout. Requests:
//   {"op":"query","url":…,"filter":…,"timeoutMs":…}          -> {"result":RelayQueryResult}
//     ("requireBeforeRetry":true turns the kill-switch on just before a retry)
//   {"op":"subscribe","subId":…,"urls":[…],"filter":…,"timeoutMs":…,"relayCaps":{…}}
//                                                             -> {"batch":…}… then {"subscribed":null}
//   {"op":"parallel","ops":[…]}    runs queries (and subscriptions, given a
//                                  "subId"; "delayMs" delays one) at once -> {"results":[…]}
//   {"op":"set_proxy","url":…} / {"op":"set_required","required":…}   -> {"ok":null} or {"error":…}
//   {"op":"state"}                                            -> the proxy readers
//   {"op":"idle","url":…}                                     -> {"idle":n}
//   {"op":"sleep","ms":…}                                     -> {"slept":ms}
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "proxy/proxy.hpp"
#include "relay/pool.hpp"
#include "relay/query.hpp"
#include "relay/subscribe.hpp"
#include "runtime/runtime.hpp"

namespace {

using Json = nlohmann::json;
namespace asio = boost::asio;
namespace relay = sorv::relay;

// The batch callback of "subscribe" runs on the runtime's executor while main waits for it, so
// lines can come from more than one thread; the lock keeps each line whole.
std::mutex g_out;

// Flushes after each line because the process driving this tool may wait for the answer before it
// sends the next request; a buffered line would stall both.
void print_line(const std::string& line) {
  std::lock_guard lock(g_out);
  std::cout << line << '\n' << std::flush;
}

// An absent key and an explicit null both give nullopt, which leaves the default to the library. A
// string there throws, and main answers with an error line.
std::optional<std::uint64_t> opt_uint(const Json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end() || it->is_null()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Blocks the calling thread until the coroutine has finished; get() also rethrows what the
// coroutine threw. Call it from outside the executor, since a blocked executor thread may be the
// one the coroutine needs.
template <class T>
T run(asio::awaitable<T> task) {
  return asio::co_spawn(sorv::runtime::executor(), std::move(task), asio::use_future).get();
}

std::string query_text(const Json& req) {
  // "requireBeforeRetry": the kill-switch is turned on just before the retry
  // of a query whose pooled connection was dead.
  const bool require_before_retry = req.value("requireBeforeRetry", false);
  if (require_before_retry) {
    relay::testing::set_before_retry([] { (void)sorv::proxy::set_proxy_required(true); });
  }
  auto r = run(relay::relay_query(req.at("url").get<std::string>(), req.at("filter"),
                                  opt_uint(req, "timeoutMs")));
  // Cleared once the query has returned, so that a later query without the flag retries
  // undisturbed.
  if (require_before_retry) relay::testing::set_before_retry(nullptr);
  return r.to_text();
}

// Missing fields are not tested for here: at() throws, and main turns that into one error line and
// reads on.
void handle(const Json& req) {
  const std::string op = req.at("op").get<std::string>();
  if (op == "query") {
    // The result is already JSON text and is spliced in as it stands; a pass through Json would
    // sort its keys and lose the field order.
    print_line("{\"result\":" + query_text(req) + "}");
  } else if (op == "parallel") {
    std::vector<std::future<std::string>> futures;
    for (const auto& sub : req.at("ops")) {
      // The async policy gives each operation its own thread at once; the default policy may defer
      // the work until get() and run the operations one after another. Each thread owns its copy
      // of the request.
      futures.push_back(std::async(std::launch::async, [sub] {
        if (auto d = opt_uint(sub, "delayMs")) std::this_thread::sleep_for(std::chrono::milliseconds(*d));
        if (!sub.contains("subId")) return query_text(sub);
        // A subscription among the parallel operations: its last batch.
        relay::SubscribeArgs args;
        args.sub_id = sub.at("subId").get<std::string>();
        args.urls = sub.at("urls").get<std::vector<std::string>>();
        args.filter = sub.at("filter");
        args.timeout_ms = opt_uint(sub, "timeoutMs");
        // Stays null, and is dumped as null, when no batch arrives. The callback may write to this
        // local by reference because run() does not return before the subscription ends.
        Json last;
        run(relay::subscribe(std::move(args), [&last](Json batch) { last = std::move(batch); }));
        return last.dump();
      }));
    }
    std::string line = "{\"results\":[";
    // Answers are joined in request order, whichever operation ends first. If one of them threw,
    // get() rethrows here and the whole request is answered with an error.
    for (std::size_t i = 0; i < futures.size(); ++i) line += (i ? "," : "") + futures[i].get();
    print_line(line + "]}");
  } else if (op == "subscribe") {
    relay::SubscribeArgs args;
    args.sub_id = req.at("subId").get<std::string>();
    args.urls = req.at("urls").get<std::vector<std::string>>();
    args.filter = req.at("filter");
    args.timeout_ms = opt_uint(req, "timeoutMs");
    if (auto it = req.find("relayCaps"); it != req.end() && !it->is_null()) {
      args.relay_caps = it->get<std::map<std::string, std::uint64_t>>();
    }
    run(relay::subscribe(std::move(args), [](Json batch) {
      print_line("{\"batch\":" + batch.dump() + "}");
    }));
    print_line("{\"subscribed\":null}");
  } else if (op == "set_proxy" || op == "set_required") {
    // The "url" key must be present: null is passed on as nullopt, while a missing key throws.
    sorv::Result<void> r = op == "set_proxy"
                               ? sorv::proxy::set_proxy(req.at("url").is_null()
                                                            ? std::nullopt
                                                            : std::optional(req.at("url").get<std::string>()))
                               : sorv::proxy::set_proxy_required(req.at("required").get<bool>());
    print_line(r ? "{\"ok\":null}" : Json{{"error", r.error()}}.dump());
  } else if (op == "state") {
    auto proxy = sorv::proxy::current_proxy();
    Json out{{"proxy", proxy ? Json(*proxy) : Json(nullptr)},
             {"required", sorv::proxy::get_proxy_required()},
             {"loadFailed", sorv::proxy::proxy_load_failed()},
             {"webviewUnprotected", sorv::proxy::proxy_webview_unprotected()}};
    print_line(out.dump());
  } else if (op == "idle") {
    auto n = run(relay::pool_idle_count(req.at("url").get<std::string>()));
    print_line("{\"idle\":" + std::to_string(n) + "}");
  } else if (op == "sleep") {
    auto ms = req.at("ms").get<std::uint64_t>();
    // Holds up the main loop, so the next request is not read until the time is over; the
    // runtime's executor goes on meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    print_line("{\"slept\":" + std::to_string(ms) + "}");
  } else {
    print_line(Json{{"error", "unknown op " + op}}.dump());
  }
}

}  // namespace

// Requests are handled strictly one after another until stdin ends; only the members of a
// "parallel" request overlap.
int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // With exceptions turned off, bad text gives a discarded value instead of a throw. Valid JSON
    // that is not an object, such as [1], is refused in the same way.
    Json req = Json::parse(line, nullptr, false);
    if (req.is_discarded() || !req.is_object()) {
      print_line("{\"error\":\"bad request\"}");
      continue;
    }
    try {
      handle(req);
    } catch (const std::exception& e) {
      // The prefix tells exceptions caught here from errors the library returned as results.
      print_line(Json{{"error", std::string("tool: ") + e.what()}}.dump());
    }
  }
  return 0;
}
