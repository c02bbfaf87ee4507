#include "relay/query.hpp"

#include <poll.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "core/json_depth.hpp"
#include "nostr/encoding.hpp"
#include "nostr/filter.hpp"
#include "nostr/swar.hpp"
#include "relay/checks.hpp"
#include "relay/pool.hpp"
#include "relay/url_policy.hpp"

namespace sorv::relay {
namespace {

using boost::system::error_code;
using Json = nlohmann::json;

std::mutex g_hook_mutex;
std::function<void()> g_before_retry;

std::function<void()> before_retry_hook() {
  std::lock_guard lock(g_hook_mutex);
  return g_before_retry;
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A pooled connection whose relay hung up while it was idle: the kernel
// already knows the peer closed or reset it.
template <class Ws>
bool peer_hung_up(Ws& ws) {
  auto& sock = beast::get_lowest_layer(ws).socket();
  if (!sock.is_open()) return true;
  pollfd p{sock.native_handle(), POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

template <class Ws>
asio::awaitable<RunOutcome> exchange(Ws& ws, ConnPtr conn, const Json& filter_json,
                                     Clock::time_point deadline, std::uint64_t max_events,
                                     EventSink* sink, bool keep_events) {
  RunOutcome out;
  auto& result = out.result;

  // 1. The filter must read as a Nostr filter; otherwise nothing is sent and
  //    the connection goes back unused.
  auto filter = nostr::Filter::read(filter_json);
  if (!filter) {
    result.error = "unsupported filter: " + filter.error() + " — filter=" +
                   compact_json_prefix(filter_json, 2000);
    out.reusable = std::move(conn);
    co_return out;
  }

  const std::string sub_id = "q" + std::to_string(next_sub_number());
  const Strand strand = conn->strand();

  // 2. REQ, bounded by the deadline.
  {
    error_code ec;
    bool sent = false;
    if (Clock::now() < deadline && !peer_hung_up(ws)) {
      Watchdog dog(strand);
      dog.arm(deadline, [&conn] { conn->shutdown_socket(); });
      const std::string req = dump(Json::array({"REQ", sub_id, filter_json}));
      ws.text(true);
      co_await ws.async_write(asio::buffer(req), asio::redirect_error(asio::use_awaitable, ec));
      sent = !ec && !dog.fired();
    }
    if (!sent) {
      result.error = "send failed";
      co_return out;  // dropped without a closing handshake
    }
  }

  const std::string close_frame = dump(Json::array({"CLOSE", sub_id}));
  const Clock::time_point close_deadline = deadline + kCloseGrace;

  // 3. Read until EOSE, CLOSED, the cap, the end of the stream or the
  //    deadline. At the deadline a read is usually pending; it is not
  //    cancelled (that would break the stream): the CLOSE and the Close
  //    frame go out beside it, and the relay's answer (or the socket shut at
  //    the close deadline) ends the read.
  FrameHandler frames(*filter, sub_id, max_events, sink, keep_events);
  bool deadline_hit = false;
  bool reading = false;
  bool closer_started = false;
  bool closer_done = false;
  asio::steady_timer closer_signal(strand, Clock::time_point::max());

  auto closer = [&]() -> asio::awaitable<void> {
    Watchdog grace(strand);
    grace.arm(close_deadline, [&conn] { conn->shutdown_socket(); });
    error_code ec;
    ws.text(true);
    co_await ws.async_write(asio::buffer(close_frame), asio::redirect_error(asio::use_awaitable, ec));
    co_await ws.async_close(kNoCloseReason, asio::redirect_error(asio::use_awaitable, ec));
    if (reading) conn->shutdown_socket();
    closer_done = true;
    closer_signal.cancel();
  };

  Watchdog dog(strand);
  dog.arm(deadline, [&] {
    deadline_hit = true;
    if (reading) {
      closer_started = true;
      asio::co_spawn(strand, closer(), asio::detached);
    }
  });

  beast::flat_buffer buffer;
  std::vector<Accepted> deliver;
  bool channel_full = false;
  // Hands what the frames accepted to the subscription's channel; false once
  // the channel holds its bytes bound (the rest is dropped).
  auto hand_on = [&]() -> asio::awaitable<bool> {
    for (auto& a : deliver) {
      if (!co_await sink->deliver(std::move(a))) {
        channel_full = true;
        break;
      }
    }
    deliver.clear();
    co_return !channel_full;
  };
  bool over_limit = false;
  while (!deadline_hit) {
    error_code ec;
    reading = true;
    // A message is read piece by piece so that one over the size limit ends
    // the loop at once (the WebSocket client's own limit would first wait
    // for the relay to finish the closing handshake).
    co_await ws.async_read_some(buffer, kMaxMessageBytes + 1 - buffer.size(),
                                asio::redirect_error(asio::use_awaitable, ec));
    reading = false;
    if (deadline_hit || ec) break;
    if (buffer.size() > kMaxMessageBytes) {
      over_limit = true;
      break;
    }
    if (!ws.is_message_done()) continue;
    if (!ws.got_text()) {
      buffer.consume(buffer.size());
      continue;
    }
    const auto data = buffer.cdata();
    const auto step = frames.on_text(
        std::string_view(static_cast<const char*>(data.data()), data.size()), deliver);
    buffer.consume(buffer.size());
    // Most frames deliver nothing (copies, other verbs): no hand-on step.
    if (!deliver.empty() && !co_await hand_on()) break;
    if (step == FrameHandler::Step::Stop) break;
  }
  dog.disarm();
  if (!channel_full) {
    frames.finish(deliver);
    co_await hand_on();
  }
  const bool eose = frames.eose && !channel_full;
  result.complete = frames.eose || frames.cap || channel_full;
  result.events = std::move(frames.events);
  result.count = frames.count;
  result.oldest_created_at = frames.oldest_created_at;

  if (closer_started) {
    if (!closer_done) {
      error_code ec;
      co_await closer_signal.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return out;  // dropped
  }

  // 4. Close phase: at most the grace second from now, and never past the
  //    deadline plus that second.
  const Clock::time_point close_by = std::min(close_deadline, Clock::now() + kCloseGrace);
  Watchdog grace(strand);
  grace.arm(close_by, [&conn] { conn->shutdown_socket(); });
  bool close_sent = false;
  if (Clock::now() < close_by) {
    error_code ec;
    ws.text(true);
    co_await ws.async_write(asio::buffer(close_frame), asio::redirect_error(asio::use_awaitable, ec));
    close_sent = !ec && !grace.fired();
  }
  if (close_sent && eose) {
    grace.disarm();
    out.reusable = std::move(conn);
    co_return out;
  }
  if (Clock::now() < close_by && !grace.fired()) {
    if (over_limit) {
      // The relay is still sending that message: a Close frame, no waiting
      // for its answer behind the rest of it.
      co_await send_close_frame(ws);
    } else {
      error_code ec;
      co_await ws.async_close(kNoCloseReason, asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  grace.disarm();
  conn->shutdown_socket();
  co_return out;
}

}  // namespace

EventSink::SigState EventSink::claim(const nostr::Event& event) {
  Shard& sh = shard(event.id);
  std::lock_guard lock(sh.mutex);
  if (auto it = sh.claims.find(event.id); it != sh.claims.end()) {
    if (it->second.pubkey != event.pubkey || it->second.sig != event.sig) return SigState::Unknown;
    return it->second.state;
  }
  if (claims_.fetch_add(1) >= kMaxClaims) {
    claims_.fetch_sub(1);
    return SigState::Unknown;  // not recorded: settle() finds nothing to update
  }
  sh.claims.emplace(event.id, Claim{event.pubkey, event.sig, SigState::Pending});
  return SigState::Unknown;
}

void EventSink::settle(const nostr::Event& event, bool valid) {
  Shard& sh = shard(event.id);
  std::lock_guard lock(sh.mutex);
  auto it = sh.claims.find(event.id);
  if (it == sh.claims.end() || it->second.pubkey != event.pubkey || it->second.sig != event.sig) return;
  it->second.state = valid ? SigState::Valid : SigState::Invalid;
}

EventSink::SigState EventSink::state(const nostr::Event& event) {
  Shard& sh = shard(event.id);
  std::lock_guard lock(sh.mutex);
  auto it = sh.claims.find(event.id);
  if (it == sh.claims.end() || it->second.pubkey != event.pubkey || it->second.sig != event.sig) {
    return SigState::Unknown;
  }
  return it->second.state;
}

std::size_t EventSink::claims_held() { return claims_.load(); }

bool EventSink::first_delivery(const nostr::Event& event) {
  Shard& sh = shard(event.id);
  std::lock_guard lock(sh.mutex);
  return sh.delivered.try_emplace(event.id, event.created_at).second;
}

std::optional<std::uint64_t> EventSink::delivered_at(const nostr::Bytes32& id) {
  Shard& sh = shard(id);
  std::lock_guard lock(sh.mutex);
  auto it = sh.delivered.find(id);
  if (it == sh.delivered.end()) return std::nullopt;
  return it->second;
}

Json RelayQueryResult::to_json() const {
  Json out = Json::object();
  out["events"] = Json::array();
  for (const auto& e : events) out["events"].push_back(e);
  out["error"] = error ? Json(*error) : Json(nullptr);
  out["complete"] = complete;
  return out;
}

std::string RelayQueryResult::to_text() const {
  std::string text = "{\"events\":[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) text += ',';
    text += dump(events[i]);
  }
  text += "],\"error\":";
  text += error ? dump(Json(*error)) : "null";
  text += ",\"complete\":";
  text += complete ? "true" : "false";
  text += '}';
  return text;
}

bool FrameHandler::verify_owned(const nostr::Event& event) {
  const bool valid = nostr::signature_valid(event);
  sink_->settle(event, valid);
  return valid;
}

void FrameHandler::Value::keep() {
  if (!dom.is_null() || !kept.empty()) return;
  kept.assign(text);
  text = {};
}

Json FrameHandler::Value::take() {
  if (!dom.is_null()) return std::move(dom);
  const std::string_view t = kept.empty() ? text : std::string_view(kept);
  return Json::parse(t.begin(), t.end(), nullptr, /*allow_exceptions=*/false);
}

bool FrameHandler::accept(const nostr::Event& event, Value& value, std::vector<Accepted>& deliver) {
  if (bytes + value.bytes > max_bytes) return false;
  ++count;
  bytes += value.bytes;
  if (!oldest_created_at || event.created_at < *oldest_created_at) oldest_created_at = event.created_at;
  const bool first = sink_ && sink_->first_delivery(event);
  if (!keep_events_ && !first) return true;  // a copy nobody needs: no JSON value built
  Json json = value.take();
  if (json.is_discarded()) return true;
  if (keep_events_) events.push_back(first ? json : std::move(json));
  if (first) deliver.push_back(Accepted{std::move(json), value.bytes});
  return true;
}

void FrameHandler::settle_pending(std::vector<Accepted>& deliver) {
  for (auto& p : pending_) {
    auto st = sink_->state(p.event);
    bool valid;
    if (st == EventSink::SigState::Valid) {
      valid = true;
    } else if (st == EventSink::SigState::Invalid) {
      valid = false;
    } else {
      valid = nostr::signature_valid(p.event);  // still not settled: do it here
      sink_->settle(p.event, valid);
    }
    if (valid && !cap && !accept(p.event, p.value, deliver)) cap = true;  // the rest is dropped
  }
  pending_.clear();
  pending_bytes_ = 0;
}

namespace {

bool json_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The event object's text when the frame is exactly ["EVENT","<sub_id>",{…}]
// with the verb and id written without escapes; none for any other shape
// (the whole-frame parse then decides). The object's own syntax is left to
// the event reader, which accepts only valid JSON.
std::optional<std::string_view> event_object_text(std::string_view t, std::string_view sub_id) {
  std::size_t i = 0;
  auto skip_ws = [&] { while (i < t.size() && json_ws(t[i])) ++i; };
  auto literal = [&](std::string_view s) {
    if (t.substr(i, s.size()) != s) return false;
    i += s.size();
    return true;
  };
  skip_ws();
  if (!literal("[")) return std::nullopt;
  skip_ws();
  if (!literal("\"EVENT\"")) return std::nullopt;
  skip_ws();
  if (!literal(",")) return std::nullopt;
  skip_ws();
  if (!literal("\"") || !literal(sub_id) || !literal("\"")) return std::nullopt;
  skip_ws();
  if (!literal(",")) return std::nullopt;
  skip_ws();
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  const std::size_t start = i;
  int depth = 0;
  bool in_string = false;
  for (; i < t.size(); ++i) {
    if (in_string) {
      // A word at a time up to the next quote or backslash.
      while (t.size() - i >= 8) {
        const std::uint64_t w = nostr::detail::load8(t.data() + i);
        if (nostr::detail::has_byte(w, '"') | nostr::detail::has_byte(w, '\\')) break;
        i += 8;
      }
      if (i >= t.size()) break;
      if (t[i] == '\\') ++i;
      else if (t[i] == '"') in_string = false;
      continue;
    }
    const char ch = t[i];
    if (ch == '"') in_string = true;
    else if (ch == '{' || ch == '[') {
      // Too deep: left to the whole-frame reading, which ignores it.
      if (static_cast<std::size_t>(++depth) >= kMaxFrameDepth) return std::nullopt;
    } else if (ch == '}' || ch == ']') {
      if (--depth == 0) break;
    }
  }
  if (i >= t.size()) return std::nullopt;
  const std::size_t end = ++i;
  skip_ws();
  if (!literal("]")) return std::nullopt;
  skip_ws();
  if (i != t.size()) return std::nullopt;
  return t.substr(start, end - start);
}

// The id of an event value as Event::read would read it.
std::optional<nostr::Bytes32> value_id(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("id");
  nostr::Bytes32 id;
  if (it == value.end() || !it->is_string() || !nostr::from_hex(it->get_ref<const std::string&>(), id)) {
    return std::nullopt;
  }
  return id;
}

}  // namespace

FrameHandler::Step FrameHandler::on_text(std::string_view text, std::vector<Accepted>& deliver) {
  if (fast_path) {
    if (auto object = event_object_text(text, sub_id_)) {
      if (copies_known()) {
        // The id first: a copy of a delivered event ends here, before the
        // event is read or hashed. Without an id the event does not read.
        auto id = nostr::Event::parse_id(*object);
        if (!id) return Step::Continue;
        if (auto at = sink_->delivered_at(*id)) return on_copy(*at, text.size(), deliver);
      }
      auto event = nostr::Event::parse(*object);
      if (!event) return Step::Continue;
      return on_event(std::move(*event), Value{nullptr, *object, text.size(), {}}, deliver);
    }
  }
  Frame frame = classify_frame(text, sub_id_);
  switch (frame.kind) {
    case FrameKind::Eose:
      eose = true;
      return Step::Stop;
    case FrameKind::Closed:
      return Step::Stop;
    case FrameKind::Ignore:
      return Step::Continue;
    case FrameKind::Event:
      break;
  }
  if (copies_known()) {
    if (auto id = value_id(frame.event)) {
      if (auto at = sink_->delivered_at(*id)) return on_copy(*at, text.size(), deliver);
    }
  }
  auto event = nostr::Event::read(frame.event);
  if (!event) return Step::Continue;
  return on_event(std::move(*event), Value{std::move(frame.event), {}, text.size(), {}}, deliver);
}

FrameHandler::Step FrameHandler::on_copy(std::uint64_t created_at, std::size_t frame_bytes,
                                         std::vector<Accepted>& deliver) {
  // The delivered event matched the subscription's filter; this query's
  // filter differs from it at most in its time bounds.
  if ((filter_.since && created_at < *filter_.since) || (filter_.until && created_at > *filter_.until)) {
    return Step::Continue;
  }
  // Events that came before it and wait for their signature are counted
  // first when this one could reach a bound.
  if (!pending_.empty() &&
      (count + pending_.size() + 1 >= max_events_ || bytes + pending_bytes_ + frame_bytes > max_bytes)) {
    settle_pending(deliver);
    if (cap || count >= max_events_) {
      cap = true;
      return Step::Stop;
    }
  }
  if (bytes + frame_bytes > max_bytes) {
    cap = true;
    return Step::Stop;
  }
  ++count;
  bytes += frame_bytes;
  if (!oldest_created_at || created_at < *oldest_created_at) oldest_created_at = created_at;
  if (count >= max_events_) {
    cap = true;
    return Step::Stop;
  }
  return Step::Continue;
}

FrameHandler::Step FrameHandler::on_event(nostr::Event event, Value value, std::vector<Accepted>& deliver) {
  // The authenticity check (id, then signature), then the filter.
  if (!nostr::id_matches(event)) return Step::Continue;
  if (!sink_) {
    if (!nostr::signature_valid(event)) return Step::Continue;
  } else {
    switch (sink_->claim(event)) {
      case EventSink::SigState::Valid:
        break;
      case EventSink::SigState::Invalid:
        return Step::Continue;
      case EventSink::SigState::Unknown:
        if (!verify_owned(event)) return Step::Continue;
        break;
      case EventSink::SigState::Pending:
        if (keep_events_) {
          // Events kept in arrival order: no waiting list.
          if (!nostr::signature_valid(event)) return Step::Continue;
          break;
        }
        if (!matches_filter(filter_, event)) return Step::Continue;
        pending_bytes_ += value.bytes;
        value.keep();  // the frame's buffer is reused for the next one
        pending_.push_back(PendingEvent{std::move(event), std::move(value)});
        if (count + pending_.size() >= max_events_ || bytes + pending_bytes_ >= max_bytes) {
          settle_pending(deliver);
          if (count >= max_events_ || cap) {
            cap = true;
            return Step::Stop;
          }
        }
        return Step::Continue;
    }
  }
  if (!matches_filter(filter_, event)) return Step::Continue;
  if (!accept(event, value, deliver) || count >= max_events_) {
    cap = true;
    return Step::Stop;
  }
  return Step::Continue;
}

void FrameHandler::finish(std::vector<Accepted>& deliver) {
  if (!pending_.empty()) settle_pending(deliver);
}

Frame classify_frame(std::string_view text, std::string_view sub_id) {
  Frame frame;
  if (!json_depth::within(text, kMaxFrameDepth)) return frame;  // as if it were not JSON
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_array() || value.size() < 2) return frame;
  const Json& verb = value[0];
  const Json& id = value[1];
  if (!verb.is_string() || !id.is_string() || id.get_ref<const std::string&>() != sub_id) {
    return frame;
  }
  const auto& v = verb.get_ref<const std::string&>();
  if (v == "EVENT") {
    if (value.size() < 3) return frame;
    frame.kind = FrameKind::Event;
    frame.event = std::move(value[2]);
  } else if (v == "EOSE") {
    frame.kind = FrameKind::Eose;
  } else if (v == "CLOSED") {
    frame.kind = FrameKind::Closed;
  }
  return frame;
}

std::string compact_json_prefix(const Json& value, std::size_t max_chars) {
  const std::string text = dump(value);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

asio::awaitable<RunOutcome> run_query(ConnPtr conn, const Json& filter, Clock::time_point deadline,
                                      std::uint64_t max_events, EventSink* sink, bool keep_events) {
  PooledWs& ref = *conn;
  const Strand strand = ref.strand();
  co_return co_await asio::co_spawn(
      strand,
      ref.visit([&](auto& ws) {
        return exchange(ws, std::move(conn), filter, deadline, max_events, sink, keep_events);
      }),
      asio::use_awaitable);
}

asio::awaitable<RelayQueryResult> do_query(QueryInput in) {
  RelayQueryResult failed;
  if (auto valid = validate_relay_url(in.url); !valid) {
    failed.error = valid.error();
    co_return failed;
  }

  std::optional<Permit> permit;
  if (in.lookup) permit = lookup_socket_reserve().try_acquire();
  if (!permit) permit = co_await relay_socket_limit().acquire_until(in.deadline);
  if (!permit) {
    failed.error = "socket budget: timeout waiting for a slot";
    co_return failed;
  }

  auto route = choose_route(in.url);
  if (!route) {
    failed.error = route.error();
    co_return failed;
  }
  ConnPtr conn;
  bool from_pool = false;
  if (auto pooled = co_await pool_checkout(in.url, route->route)) {
    conn = std::move(*pooled);
    from_pool = true;
  } else {
    auto fresh = co_await connect_on_route(in.url, *route, in.deadline);
    if (!fresh) {
      failed.error = fresh.error();
      co_return failed;
    }
    conn = std::move(*fresh);
  }

  const std::uint64_t max_events = in.max_events.value_or(kDefaultMaxEvents);
  RunOutcome outcome =
      co_await run_query(std::move(conn), in.filter, in.deadline, max_events, in.sink, in.keep_events);
  if (outcome.reusable) co_await pool_checkin(in.url, std::move(outcome.reusable));

  // A pooled connection the relay dropped while idle fails its REQ: one more
  // try on a new connection of the same route. A direct retry first asks the
  // kill-switch again: it may have been turned on since the first try.
  if (from_pool && outcome.result.count == 0 && outcome.result.error == "send failed") {
    if (auto hook = before_retry_hook()) hook();
    if (route->route == Route::Direct) {
      auto again = choose_route(in.url);
      if (!again) {
        failed.error = again.error();
        co_return failed;
      }
      route = std::move(again);  // a proxy set meanwhile is taken, never passed by
    }
    auto fresh = co_await connect_on_route(in.url, *route, in.deadline);
    if (!fresh) {
      failed.error = fresh.error();
      co_return failed;
    }
    outcome = co_await run_query(std::move(*fresh), in.filter, in.deadline, max_events, in.sink,
                                 in.keep_events);
    if (outcome.reusable) co_await pool_checkin(in.url, std::move(outcome.reusable));
  }
  co_return std::move(outcome.result);
}

std::uint64_t budget_ms(std::optional<std::uint64_t> timeout_ms, std::uint64_t default_ms) {
  return timeout_ms ? std::min(*timeout_ms, kMaxBudgetMs) : default_ms;
}

namespace testing {
void set_before_retry(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_before_retry = std::move(hook);
}
}  // namespace testing

asio::awaitable<RelayQueryResult> relay_query(std::string url, Json filter,
                                              std::optional<std::uint64_t> timeout_ms) {
  const std::uint64_t budget = budget_ms(timeout_ms, kQueryBudgetMs);
  QueryInput in;
  in.url = std::move(url);
  in.filter = std::move(filter);
  in.deadline = Clock::now() + std::chrono::milliseconds(budget);
  in.lookup = true;
  co_return co_await do_query(std::move(in));
}

}  // namespace sorv::relay
