// One relay query: check the URL, take a socket permit, get a connection
// (pooled or new), REQ, collect the events that pass the authenticity and
// filter checks until EOSE, CLOSED, the event cap or the deadline, CLOSE, and
// hand the connection back to the pool when the exchange ended cleanly.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "nostr/event.hpp"
#include "nostr/filter.hpp"
#include "relay/async.hpp"
#include "relay/conn.hpp"

namespace sorv::relay {

inline constexpr std::uint64_t kDefaultMaxEvents = 5000;
inline constexpr std::chrono::milliseconds kCloseGrace{1000};
// Frames nested deeper than this (the frame's own array is level 1) are
// treated as text that is not JSON: an event needs 4 levels (frame, event,
// tags, tag), and nothing a relay sends may reach the recursive copies and
// writes of the JSON library unbounded.
inline constexpr std::size_t kMaxFrameDepth = 64;
// The bytes of accepted events one query may hold, and the bytes that may
// wait in a subscription's channel. Past either the query ends as it does at
// the event cap. An event counts with the size of the frame that carried it.
inline constexpr std::size_t kMaxQueryBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxChannelBytes = std::size_t{64} << 20;

// An accepted event on its way to a subscription's channel, with the size of
// the frame that carried it.
struct Accepted {
  nlohmann::json event;
  std::size_t bytes = 0;
  friend bool operator==(const Accepted&, const Accepted&) = default;
};

struct RelayQueryResult {
  std::vector<nlohmann::json> events;  // accepted events as the relay sent them
  std::optional<std::string> error;
  bool complete = false;  // EOSE seen or event cap reached
  // Accepted events, and the oldest created_at among them: kept also when
  // the events themselves are not (subscription reads hand them on).
  std::size_t count = 0;
  std::optional<std::uint64_t> oldest_created_at;

  // {"complete":…,"error":…,"events":[…]} (keys sorted, as every JSON value).
  nlohmann::json to_json() const;
  // {"events":[…],"error":…,"complete":…}: the record's own field order.
  std::string to_text() const;
};

// Where a subscription's per-relay queries put accepted events. Shared by
// the relay tasks of one subscription (thread-safe), whose queries all use
// the subscription's filter, a page's at most narrowed in time ("until").
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers an accepted event; waits for room (back-pressure). False when
  // the channel already holds its bytes bound: the query ends as at the cap.
  virtual asio::awaitable<bool> deliver(Accepted accepted) = 0;

  // Signature verification shared by the relay tasks of one subscription,
  // so that the same event arriving from several relays is verified once.
  // An entry is keyed by id and holds the public key and signature bytes it
  // was claimed with: only an exact match shares its outcome (the outcome of
  // verifying is a function of those three alone).
  enum class SigState {
    Unknown,  // not claimed (or claimed with other bytes): verify it yourself
    Pending,  // another task is verifying exactly this signature
    Valid,
    Invalid,
  };
  // Unknown means the caller now owns the verification and must settle() it.
  // Once kMaxClaims signatures are held, further ones are not recorded
  // (Unknown, verified by the caller alone): a relay streaming distinct
  // events that never match or never verify cannot grow the table.
  static constexpr std::size_t kMaxClaims = 50000;
  SigState claim(const nostr::Event& event);
  std::size_t claims_held();
  void settle(const nostr::Event& event, bool valid);
  SigState state(const nostr::Event& event);
  // Records an accepted event (one that passed its own id, signature and
  // filter checks): true the first time its id is seen in this
  // subscription; later copies need not be delivered.
  bool first_delivery(const nostr::Event& event);
  // The created_at of the accepted event recorded under this id. An id is
  // the hash of the event's content, so a later frame naming it carries a
  // copy of that event, whatever else it holds: it is never delivered
  // again, and needs no parse or checks of its own to be counted.
  std::optional<std::uint64_t> delivered_at(const nostr::Bytes32& id);

 private:
  struct Hash {
    std::size_t operator()(const nostr::Bytes32& b) const noexcept {
      std::size_t h;
      static_assert(sizeof h <= sizeof b);
      std::memcpy(&h, b.data(), sizeof h);
      return h;
    }
  };
  struct Claim {
    nostr::Bytes32 pubkey;
    nostr::Bytes64 sig;
    SigState state;
  };
  // The tables are split by a byte of the id that the hash does not use,
  // each part under its own lock: the relay tasks of a subscription look
  // up every frame they read, on several threads at once.
  struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_map<nostr::Bytes32, Claim, Hash> claims;
    std::unordered_map<nostr::Bytes32, std::uint64_t, Hash> delivered;  // id -> created_at
  };
  static constexpr std::size_t kShards = 64;
  Shard& shard(const nostr::Bytes32& id) { return shards_[id[31] % kShards]; }
  std::array<Shard, kShards> shards_;
  std::atomic<std::size_t> claims_{0};
};

struct QueryInput {
  std::string url;
  nlohmann::json filter;
  Clock::time_point deadline;
  bool lookup = false;
  std::optional<std::uint64_t> max_events;  // none: 5000
  EventSink* sink = nullptr;
  // false: accepted events go to the sink only, and the result carries just
  // their count and oldest created_at (saves a copy of every event).
  bool keep_events = true;
};

asio::awaitable<RelayQueryResult> do_query(QueryInput input);

// The exchange on an open connection. The connection comes back when it may
// be reused (EOSE seen and CLOSE sent, or unused after a filter refusal).
struct RunOutcome {
  RelayQueryResult result;
  ConnPtr reusable;
};
asio::awaitable<RunOutcome> run_query(ConnPtr conn, const nlohmann::json& filter,
                                      Clock::time_point deadline, std::uint64_t max_events,
                                      EventSink* sink, bool keep_events = true);

// Time budgets of the two commands: timeoutMs, at most 60 000 ms; when
// absent 8 000 ms for relay_query and 5 000 ms for relay_subscribe.
inline constexpr std::uint64_t kMaxBudgetMs = 60000;
inline constexpr std::uint64_t kQueryBudgetMs = 8000;
inline constexpr std::uint64_t kSubscribeBudgetMs = 5000;
std::uint64_t budget_ms(std::optional<std::uint64_t> timeout_ms, std::uint64_t default_ms);

// The relay_query command: budget = timeoutMs (at most 60 000 ms), 8 000 ms
// when absent.
asio::awaitable<RelayQueryResult> relay_query(std::string url, nlohmann::json filter,
                                              std::optional<std::uint64_t> timeout_ms);

// The frame handling of one exchange, apart from the socket: what a text
// frame means for subscription `sub_id`.
enum class FrameKind { Ignore, Event, Eose, Closed };
struct Frame {
  FrameKind kind = FrameKind::Ignore;
  nlohmann::json event;  // the third element of an EVENT frame
};
Frame classify_frame(std::string_view text, std::string_view sub_id);

// The frame handling of one exchange: each text frame the relay sends, in
// order. Accepted events are appended to `events` (when kept); events to hand
// to the sink are appended to `deliver`. The exchange ends at the event cap,
// or when the next event would take the accepted bytes past `max_bytes`.
//
// In a subscription read whose events are not kept, an event whose exact
// signature another relay task is verifying right now waits, unaccepted, on
// a pending list instead of being verified twice; the list is settled before
// the cap could be reached and when the exchange ends (finish()).
class FrameHandler {
 public:
  FrameHandler(const nostr::Filter& filter, std::string sub_id, std::uint64_t max_events,
               EventSink* sink, bool keep_events = true)
      : filter_(filter), sub_id_(std::move(sub_id)), max_events_(max_events), sink_(sink),
        keep_events_(keep_events) {}

  enum class Step { Continue, Stop };
  Step on_text(std::string_view text, std::vector<Accepted>& deliver);
  // Settles what is still pending; call once when the exchange ends.
  void finish(std::vector<Accepted>& deliver);

  bool eose = false;
  bool cap = false;
  std::vector<nlohmann::json> events;
  std::size_t count = 0;
  std::size_t bytes = 0;  // of the accepted events
  std::size_t max_bytes = kMaxQueryBytes;
  std::optional<std::uint64_t> oldest_created_at;
  // Frames of the plain shape ["EVENT","<id>",{…}] are checked straight from
  // their text, and a JSON value is built only for an event that is kept or
  // delivered. Off: every frame is parsed whole first (same outcome).
  bool fast_path = true;

 private:
  // An accepted event's JSON value, built when first needed: from the
  // whole-frame parse, or straight from the event object's text in the
  // frame (copied only for an event that waits past its frame).
  struct Value {
    nlohmann::json dom;
    std::string_view text;  // in the frame, used when dom is null
    std::size_t bytes = 0;  // of the frame
    std::string kept;       // the text, once keep() was called
    void keep();
    nlohmann::json take();
  };
  struct PendingEvent {
    nostr::Event event;
    Value value;
  };
  Step on_event(nostr::Event event, Value value, std::vector<Accepted>& deliver);
  // A frame whose event id the subscription already delivered.
  Step on_copy(std::uint64_t created_at, std::size_t frame_bytes, std::vector<Accepted>& deliver);
  // Copies of delivered events are recognised by id alone: only in a
  // subscription read, whose accepted events are not kept.
  bool copies_known() const { return sink_ && !keep_events_; }
  // False when the event would take the accepted bytes past the bound.
  bool accept(const nostr::Event& event, Value& value, std::vector<Accepted>& deliver);
  void settle_pending(std::vector<Accepted>& deliver);
  bool verify_owned(const nostr::Event& event);

  const nostr::Filter& filter_;
  std::string sub_id_;
  std::uint64_t max_events_;
  EventSink* sink_;
  bool keep_events_;
  std::vector<PendingEvent> pending_;
  std::size_t pending_bytes_ = 0;
};

// Compact JSON cut to its first `max_chars` characters (code points).
std::string compact_json_prefix(const nlohmann::json& value, std::size_t max_chars);

namespace testing {
// Runs just before the one retry of a query whose pooled connection was dead.
void set_before_retry(std::function<void()> hook);
}  // namespace testing

}  // namespace sorv::relay
