/*
 * Fans one filter out to several relays and merges what they return into one stream of batches.
 * Each relay gets its own detached task on the runtime pool, which runs a first query and, where
 * the relay serves fewer events per request than the filter asks for, further pages back in time.
 * The tasks put events and end markers into one shared channel, bounded in messages and in bytes;
 * a single loop reads it, drops repeated ids and emits. The last task to finish sends the message
 * that ends that loop.
 */
#include "relay/subscribe.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "relay/query.hpp"
#include "runtime/runtime.hpp"

namespace sorv::relay {
namespace {

using boost::system::error_code;
using Json = nlohmann::json;

// What the relay tasks put into the subscription's channel. A typed message,
// so that no member of an event a relay sent can pass for a relay's end.
struct SubMessage {
  enum class Kind { Event, RelayDone, AllDone };
  Kind kind = Kind::Event;
  Json event;
  std::size_t bytes = 0;  // of an event, held in the channel's byte budget
  bool failed = false;
  std::string url;
};

using Channel = asio::experimental::concurrent_channel<void(error_code, SubMessage)>;

// Held by shared_ptr in the subscribing coroutine and in each detached relay task, so it lives
// until the last of them ends. `remaining` counts the tasks still running, and `panics` has one
// slot per task, found by TaskInput::index.
struct Shared : EventSink {
  Shared(std::size_t capacity, std::size_t tasks)
      : channel(runtime::executor(), capacity), bytes(kMaxChannelBytes), remaining(tasks), panics(tasks) {}

  asio::awaitable<bool> deliver(Accepted accepted) override {
    // The bytes waiting in the channel are bounded as well as their number:
    // past the bound the relay's query ends as at the event cap.
    if (!bytes.try_take(accepted.bytes)) co_return false;
    // Named first: GCC 12 mishandles aggregate temporaries in co_await expressions.
    SubMessage message;
    message.event = std::move(accepted.event);
    // The size travels with the event so that the receiving loop gives back exactly what was taken
    // here.
    message.bytes = accepted.bytes;
    co_await send(std::move(message));
    co_return true;
  }
  asio::awaitable<void> send(SubMessage message) {
    // Room in the channel: no suspension. Full: wait for room (back-pressure).
    if (channel.try_send(error_code{}, std::move(message))) co_return;
    if (!channel.is_open()) co_return;  // a receiver that is gone is ignored
    error_code ec;
    co_await channel.async_send(error_code{}, std::move(message),
                                asio::redirect_error(asio::use_awaitable, ec));
  }

  Channel channel;
  ByteBudget bytes;
  std::atomic<std::size_t> remaining;
  std::mutex panic_mutex;
  std::vector<std::optional<std::string>> panics;
};

// `limit` is what the filter asks for in total, `cap` what this relay serves per REQ. `budget_ms`
// only feeds the log text; `deadline` is what bounds the queries.
struct TaskInput {
  std::string url;
  Json filter;
  Clock::time_point deadline;
  std::uint64_t budget_ms = 0;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> cap;
  std::size_t index = 0;
};

// Runs the first query, then any pages, and reports the relay's end. Every query shares the one
// deadline, so paging never extends the subscription. Events leave through the sink, and the
// results carry only the counts and times that paging needs.
asio::awaitable<void> relay_task_body(Shared& sh, TaskInput in) {
  QueryInput first_query;
  first_query.url = in.url;
  first_query.filter = in.filter;
  first_query.deadline = in.deadline;
  first_query.max_events = in.limit.value_or(kDefaultMaxEvents);
  first_query.sink = &sh;
  first_query.keep_events = false;
  RelayQueryResult first = co_await do_query(std::move(first_query));

  // Fixed by the first query alone: an error on a later page ends the paging but does not turn the
  // relay into a failed one.
  const bool failed = first.error.has_value() || !first.complete;
  if (first.error) {
    std::cerr << ("[relay " + in.url + "] error: " + *first.error + " (budget " +
                  std::to_string(in.budget_ms) + "ms)\n");
  }

  // Paging backwards in time when the relay serves fewer events per REQ
  // than the filter asks for.
  if (!failed && in.limit && in.cap && *in.cap < *in.limit) {
    const std::uint64_t limit = *in.limit;
    const std::uint64_t cap = *in.cap;
    std::uint64_t total = first.count;
    std::uint64_t last_count = first.count;
    std::optional<std::uint64_t> until = first.oldest_created_at;
    for (int page = 0; page < kMaxPages; ++page) {
      // A page shorter than the cap means the relay has nothing older to give. With limit 1000 and
      // cap 500, a first page of 500 goes on, while one of 320 stops here.
      if (last_count < cap || total >= limit) break;
      if (!until) break;
      QueryInput q;
      q.url = in.url;
      q.filter = in.filter;
      q.filter["until"] = *until;  // the same second again: duplicates are dropped later
      // With limit 600, cap 500 and 500 events so far, this asks for min(100 + 20, 500) = 120
      // events, while max_events below still stops the query at 100.
      q.filter["limit"] = std::min(limit - total + 20, cap);
      q.deadline = in.deadline;
      q.max_events = limit - total;
      q.sink = &sh;
      q.keep_events = false;
      RelayQueryResult r = co_await do_query(std::move(q));
      if (r.error || r.count == 0) break;
      total += r.count;
      last_count = r.count;
      until = r.oldest_created_at;
    }
  }
  SubMessage marker;
  marker.kind = SubMessage::Kind::RelayDone;
  marker.failed = failed;
  marker.url = in.url;
  co_await sh.send(std::move(marker));
}

// Wraps the body so that an exception is recorded in this task's slot and the countdown below
// still happens; without it the receiving loop would wait forever for AllDone.
asio::awaitable<void> relay_task(std::shared_ptr<Shared> sh, TaskInput in) {
  // Copied out first, because `in` is moved into the body before the handlers need the index.
  const std::size_t index = in.index;
  try {
    co_await relay_task_body(*sh, std::move(in));
  } catch (const std::exception& e) {
    std::lock_guard lock(sh->panic_mutex);
    sh->panics[index] = e.what();
  } catch (...) {
    std::lock_guard lock(sh->panic_mutex);
    sh->panics[index] = "unknown failure";
  }
  // fetch_sub returns the value before the subtraction, so exactly one task sees 1. Each task has
  // finished its own sends by then, which makes AllDone the last message in the channel.
  if (sh->remaining.fetch_sub(1) == 1) {
    SubMessage end;
    end.kind = SubMessage::Kind::AllDone;
    co_await sh->send(std::move(end));
  }
}

std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// Twice the limit, held between 64 and 2048: limit 10 gives 64, 500 gives 1000, 5000 gives 2048.
// The limit is cut to 5000 before doubling, so a huge value cannot overflow.
std::size_t channel_capacity(std::optional<std::uint64_t> limit) {
  if (!limit || *limit == 0) return 2000;
  const std::uint64_t twice = 2 * std::min<std::uint64_t>(*limit, 5000);
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(twice, 64), 2048));
}

std::optional<std::uint64_t> filter_limit(const Json& filter) {
  if (!filter.is_object()) return std::nullopt;
  auto it = filter.find("limit");
  if (it == filter.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // The JSON library may store a non-negative integer as signed, for instance when it was built
  // from a C++ int. Negative, fractional and non-numeric limits count as absent.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

asio::awaitable<void> subscribe(SubscribeArgs args, BatchEmitter emit) {
  if (args.urls.size() > kMaxSubscribeRelays) args.urls.resize(kMaxSubscribeRelays);
  const std::size_t total = args.urls.size();
  std::cerr << ("[relay_subscribe] sub=" + args.sub_id + " relays=" + std::to_string(total) +
                " filter=" + compact_json_prefix(args.filter, 2000) + "\n");

  const std::uint64_t budget = budget_ms(args.timeout_ms, kSubscribeBudgetMs);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budget);
  const auto limit = filter_limit(args.filter);

  std::vector<Json> batch;
  std::unordered_set<std::string> seen;
  std::uint64_t relays_eosed = 0;
  Json failed_urls = Json::array();
  // Moves the collected events out and leaves `batch` empty for the next round, so each event is
  // emitted once. The counters are running totals, not per batch.
  auto make_batch = [&](bool done) {
    Json out = Json::object();
    out["done"] = done;
    out["events"] = Json(std::move(batch));
    out["relaysEosed"] = relays_eosed;
    out["relaysTotal"] = total;
    if (done) out["failedUrls"] = failed_urls;
    batch = {};
    return out;
  };

  // With no relays there is no task to send AllDone, so the loop below would never end.
  if (total == 0) {
    emit(make_batch(true));
    co_return;
  }

  auto sh = std::make_shared<Shared>(channel_capacity(limit), total);
  for (std::size_t i = 0; i < total; ++i) {
    TaskInput in;
    in.url = args.urls[i];
    in.filter = args.filter;
    in.deadline = deadline;
    in.budget_ms = budget;
    in.limit = limit;
    if (args.relay_caps) {
      // Caps are looked up without trailing slashes, so the keys of relay_caps must be written
      // that way too.
      auto it = args.relay_caps->find(strip_trailing_slashes(args.urls[i]));
      if (it != args.relay_caps->end()) in.cap = it->second;
    }
    in.index = i;
    asio::co_spawn(runtime::executor(), relay_task(sh, std::move(in)), asio::detached);
  }

  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    std::optional<SubMessage> msg;
    // Takes a message that is already waiting without suspending; the timer below is set up only
    // when the channel has run dry.
    sh->channel.try_receive([&](error_code ec, SubMessage m) {
      if (!ec) msg = std::move(m);
    });
    if (!msg) {
      // Nothing is held back, so there is nothing to flush and the wait needs no timer.
      if (batch.empty()) {
        error_code ec;
        SubMessage m = co_await sh->channel.async_receive(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        msg = std::move(m);
      } else {
        asio::steady_timer quiet(ex, kBatchQuiet);
        // Waits for the next message or for the quiet period, whichever comes first, and cancels
        // the other. The receive's own error decides below, not the completion order, so a message
        // that arrives together with the timer is still handled.
        auto [order, recv_ec, m, timer_ec] =
            co_await asio::experimental::make_parallel_group(
                sh->channel.async_receive(asio::deferred), quiet.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)order;
        (void)timer_ec;
        if (recv_ec) {
          emit(make_batch(false));
          continue;
        }
        msg = std::move(m);
      }
    }
    if (msg->kind == SubMessage::Kind::AllDone) break;
    // Returned as soon as the message leaves the channel, before the checks below, so that events
    // dropped as duplicates free their bytes too. End markers carry 0.
    sh->bytes.give_back(msg->bytes);
    if (msg->kind == SubMessage::Kind::RelayDone) {
      if (msg->failed) {
        failed_urls.push_back(msg->url);
      } else {
        ++relays_eosed;
      }
      // Emitted even when no events are waiting, so the caller sees relaysEosed move as relays
      // finish.
      emit(make_batch(false));
      continue;
    }
    const Json& event = msg->event;
    auto id = event.is_object() ? event.find("id") : event.end();
    if (!event.is_object() || id == event.end() || !id->is_string()) continue;
    // Drops copies from other relays, and those from a page that starts at the second where the
    // previous one ended.
    if (!seen.insert(id->get<std::string>()).second) continue;
    batch.push_back(std::move(msg->event));
    if (batch.size() >= kBatchSize) emit(make_batch(false));
  }

  // Read without the mutex: after AllDone no task writes to its slot any more.
  for (std::size_t i = 0; i < total; ++i) {
    if (sh->panics[i]) std::cerr << ("[relay_subscribe] relay task panicked: " + *sh->panics[i] + "\n");
  }
  emit(make_batch(true));
}

}  // namespace sorv::relay
