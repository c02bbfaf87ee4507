// One relay query: check the URL, take a socket permit, get a connection
// (pooled or new), REQ, collect the events that pass the authenticity and
// filter checks until EOSE, CLOSED, the event cap or the deadline, CLOSE, and
// hand the connection back to the pool when the exchange ended cleanly.
#pragma once

#include <array>
#include <chrono>
#include <cstring>
#include <cstdint>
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
// the relay tasks of one subscription (thread-safe).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers an accepted event; waits for room (back-pressure).
  virtual asio::awaitable<void> deliver(nlohmann::json event) = 0;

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
  // True the first time an accepted id is seen in this subscription; later
  // copies need not be delivered (the receiver drops repeated ids anyway).
  bool first_delivery(const nostr::Bytes32& id);

 private:
  struct Hash {
    std::size_t operator()(const nostr::Bytes32& b) const noexcept {
      std::size_t h;
      static_assert(sizeof h <= sizeof b);
      std::memcpy(&h, b.data(), sizeof h);
      return h;
    }
  };
  std::mutex mutex_;
  struct Claim {
    nostr::Bytes32 pubkey;
    nostr::Bytes64 sig;
    SigState state;
  };
  std::unordered_map<nostr::Bytes32, Claim, Hash> claims_;
  std::unordered_set<nostr::Bytes32, Hash> delivered_;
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
// to the sink are appended to `deliver`.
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
  Step on_text(std::string_view text, std::vector<nlohmann::json>& deliver);
  // Settles what is still pending; call once when the exchange ends.
  void finish(std::vector<nlohmann::json>& deliver);

  bool eose = false;
  bool cap = false;
  std::vector<nlohmann::json> events;
  std::size_t count = 0;
  std::optional<std::uint64_t> oldest_created_at;
  // Frames of the plain shape ["EVENT","<id>",{…}] are checked straight from
  // their text, and a JSON value is built only for an event that is kept or
  // delivered. Off: every frame is parsed whole first (same outcome).
  bool fast_path = true;

 private:
  // An accepted event's JSON value, built when first needed.
  struct Value {
    nlohmann::json dom;
    std::string text;  // used when dom is null
    nlohmann::json take();
  };
  struct PendingEvent {
    nostr::Event event;
    Value value;
  };
  Step on_event(nostr::Event event, Value value, std::vector<nlohmann::json>& deliver);
  void accept(const nostr::Event& event, Value& value, std::vector<nlohmann::json>& deliver);
  void settle_pending(std::vector<nlohmann::json>& deliver);
  bool verify_owned(const nostr::Event& event);

  const nostr::Filter& filter_;
  std::string sub_id_;
  std::uint64_t max_events_;
  EventSink* sink_;
  bool keep_events_;
  std::vector<PendingEvent> pending_;
};

// Compact JSON cut to its first `max_chars` characters (code points).
std::string compact_json_prefix(const nlohmann::json& value, std::size_t max_chars);

}  // namespace sorv::relay
