/*
 * Checks the relay library's rules: which URLs are accepted, how idle connections are pooled,
 * which frames count as events, how much one query may hold, and what a query answers before it
 * reaches a relay. Pool tests pass the time in as an argument. Frame tests feed text to a
 * FrameHandler, then read its count, its bytes and the events it hands out through a vector;
 * handlers that share one sink act as several relays of one subscription. The close test talks to
 * a loopback server, and the route tests run whole queries on the runtime's executor after
 * rewriting the proxy settings file.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <gtest/gtest.h>

#include "nostr/event.hpp"
#include "nostr/filter.hpp"
#include "proxy/proxy.hpp"
#include "relay/conn.hpp"
#include "relay/pool.hpp"
#include "relay/query.hpp"
#include "relay/subscribe.hpp"
#include "relay/url_policy.hpp"
#include "runtime/runtime.hpp"

namespace relay = sorv::relay;
namespace nostr = sorv::nostr;
using Json = nlohmann::json;

namespace {

// Compared word for word in the URL table and as a prefix in the route table, so rewording the
// library's message fails tests here.
const std::string kPrivate = "refusing to connect to a private/reserved address";
const std::string kScheme = "unsupported relay scheme (wss only; ws allowed for .onion)";

// Each row gives a URL and the exact refusal, or nullopt where it must be accepted. Neighbouring
// rows sit on both sides of a range's edge, so keep them in pairs when a range changes.
TEST(UrlPolicy, DecidesEachUrl) {
  struct Case {
    const char* url;
    std::optional<std::string> error;  // none: accepted
  };
  const Case cases[] = {
      {"wss://relay.example.com", std::nullopt},
      {"wss://relay.example.com:4443/path?x=1", std::nullopt},
      {"ws://relay.example.com", kScheme},
      {"https://relay.example.com", kScheme},
      {"not a url", "invalid relay URL"},
      {"ws://abcdef.onion", std::nullopt},
      {"ws://ABCDEF.ONION..", std::nullopt},
      {"wss://abcdef.onion/", std::nullopt},
      {"ws://onion", kScheme},  // the bare name is not an onion host
      {"wss://localhost", kPrivate},
      {"wss://LOCALHOST.", kPrivate},
      {"wss://relay.localhost", kPrivate},
      {"wss://localhost.example.com", std::nullopt},
      {"wss://127.0.0.1", kPrivate},
      {"wss://127.1", kPrivate},
      {"wss://0x7f.1", kPrivate},
      {"wss://10.1.2.3", kPrivate},
      {"wss://100.64.0.1", kPrivate},
      {"wss://100.128.0.1", std::nullopt},
      {"wss://169.254.1.1", kPrivate},
      {"wss://172.31.255.255", kPrivate},
      {"wss://172.32.0.1", std::nullopt},
      {"wss://192.0.0.8", kPrivate},
      {"wss://192.0.2.1", kPrivate},
      {"wss://192.88.99.1", std::nullopt},
      {"wss://192.168.1.1", kPrivate},
      {"wss://198.19.255.255", kPrivate},
      {"wss://198.51.100.7", kPrivate},
      {"wss://203.0.113.9", kPrivate},
      {"wss://224.0.0.1", kPrivate},
      {"wss://255.255.255.255", kPrivate},
      {"wss://0.0.0.0", kPrivate},
      {"wss://8.8.8.8", std::nullopt},
      {"wss://[::1]", kPrivate},
      {"wss://[::]", kPrivate},
      {"wss://[ff02::1]", kPrivate},
      {"wss://[::ffff:10.0.0.1]", kPrivate},
      {"wss://[::ffff:8.8.8.8]", std::nullopt},
      {"wss://[::a00:1]", kPrivate},  // IPv4-compatible 10.0.0.1
      {"wss://[64:ff9b::a00:1]", kPrivate},
      {"wss://[64:ff9b::808:808]", std::nullopt},
      {"wss://[2002:c0a8:101::1]", kPrivate},
      {"wss://[2002:808:808::1]", std::nullopt},
      {"wss://[fe80::1]", kPrivate},
      {"wss://[fd00::1]", kPrivate},
      {"wss://[100::1]", kPrivate},
      {"wss://[100:1::1]", std::nullopt},
      {"wss://[2001:db8::1]", kPrivate},
      {"wss://[2606:4700::1111]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = relay::validate_relay_url(c.url);
    if (c.error) {
      // Must be fatal: the next line reads the error, which an accepted URL does not have.
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error(), *c.error) << c.url;
    } else {
      // Reading r.error() here does no harm on success, because gtest evaluates the streamed
      // operands only when the expectation fails.
      EXPECT_TRUE(r) << c.url << ": " << r.error();
    }
  }
}

// The host needs a label before ".onion", and the suffix must come last in it; letter case and a
// trailing dot do not matter. Text that is no URL gives false, not an error.
TEST(UrlPolicy, OnionTest) {
  EXPECT_TRUE(relay::is_onion_url("ws://x.onion"));
  EXPECT_TRUE(relay::is_onion_url("wss://X.ONION./a"));
  EXPECT_FALSE(relay::is_onion_url("ws://onion"));
  EXPECT_FALSE(relay::is_onion_url("ws://x.onion.example"));
  EXPECT_FALSE(relay::is_onion_url("ws://127.0.0.1"));
  EXPECT_FALSE(relay::is_onion_url("garbage"));
}

// Pool rules on a fake clock.
struct FakeConn {
  relay::Route route;
  // Tells connections apart in the expectations; the pool gets no other handle on a connection
  // than its route.
  int id;
};
relay::Route route_of(const FakeConn& c) { return c.route; }  // found by the pool through ADL

using Core = relay::PoolCore<FakeConn>;
using relay::Route;
// Pool times are offsets from this fixed point, so ages are exact to the millisecond and no test
// has to sleep.
const auto T0 = relay::Clock::time_point{} + std::chrono::hours(1);
std::chrono::milliseconds ms(long long v) { return std::chrono::milliseconds(v); }

// Keeps the order of closing, which some tests assert along with the set of connections.
std::vector<int> ids(const std::vector<FakeConn>& v) {
  std::vector<int> out;
  for (const auto& c : v) out.push_back(c.id);
  return out;
}

// At 2 s the first two entries are far below the 45 s limit, so nothing can be dropped to make
// room. The pool closes nothing itself: it moves rejected connections into the vector for the
// caller to close.
TEST(Pool, CheckinKeepsAtMostTwoFreshPerUrl) {
  Core core;
  std::vector<FakeConn> closed;
  core.checkin("wss://a", {Route::Direct, 1}, T0, closed);
  core.checkin("wss://a", {Route::Direct, 2}, T0 + ms(1000), closed);
  core.checkin("wss://a", {Route::Direct, 3}, T0 + ms(2000), closed);
  EXPECT_EQ(ids(closed), std::vector<int>{3});  // the incoming one is closed
  EXPECT_EQ(core.count("wss://a"), 2u);
}

// When 3 arrives, 1 has been idle for 50 s and 2 for 10 s. Dropping 1 first leaves room under the
// limit of two; if the limit were tested before staleness, 3 would be turned away.
TEST(Pool, CheckinDropsStaleEntriesFirst) {
  Core core;
  std::vector<FakeConn> closed;
  core.checkin("wss://a", {Route::Direct, 1}, T0, closed);
  core.checkin("wss://a", {Route::Direct, 2}, T0 + ms(40000), closed);
  core.checkin("wss://a", {Route::Direct, 3}, T0 + ms(50000), closed);  // 1 idle 50 s
  EXPECT_EQ(ids(closed), std::vector<int>{1});
  EXPECT_EQ(core.count("wss://a"), 2u);
}

// The limit is inclusive: 44999 ms is still 44 whole seconds, 45000 ms makes 45.
TEST(Pool, StaleMeansFortyFiveWholeSeconds) {
  EXPECT_FALSE(Core::stale(T0, T0 + ms(44999)));
  EXPECT_TRUE(Core::stale(T0, T0 + ms(45000)));
}

// Sixteen different URLs keep the limit of two per URL out of play. The entries date from 0 to
// 1500 ms, so r0 is the oldest when the newcomer arrives at 5000 ms. Here the newcomer stays and
// an old entry goes, the reverse of the per-URL rule.
TEST(Pool, SeventeenthEvictsTheOldestInThePool) {
  Core core;
  std::vector<FakeConn> closed;
  for (int i = 0; i < 16; ++i) {
    core.checkin("wss://r" + std::to_string(i), {Route::Direct, i}, T0 + ms(100 * i), closed);
  }
  EXPECT_TRUE(closed.empty());
  core.checkin("wss://new", {Route::Direct, 99}, T0 + ms(5000), closed);
  EXPECT_EQ(ids(closed), std::vector<int>{0});
  EXPECT_FALSE(core.has_key("wss://r0"));  // its only entry: the key goes too
  EXPECT_EQ(core.total(), 16u);
}

// The entry used last is handed out first, since it is the most likely to be still alive. The
// older one stays pooled for the next checkout.
TEST(Pool, CheckoutTakesTheNewestOfTheWantedRoute) {
  Core core;
  std::vector<FakeConn> closed;
  core.checkin("wss://a", {Route::Direct, 1}, T0, closed);
  core.checkin("wss://a", {Route::Direct, 2}, T0 + ms(10), closed);
  auto got = core.checkout("wss://a", Route::Direct, T0 + ms(20), closed);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, 2);
  EXPECT_EQ(core.count("wss://a"), 1u);
  EXPECT_TRUE(closed.empty());
}

// The list is walked from its newest end, so 2 is closed before 1. A connection on the wrong route
// is not put back, even though it is fresh.
TEST(Pool, CheckoutNeverCrossesRoutes) {
  Core core;
  std::vector<FakeConn> closed;
  core.checkin("wss://a", {Route::Direct, 1}, T0, closed);
  core.checkin("wss://a", {Route::Direct, 2}, T0, closed);
  EXPECT_FALSE(core.checkout("wss://a", Route::Proxied, T0, closed));
  EXPECT_EQ(ids(closed), (std::vector<int>{2, 1}));  // each one met is closed
  EXPECT_TRUE(core.has_key("wss://a"));             // an emptied list stays
  EXPECT_EQ(core.count("wss://a"), 0u);
}

// At 40 s the entries have been idle for 10 s and 9 s, so neither is stale. 2 is newer and met
// first, but is closed for its route; 1 matches and is handed out.
TEST(Pool, CheckoutSkipsStaleAndKeepsOlderEntries) {
  Core core;
  std::vector<FakeConn> closed;
  core.checkin("wss://a", {Route::Direct, 1}, T0 + ms(30000), closed);
  core.checkin("wss://a", {Route::Proxied, 2}, T0 + ms(31000), closed);
  auto got = core.checkout("wss://a", Route::Direct, T0 + ms(40000), closed);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, 1);
  EXPECT_EQ(ids(closed), std::vector<int>{2});
}

// The trailing slash makes another key: URLs are not normalised here. The missed checkout must
// leave the entry in place, which the second one then finds.
TEST(Pool, UrlKeysAreExactText) {
  Core core;
  std::vector<FakeConn> closed;
  core.checkin("wss://a/", {Route::Direct, 1}, T0, closed);
  EXPECT_FALSE(core.checkout("wss://a", Route::Direct, T0, closed));
  EXPECT_TRUE(core.checkout("wss://a/", Route::Direct, T0, closed));
}

// At the pass the two entries are 44 s and 45 s old, one on each side of the limit. Unlike
// checkout, the reaper also removes the key of a list it has emptied.
TEST(Pool, ReapClosesEntriesIdleFortyFiveSeconds) {
  Core core;
  std::vector<FakeConn> closed;
  const auto pass = T0 + ms(100000);
  core.checkin("wss://a", {Route::Direct, 1}, pass - ms(44000), closed);
  core.checkin("wss://b", {Route::Direct, 2}, pass - ms(45000), closed);
  core.reap(pass, closed);
  EXPECT_EQ(ids(closed), std::vector<int>{2});
  EXPECT_TRUE(core.has_key("wss://a"));
  EXPECT_FALSE(core.has_key("wss://b"));
}

// Takes entries of both routes, whatever their age, and removes the keys as well. The connections
// still reach the vector, so the caller can close them.
TEST(Pool, FlushEmptiesEverything) {
  Core core;
  std::vector<FakeConn> closed;
  core.checkin("wss://a", {Route::Direct, 1}, T0, closed);
  core.checkin("wss://b", {Route::Proxied, 2}, T0, closed);
  core.flush(closed);
  EXPECT_EQ(closed.size(), 2u);
  EXPECT_EQ(core.total(), 0u);
  EXPECT_FALSE(core.has_key("wss://a"));
}

// The values follow eight sockets per processor, held between 24 and 64: 5 gives 40, 1 is raised
// from 8 to 24, and 16 is cut from 128 to 64. An unknown count is treated like four processors,
// giving 32.
TEST(Limits, SocketLimitFollowsProcessorCount) {
  EXPECT_EQ(relay::socket_limit_for(std::nullopt), 32u);
  EXPECT_EQ(relay::socket_limit_for(1u), 24u);
  EXPECT_EQ(relay::socket_limit_for(2u), 24u);
  EXPECT_EQ(relay::socket_limit_for(3u), 24u);
  EXPECT_EQ(relay::socket_limit_for(4u), 32u);
  EXPECT_EQ(relay::socket_limit_for(5u), 40u);
  EXPECT_EQ(relay::socket_limit_for(8u), 64u);
  EXPECT_EQ(relay::socket_limit_for(16u), 64u);
}

// Capacity is twice the filter's limit, held between 64 and 2048: 100 gives 200, 1 is raised to
// 64. No limit and a limit of 0 both give 2000. A negative or fractional limit, or a filter that
// is not an object, reads as no limit.
TEST(Limits, ChannelCapacityFollowsTheLimit) {
  EXPECT_EQ(relay::channel_capacity(std::nullopt), 2000u);
  EXPECT_EQ(relay::channel_capacity(0), 2000u);
  EXPECT_EQ(relay::channel_capacity(1), 64u);
  EXPECT_EQ(relay::channel_capacity(32), 64u);
  EXPECT_EQ(relay::channel_capacity(100), 200u);
  EXPECT_EQ(relay::channel_capacity(1024), 2048u);
  EXPECT_EQ(relay::channel_capacity(std::uint64_t{1} << 40), 2048u);
  EXPECT_EQ(relay::filter_limit(Json::parse(R"({"limit":5})")), 5u);
  EXPECT_EQ(relay::filter_limit(Json::parse(R"({"limit":-5})")), std::nullopt);
  EXPECT_EQ(relay::filter_limit(Json::parse(R"({"limit":5.5})")), std::nullopt);
  EXPECT_EQ(relay::filter_limit(Json::parse(R"([1])")), std::nullopt);
}

// Frame handling, with events signed here.
class Frames : public ::testing::Test {
 protected:
  // The id and signature are computed over the fields given here. A test that edits the returned
  // JSON therefore gets an event whose id or signature no longer fits, which is how the forgeries
  // below are made.
  static Json signed_note(const nostr::SecretKey& key, std::uint64_t created_at, std::string content,
                          std::uint16_t kind = 1) {
    nostr::UnsignedEvent u;
    u.created_at = created_at;
    u.kind = kind;
    u.content = std::move(content);
    return nostr::sign(u, key)->to_json();
  }
  // dump() writes no blanks, so the text ends in "}]"; the tests that insert or cut text at the
  // end of a frame rely on that.
  static std::string event_frame(const std::string& sub, const Json& ev) {
    return Json::array({"EVENT", sub, ev}).dump();
  }
  nostr::SecretKey alice = nostr::SecretKey::generate();
  // A second signer: its signatures are well formed but do not verify against alice's key.
  nostr::SecretKey mallory = nostr::SecretKey::generate();
};

TEST_F(Frames, KeepsOnlyAuthenticMatchingEventsOfItsOwnSubscription) {
  auto filter = nostr::Filter::read(Json::parse(R"({"kinds":[1],"since":100,"until":200})"));
  ASSERT_TRUE(filter);
  // The arguments are the filter, the handler's own subscription id, the cap on events and the
  // sink; with a null sink, accepted events are kept in h.events.
  relay::FrameHandler h(*filter, "q5", 5000, nullptr);

  // Times 100 and 200 lie exactly on the filter's bounds, which are both inclusive; 99 is just
  // outside.
  Json good = signed_note(alice, 100, "at since");
  Json at_until = signed_note(alice, 200, "at until");
  Json tampered = signed_note(alice, 150, "original");
  // Changed after signing, so the id is no longer the hash of the event's content. Its time and
  // kind match the filter, which leaves the failed check as the sole ground for refusing it.
  tampered["content"] = "changed";
  Json foreign_sig = signed_note(alice, 150, "x");
  foreign_sig["sig"] = signed_note(mallory, 150, "x")["sig"];
  Json wrong_kind = signed_note(alice, 150, "kind 2", 2);
  Json too_old = signed_note(alice, 99, "old");
  Json big_kind = good;
  // Does not fit the 16-bit kind, so the event cannot be read at all; the value must not wrap
  // round to a valid kind.
  big_kind["kind"] = 70000;

  std::vector<relay::Accepted> deliver;
  const std::vector<std::string> frames = {
      event_frame("q5", tampered),
      event_frame("q5", foreign_sig),
      event_frame("q5", wrong_kind),
      event_frame("q5", too_old),
      event_frame("q5", big_kind),
      event_frame("q6", good),  // another subscription
      R"(["EOSE","q6"])",
      R"(["NOTICE","q5"])",
      R"(["EVENT","q5"])",
      "not json",
      R"({"EVENT":1})",
      event_frame("q5", good),
      event_frame("q5", at_until),
  };
  // None of these may end the read: not a bad event, not an EOSE for another subscription, not a
  // NOTICE that happens to carry the own id, and not text that is no JSON.
  for (const auto& f : frames) {
    EXPECT_EQ(h.on_text(f, deliver), relay::FrameHandler::Step::Continue) << f;
  }
  EXPECT_TRUE(deliver.empty());  // a lookup has no sink
  ASSERT_EQ(h.events.size(), 2u);
  EXPECT_EQ(h.events[0], good);
  EXPECT_EQ(h.events[1], at_until);
  // An EOSE with the handler's own id is the one that stops the read and marks the stored events
  // as complete.
  EXPECT_EQ(h.on_text(R"(["EOSE","q5"])", deliver), relay::FrameHandler::Step::Stop);
  EXPECT_TRUE(h.eose);
}

TEST_F(Frames, KeepsTheEventAsTheRelaySentIt) {
  auto filter = nostr::Filter::read(Json::object());
  relay::FrameHandler h(*filter, "q1", 5000, nullptr);
  Json ev = signed_note(alice, 1, "x");
  // The id does not cover an unknown member, so the signature still verifies. The kept event must
  // carry the member too, which it would lose if it were rebuilt from the parsed fields.
  ev["extra"] = Json::object({{"z", 1}, {"a", 2}});
  std::vector<relay::Accepted> deliver;
  h.on_text(event_frame("q1", ev), deliver);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0], ev);
}

// An extra member is not covered by the event's id: a relay can nest one
// as deep as its frame size allows. Frames deeper than the bound are read as
// text that is not JSON on both paths (text-first and whole-frame).
TEST_F(Frames, FramesNestedTooDeeplyAreNotJson) {
  auto filter = nostr::Filter::read(Json::object());
  const Json ev = signed_note(alice, 1, "deep");
  // The frame's array, the event object and the member's own levels.
  auto frame_with_extra = [&](std::size_t frame_depth) {
    // The frame's array and the event object take two levels, so a frame of depth 10 gets 8
    // brackets in the extra member.
    const std::size_t levels = frame_depth - 2;
    std::string extra = std::string(levels, '[') + std::string(levels, ']');
    std::string text = event_frame("q1", ev);
    // The last two characters close the event and the frame, so the new member lands inside the
    // event object.
    text.insert(text.size() - 2, ",\"extra\":" + extra);
    return text;
  };
  struct Case {
    std::size_t depth;
    bool kept;
  };
  // The bound itself is allowed and one level more is not. The 200000 levels make sure that depth
  // is limited before a recursive reader could exhaust the stack.
  for (const Case c : {Case{relay::kMaxFrameDepth, true}, Case{relay::kMaxFrameDepth + 1, false},
                       Case{200000, false}}) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::to_string(c.depth) + (fast ? " text-first" : " whole frame"));
      relay::FrameHandler h(*filter, "q1", 5000, nullptr);
      // Selects which of the two ways of reading a frame is used. They are meant to decide alike,
      // so each case runs through both.
      h.fast_path = fast;
      std::vector<relay::Accepted> deliver;
      EXPECT_EQ(h.on_text(frame_with_extra(c.depth), deliver), relay::FrameHandler::Step::Continue);
      EXPECT_EQ(h.events.size(), c.kept ? 1u : 0u);
      // The end of stored events still counts after a frame that was too deep.
      EXPECT_EQ(h.on_text(R"(["EOSE","q1"])", deliver), relay::FrameHandler::Step::Stop);
    }
  }
  // The brackets are never closed, so the frame must be given up on its depth or on its missing
  // end, without a crash.
  EXPECT_EQ(relay::classify_frame("[" + std::string(100000, '{'), "q1").kind, relay::FrameKind::Ignore);
  EXPECT_EQ(relay::classify_frame(R"(["EOSE","q1","[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["])",
                                  "q1").kind,
            relay::FrameKind::Eose);  // brackets inside strings do not count
}

TEST_F(Frames, ClosedEndsWithoutCompletingAndCapStops) {
  auto filter = nostr::Filter::read(Json::object());
  relay::FrameHandler closed(*filter, "q1", 5000, nullptr);
  std::vector<relay::Accepted> deliver;
  // CLOSED stops the read but sets neither flag. The caller can so tell the endings apart: eose
  // for a finished answer, cap for a full one, neither for a refusal.
  EXPECT_EQ(closed.on_text(R"(["CLOSED","q1","error: nope"])", deliver), relay::FrameHandler::Step::Stop);
  EXPECT_FALSE(closed.eose);
  EXPECT_FALSE(closed.cap);

  relay::FrameHandler capped(*filter, "q1", 2, nullptr);
  EXPECT_EQ(capped.on_text(event_frame("q1", signed_note(alice, 1, "a")), deliver),
            relay::FrameHandler::Step::Continue);
  // The second event reaches the cap of 2 and is itself accepted; Stop comes with the same call,
  // without waiting for an EOSE.
  EXPECT_EQ(capped.on_text(event_frame("q1", signed_note(alice, 2, "b")), deliver),
            relay::FrameHandler::Step::Stop);
  EXPECT_TRUE(capped.cap);
}

// Makes the abstract sink usable. The handlers give accepted events out through the vector passed
// to on_text and finish, so what these tests exercise is the state in the base class: signature
// claims and delivered ids.
struct CountingSink : relay::EventSink {
  boost::asio::awaitable<bool> deliver(relay::Accepted) override { co_return true; }
};

TEST_F(Frames, SubscriptionSkipsReverificationButNotTheChecks) {
  auto filter = nostr::Filter::read(Json::object());
  CountingSink sink;
  Json ev = signed_note(alice, 1, "shared");
  // A second relay sends the same id and key with a forged signature: it is
  // not taken for the verified one.
  Json forged = ev;
  forged["sig"] = signed_note(mallory, 1, "shared")["sig"];
  Json tampered = ev;
  tampered["content"] = "other";

  relay::FrameHandler first(*filter, "q1", 5000, &sink);
  std::vector<relay::Accepted> deliver;
  first.on_text(event_frame("q1", ev), deliver);
  ASSERT_EQ(deliver.size(), 1u);  // first sighting goes to the sink

  // This handler keeps its events, so a copy has to be genuine to be stored, even though its id
  // was already delivered. With keep_events false, as in the next test, the id alone is enough.
  relay::FrameHandler second(*filter, "q2", 5000, &sink);
  std::vector<relay::Accepted> again;
  second.on_text(event_frame("q2", forged), again);
  second.on_text(event_frame("q2", tampered), again);
  EXPECT_TRUE(second.events.empty());
  second.on_text(event_frame("q2", ev), again);
  EXPECT_EQ(second.events.size(), 1u);  // counted for this relay
  EXPECT_TRUE(again.empty());            // but not delivered twice
}

// In a subscription read, a frame naming an id the subscription already
// delivered is taken as a copy of that event by its id alone: counted for
// its relay (when inside the query's time bounds), never delivered again.
// Both the text-first and the whole-frame reading decide the same.
TEST_F(Frames, CopiesOfADeliveredEventAreKnownByTheirId) {
  Json ev = signed_note(alice, 150, "delivered");
  Json forged_sig = ev;
  forged_sig["sig"] = signed_note(mallory, 150, "delivered")["sig"];
  Json tampered = ev;
  tampered["content"] = "changed";
  // Kind 70000 makes the event unreadable, yet its id can still be found, and for a copy that
  // suffices.
  Json unreadable = ev;
  unreadable["kind"] = 70000;
  struct Case {
    std::string name;
    std::string filter;
    std::string frame;
    std::size_t counted;
  };
  const std::string copy = event_frame("q2", ev);
  // The delivered event dates from 150, so until 149 and since 151 leave its copy out, while until
  // 150 lets it in. The "not JSON" row swaps the closing bracket for "x]": the id is found early,
  // but the frame must not count. In the last row the id appears inside the content of another
  // event, which has an id of its own.
  const std::vector<Case> cases = {
      {"the same event", "{}", copy, 1},
      {"another signature", "{}", event_frame("q2", forged_sig), 1},
      {"other content", "{}", event_frame("q2", tampered), 1},
      {"other fields unreadable", "{}", event_frame("q2", unreadable), 1},
      {"a page ending before it", R"({"until":149})", copy, 0},
      {"a page ending at it", R"({"until":150})", copy, 1},
      {"since after it", R"({"since":151})", copy, 0},
      {"not JSON after the id", "{}", copy.substr(0, copy.size() - 1) + "x]", 0},
      {"another subscription", "{}", event_frame("q9", ev), 0},
      {"the id in the content only", "{}",
       event_frame("q2", signed_note(alice, 150, "\"id\":\"" + ev["id"].get<std::string>() + "\"")), 1},
  };
  for (const auto& c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(c.name + (fast ? " text-first" : " whole frame"));
      CountingSink sink;
      auto any = nostr::Filter::read(Json::object());
      // Run first so that the sink knows the id as delivered; without this step the second handler
      // would treat the frame as a first sighting.
      relay::FrameHandler first(*any, "q1", 5000, &sink, /*keep_events=*/false);
      std::vector<relay::Accepted> deliver;
      first.on_text(event_frame("q1", ev), deliver);
      ASSERT_EQ(deliver.size(), 1u);

      auto filter = nostr::Filter::read(Json::parse(c.filter));
      ASSERT_TRUE(filter);
      relay::FrameHandler second(*filter, "q2", 5000, &sink, /*keep_events=*/false);
      second.fast_path = fast;
      std::vector<relay::Accepted> again;
      EXPECT_EQ(second.on_text(c.frame, again), relay::FrameHandler::Step::Continue);
      // Settles events still waiting for a signature, so it has to come after the last frame and
      // before the counters are read.
      second.finish(again);
      EXPECT_EQ(second.count, c.counted);
      EXPECT_EQ(second.oldest_created_at, c.counted ? std::optional<std::uint64_t>(150) : std::nullopt);
      // The size of the whole frame text is charged, not that of the event, and a frame that is
      // not counted costs nothing.
      EXPECT_EQ(second.bytes, c.counted ? c.frame.size() : 0u);
      // Only a distinct, genuine event is delivered: the note whose content
      // names the id is one.
      EXPECT_EQ(again.size(), c.name == "the id in the content only" ? 1u : 0u);
    }
  }
}

// An id counts as delivered only once an event with that id passed its own
// checks: forged first copies leave no trace, and the genuine event that
// follows is delivered exactly once, whichever relay sends it.
TEST_F(Frames, AForgedFirstCopyNeverHidesAValidLaterOne) {
  auto filter = nostr::Filter::read(Json::object());
  Json ev = signed_note(alice, 7, "genuine");
  Json foreign_sig = ev;
  foreign_sig["sig"] = signed_note(mallory, 7, "genuine")["sig"];
  Json zero_sig = ev;
  zero_sig["sig"] = std::string(128, '0');
  Json tampered = ev;
  tampered["content"] = "forged";
  Json other_key = ev;
  // The public key is part of what the id hashes, so swapping it breaks the id as well as the
  // signature.
  other_key["pubkey"] = signed_note(mallory, 7, "x")["pubkey"];
  for (const Json& forged : {foreign_sig, zero_sig, tampered, other_key}) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(forged.dump() + (fast ? " text-first" : " whole frame"));
      CountingSink sink;
      std::vector<relay::Accepted> deliver;
      relay::FrameHandler liar(*filter, "q1", 5000, &sink, /*keep_events=*/false);
      liar.fast_path = fast;
      liar.on_text(event_frame("q1", forged), deliver);
      liar.on_text(event_frame("q1", forged), deliver);  // and again: still nothing
      liar.finish(deliver);
      EXPECT_EQ(liar.count, 0u);
      // The sink must know nothing of the id after the forgeries; an entry here would make the
      // genuine event below pass as a copy and never be delivered.
      EXPECT_EQ(sink.delivered_at(*nostr::Event::parse_id(ev.dump())), std::nullopt);

      // Both handlers count the event for their own relay, but they share the sink and the vector,
      // so it is handed out once: by q2, while q3 finds it delivered.
      for (const char* sub : {"q2", "q3"}) {
        relay::FrameHandler honest(*filter, sub, 5000, &sink, /*keep_events=*/false);
        honest.fast_path = fast;
        honest.on_text(event_frame(sub, ev), deliver);
        honest.finish(deliver);
        EXPECT_EQ(honest.count, 1u);
      }
      ASSERT_EQ(deliver.size(), 1u);
      EXPECT_EQ(deliver[0].event, ev);
    }
  }
}

// A copy that would reach the cap first counts the events that came before
// it and wait for a signature verified elsewhere.
TEST_F(Frames, WaitingEventsAreCountedBeforeACopyReachesTheCap) {
  auto filter = nostr::Filter::read(Json::object());
  CountingSink sink;
  Json delivered = signed_note(alice, 5, "delivered");
  Json waiting = signed_note(alice, 6, "waiting");
  std::vector<relay::Accepted> deliver;
  relay::FrameHandler first(*filter, "q1", 5000, &sink, /*keep_events=*/false);
  first.on_text(event_frame("q1", delivered), deliver);
  (void)sink.claim(*nostr::Event::read(waiting));  // another task verifies it

  relay::FrameHandler capped(*filter, "q2", 2, &sink, /*keep_events=*/false);
  deliver.clear();
  EXPECT_EQ(capped.on_text(event_frame("q2", waiting), deliver), relay::FrameHandler::Step::Continue);
  EXPECT_EQ(capped.count, 0u);
  // The copy would be the first counted event and one more is waiting, which makes 2, the cap. The
  // handler therefore verifies the waiting event itself instead of relying on the other task,
  // counts it, then counts the copy and stops. Only the waiting event is handed out, as the copy
  // was delivered before.
  EXPECT_EQ(capped.on_text(event_frame("q2", delivered), deliver), relay::FrameHandler::Step::Stop);
  EXPECT_TRUE(capped.cap);
  EXPECT_EQ(capped.count, 2u);
  ASSERT_EQ(deliver.size(), 1u);  // the waiting event, verified here, from its kept text
  EXPECT_EQ(deliver[0].event, waiting);
}

TEST_F(Frames, SignatureBeingVerifiedElsewhereWaitsUnaccepted) {
  auto filter = nostr::Filter::read(Json::object());
  Json ev = signed_note(alice, 1, "pending");
  auto read = nostr::Event::read(ev);
  for (bool valid : {true, false}) {
    SCOPED_TRACE(valid);
    CountingSink sink;
    // Unknown makes the caller responsible for verifying and then calling settle. The test takes
    // that role, so the handler finds the signature claimed and puts the event aside.
    ASSERT_EQ(sink.claim(*read), relay::EventSink::SigState::Unknown);  // another task verifies
    relay::FrameHandler h(*filter, "q1", 5000, &sink, /*keep_events=*/false);
    std::vector<relay::Accepted> deliver;
    h.on_text(event_frame("q1", ev), deliver);
    EXPECT_EQ(h.count, 0u);
    EXPECT_TRUE(deliver.empty());
    // The signature is genuine in both rounds. That the event is dropped when false is settled
    // shows that the handler uses the shared outcome and does not verify again.
    sink.settle(*read, valid);  // the other task's outcome, taken as is
    h.finish(deliver);
    EXPECT_EQ(h.count, valid ? 1u : 0u);
    EXPECT_EQ(deliver.size(), valid ? 1u : 0u);
  }
  // Still unsettled when the cap comes near: verified here, and capped.
  CountingSink sink;
  (void)sink.claim(*read);
  // With a cap of 1 the waiting event alone could fill it, so it cannot be left aside: the answer
  // to this frame already decides whether to stop.
  relay::FrameHandler capped(*filter, "q1", 1, &sink, false);
  std::vector<relay::Accepted> deliver;
  EXPECT_EQ(capped.on_text(event_frame("q1", ev), deliver), relay::FrameHandler::Step::Stop);
  EXPECT_TRUE(capped.cap);
  EXPECT_EQ(capped.oldest_created_at, 1u);
}

TEST_F(Frames, SignatureTableStopsGrowingYetEveryEventIsStillChecked) {
  // A relay streaming distinct ids (with signatures that never verify) fills
  // the shared table only up to its bound.
  CountingSink sink;
  nostr::Event junk = *nostr::Event::read(signed_note(mallory, 1, "junk"));
  for (std::size_t i = 0; i < relay::EventSink::kMaxClaims + 100; ++i) {
    // Overwrites the first bytes of the id with the counter, which makes each claim a new entry
    // without signing thousands of events. The signature no longer fits, but claim does not verify
    // it.
    std::memcpy(junk.id.data(), &i, sizeof i);
    (void)sink.claim(junk);
  }
  EXPECT_EQ(sink.claims_held(), relay::EventSink::kMaxClaims);

  // Past the bound the checks still run for each event.
  auto filter = nostr::Filter::read(Json::object());
  // The table is full now, so neither event can be entered. The handler must still verify both by
  // itself: the forged one is refused and the genuine one delivered, and the table's size does not
  // move.
  relay::FrameHandler h(*filter, "q1", 5000, &sink, /*keep_events=*/false);
  Json ev = signed_note(alice, 1, "after the bound");
  Json forged = signed_note(alice, 2, "forged");
  forged["sig"] = signed_note(mallory, 2, "forged")["sig"];
  std::vector<relay::Accepted> deliver;
  h.on_text(event_frame("q1", forged), deliver);
  h.on_text(event_frame("q1", ev), deliver);
  h.finish(deliver);
  EXPECT_EQ(h.count, 1u);
  ASSERT_EQ(deliver.size(), 1u);
  EXPECT_EQ(deliver[0].event, ev);
  EXPECT_EQ(sink.claims_held(), relay::EventSink::kMaxClaims);
}

// The bytes one query holds are bounded as well as the number of events: the
// event that would pass the bound ends the query as the cap does (complete),
// also when events wait for a signature verified elsewhere.
TEST_F(Frames, AcceptedBytesAreBounded) {
  EXPECT_EQ(relay::kMaxQueryBytes, std::size_t{64} << 20);
  auto filter = nostr::Filter::read(Json::object());
  std::vector<std::string> frames;
  // Times 10 to 13 all have two digits, and ids, keys and signatures have fixed lengths, so the
  // four frames are equally long and the sizes below can be reckoned in whole frames.
  for (int i = 0; i < 4; ++i) frames.push_back(event_frame("q1", signed_note(alice, 10 + i, std::string(1000, 'x'))));
  const std::size_t frame_bytes = frames[0].size();
  for (const bool pending : {false, true}) {
    SCOPED_TRACE(pending ? "pending signatures" : "own verification");
    CountingSink sink;
    if (pending) {
      // Claims the signatures beforehand, so that the handler sets the events aside; element 2 of
      // a frame is its event.
      for (const auto& f : frames) (void)sink.claim(*nostr::Event::read(Json::parse(f)[2]));
    }
    relay::FrameHandler h(*filter, "q1", 5000, pending ? &sink : nullptr, /*keep_events=*/!pending);
    // Two frames fit and a third would need 3 of the 2.5 frames allowed, so the third call must
    // answer Stop without accepting its event.
    h.max_bytes = 2 * frame_bytes + frame_bytes / 2;  // room for two and a half frames
    std::vector<relay::Accepted> deliver;
    relay::FrameHandler::Step step = relay::FrameHandler::Step::Continue;
    std::size_t sent = 0;
    while (step == relay::FrameHandler::Step::Continue && sent < frames.size()) step = h.on_text(frames[sent++], deliver);
    h.finish(deliver);
    EXPECT_EQ(step, relay::FrameHandler::Step::Stop);
    // The frame that breaks the bound has been read but is left out of count and bytes, which both
    // stay at two frames. The waiting events must be charged too, or the pending round would read
    // all four.
    EXPECT_EQ(sent, 3u);
    EXPECT_TRUE(h.cap);
    EXPECT_EQ(h.count, 2u);
    EXPECT_EQ(h.bytes, 2 * frame_bytes);
    if (!pending) {
      EXPECT_EQ(h.events.size(), 2u);
    }
  }
}

TEST(Frames2, ChannelByteBudget) {
  EXPECT_EQ(relay::kMaxChannelBytes, std::size_t{64} << 20);
  // With 60 held, 41 would make 101 and is refused, and the refusal leaves the 60 unchanged; 40
  // then fills the budget exactly. Giving back 60 leaves 40, so 60 fits again.
  relay::ByteBudget budget(100);
  EXPECT_TRUE(budget.try_take(60));
  EXPECT_FALSE(budget.try_take(41));
  EXPECT_TRUE(budget.try_take(40));
  EXPECT_FALSE(budget.try_take(1));
  budget.give_back(60);
  EXPECT_TRUE(budget.try_take(60));
  // The full budget plus SIZE_MAX wraps round to 99, which looks as if it fitted; the test must be
  // made without that sum.
  EXPECT_FALSE(budget.try_take(SIZE_MAX));
  EXPECT_EQ(budget.held(), 100u);
}

// Closing a connection sends a Close frame without status and does not wait
// for the relay's answer: a relay that has stopped reading cannot hold it up.
TEST(Close, PooledCloseDoesNotWaitForTheRelay) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  asio::io_context io;
  // Port 0 lets the system choose a free port, so test runs side by side do not collide.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  std::promise<void> closed;
  // A masked Close frame with no payload is six bytes long: two of header and four of masking key.
  std::array<std::uint8_t, 6> frame{};
  std::thread server([&] {
    boost::beast::websocket::stream<tcp::socket> ws(acceptor.accept());
    ws.accept();
    // Reads nothing until the client is done, then the raw bytes it sent.
    closed.get_future().wait_for(std::chrono::seconds(5));
    boost::system::error_code ec;
    // Reads from the socket below the WebSocket layer, which would otherwise take in the Close
    // frame and answer it, hiding the raw bytes.
    asio::read(ws.next_layer(), asio::buffer(frame), ec);
  });
  const auto deadline = relay::Clock::now() + std::chrono::seconds(5);
  // co_spawn wants a default-constructible result: carried in an optional.
  auto connect = [&]() -> boost::asio::awaitable<std::optional<sorv::Result<relay::ConnPtr>>> {
    // Goes straight to the connection step, since the URL policy refuses both plain ws and a
    // loopback address.
    co_return co_await relay::connect_direct("ws://127.0.0.1:" + std::to_string(port) + "/", deadline);
  };
  auto conn = *boost::asio::co_spawn(sorv::runtime::executor(), connect(), boost::asio::use_future).get();
  ASSERT_TRUE(conn.ok()) << conn.error();
  const auto start = relay::Clock::now();
  boost::asio::co_spawn(sorv::runtime::executor(), (*conn)->close(std::chrono::seconds(2)), boost::asio::use_future)
      .get();
  const auto took = relay::Clock::now() - start;
  // Released after close() has returned, so the server cannot have helped it to finish. The join
  // that follows also makes the server's write to the frame buffer visible before it is checked.
  closed.set_value();
  server.join();
  EXPECT_LT(took, std::chrono::milliseconds(1000));  // the bound is 2 s; nothing waited for it
  EXPECT_EQ(frame[0], 0x88);  // FIN, Close
  EXPECT_EQ(frame[1], 0x80);  // masked, no status, no reason
}

TEST(Limits, BudgetsDefaultAndClamp) {
  struct Case {
    std::optional<std::uint64_t> timeout_ms;
    std::uint64_t query, subscribe;
  };
  // The columns are the given timeout and the resulting query and subscribe budgets. An absent
  // value takes the default of each, 8000 and 5000. A given one is used for both and cut at 60000;
  // 0 stays 0 and does not mean the default.
  const Case cases[] = {
      {std::nullopt, 8000, 5000}, {0, 0, 0},         {1, 1, 1},
      {8000, 8000, 8000},         {59999, 59999, 59999}, {60000, 60000, 60000},
      {60001, 60000, 60000},      {90000, 60000, 60000}, {120000, 60000, 60000},
      {UINT64_MAX, 60000, 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout_ms ? std::to_string(*c.timeout_ms) : "absent");
    EXPECT_EQ(relay::budget_ms(c.timeout_ms, relay::kQueryBudgetMs), c.query);
    EXPECT_EQ(relay::budget_ms(c.timeout_ms, relay::kSubscribeBudgetMs), c.subscribe);
  }
}

TEST(Frames2, FilterTextIsCutByCharacters) {
  // The opening quote counts as a character: the cut text is that quote and 1999 letters, and no
  // closing quote is added.
  Json v = std::string(3000, 'e');
  EXPECT_EQ(relay::compact_json_prefix(v, 2000).size(), 2000u);
  Json u = std::string("\xc3\xa9\xc3\xa9\xc3\xa9");  // three 2-byte characters
  // Three characters are the quote and two letters, five bytes in all. A cut after three bytes
  // would also happen to fall between letters, but would keep only one of them.
  EXPECT_EQ(relay::compact_json_prefix(u, 3), "\"\xc3\xa9\xc3\xa9");
}

// The route rules: what a query answers before any socket, for each state
// of the proxy settings.
class Routes : public ::testing::Test {
 protected:
  // Gives each test a data folder of its own, so the user's real proxy settings are neither read
  // nor changed. The variable has to be set before config_path() is called.
  void SetUp() override {
    char tmpl[] = "/tmp/sorv-route-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Puts the settings into a given state: no file for nullopt, otherwise a file with exactly this
  // text, valid or not.
  void proxy_file(const std::optional<std::string>& content) {
    auto path = *sorv::proxy::config_path();
    // Removes the whole folder, so nothing is left over from the case before. This relies on SetUp
    // having pointed the data folder at the temporary one.
    std::filesystem::remove_all(path.parent_path());
    if (content) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << *content;
    }
    // Drops the settings held in memory; without it the next query would still go by the file of
    // the case before.
    sorv::proxy::testing::reset();
  }
  // Runs a whole query with an empty filter and a budget of 2000 ms, and blocks until it has
  // answered.
  relay::RelayQueryResult query(const std::string& url) {
    return boost::asio::co_spawn(sorv::runtime::executor(),
                                 relay::relay_query(url, Json::object(), 2000),
                                 boost::asio::use_future)
        .get();
  }
  std::filesystem::path root_;
};

TEST_F(Routes, RefusalsComeBeforeAnySocket) {
  const std::string required = "proxy required but not available — refusing direct connection";
  const std::string onion = ".onion relay requires a SOCKS proxy — refusing direct resolution";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* url;
    std::string error;
  };
  // The rows fix the order of the checks: the URL policy speaks before the proxy rules, and a
  // required proxy before the onion rule. A file that cannot be parsed counts as "required", so it
  // never leads to a direct connection. In the last row the blank does not spoil the proxy URL:
  // the error comes from the socks5 step.
  const Case cases[] = {
      {"required, no proxy", R"({"required":true,"url":""})", "wss://relay.example.com", required},
      {"required, onion", R"({"required":true,"url":""})", "ws://abc.onion", required},
      {"unreadable file", "{{{", "wss://relay.example.com", required},
      {"no proxy, onion", std::nullopt, "ws://abc.onion", onion},
      {"no proxy, onion over wss", R"({"required":false,"url":""})", "wss://abc.onion", onion},
      {"policy before route", R"({"required":true,"url":""})", "wss://127.0.0.1", kPrivate},
      {"port-less proxy from the file", R"({"required":true,"url":"socks5://127.0.0.1"})",
       "wss://relay.example.com", "proxy connect: proxy missing port"},
      {"proxy url with blanks from the file", R"({"url":" socks5://127.0.0.1:1"})",
       "wss://relay.example.com", "proxy connect: socks5: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proxy_file(c.file);
    auto r = query(c.url);
    ASSERT_TRUE(r.error);
    // Compares just the start of the message, because what follows "socks5: " depends on the
    // system's own error text.
    EXPECT_EQ(r.error->substr(0, c.error.size()), c.error);
    EXPECT_TRUE(r.events.empty());
    EXPECT_FALSE(r.complete);
  }
}

TEST_F(Routes, ResultIsWrittenInItsFieldOrder) {
  relay::RelayQueryResult r;
  r.error = "send failed";
  // Compared as text because parsed JSON would hide the order; sorted keys would put "complete"
  // first.
  EXPECT_EQ(r.to_text(), R"({"events":[],"error":"send failed","complete":false})");
}

}  // namespace
