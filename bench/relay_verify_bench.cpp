// The verification cost behind a relay read: bare BIP-340 verification with
// libsecp256k1 (the physical limit per core), and the relay code's checks on
// one received frame.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include "nostr/event.hpp"
#include "nostr/filter.hpp"
#include "relay/checks.hpp"
#include "relay/query.hpp"

namespace {

// Measures signature checking alone, then a whole event and a whole EVENT frame, and finally the
// separate stages of reading a frame. The first three benchmarks make their own input, while the
// stage benchmarks share one signed note built on first use, so their times refer to the same
// bytes and can be set against each other. One iteration counts as one item, which makes the
// reported rate events, frames or checks per second.
void BM_SchnorrVerify(benchmark::State& state) {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  std::array<unsigned char, 32> seckey{}, msg{}, aux{};
  // The fixed seed yields the same key and message on every run, and the all-zero aux keeps the
  // signature the same too.
  std::mt19937_64 rng(7);
  for (auto& b : seckey) b = static_cast<unsigned char>(rng());
  for (auto& b : msg) b = static_cast<unsigned char>(rng());
  secp256k1_keypair keypair;
  if (!secp256k1_keypair_create(ctx, &keypair, seckey.data())) state.SkipWithError("key");
  secp256k1_xonly_pubkey pub;
  // The null argument drops the parity of the public key, because BIP-340 verification takes only
  // the x coordinate.
  if (!secp256k1_keypair_xonly_pub(ctx, &pub, nullptr, &keypair)) state.SkipWithError("pub");
  std::array<unsigned char, 64> sig{};
  if (!secp256k1_schnorrsig_sign32(ctx, sig.data(), msg.data(), &keypair, aux.data())) state.SkipWithError("sign");
  for (auto _ : state) {
    benchmark::DoNotOptimize(secp256k1_schnorrsig_verify(ctx, sig.data(), msg.data(), msg.size(), &pub));
  }
  state.SetItemsProcessed(state.iterations());
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_SchnorrVerify);

nlohmann::json sample_event() {
  auto key = sorv::nostr::SecretKey::generate();
  sorv::nostr::UnsignedEvent u;
  u.created_at = 1700000000;
  u.kind = 1;
  u.tags = {{"t", "bench"}, {"p", std::string(64, 'a')}};
  u.content = std::string(280, 'x');
  return sorv::nostr::sign(u, key)->to_json();
}

// Starts from a parsed JSON value, so the cost of parsing text is not in this time.
void BM_AuthenticEvent(benchmark::State& state) {
  const nlohmann::json ev = sample_event();
  for (auto _ : state) benchmark::DoNotOptimize(sorv::relay::authentic_event(ev));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuthenticEvent);

// One EVENT frame through the whole frame handling of a lookup (parse,
// checks, keep).
void BM_EventFrame(benchmark::State& state) {
  const std::string frame = nlohmann::json::array({"EVENT", "q1", sample_event()}).dump();
  auto filter = sorv::nostr::Filter::read(nlohmann::json::parse(R"({"kinds":[1]})"));
  for (auto _ : state) {
    // A new handler per iteration starts with no events and a zero count. One kept across the loop
    // would carry the earlier copies of this same event along and move towards its cap of 5000.
    sorv::relay::FrameHandler h(*filter, "q1", 5000, nullptr);
    std::vector<sorv::relay::Accepted> deliver;
    h.on_text(frame, deliver);
    benchmark::DoNotOptimize(h.events);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventFrame);

// The stages of reading one EVENT frame of a subscription, each alone, on
// a note shaped like relay_bench's.
struct Note {
  sorv::nostr::Event event;
  std::string object;  // the event as a relay sends it
  std::string frame;
};
// The function-local static is built once, on the first call, and the reference stays valid until
// the program ends.
const Note& note() {
  static const Note n = [] {
    auto key = sorv::nostr::SecretKey::generate();
    sorv::nostr::UnsignedEvent u;
    u.created_at = 1700000000;
    u.kind = 1;
    u.tags = {{"t", "shared"}};
    u.content = "shared 42 " + std::string(200, 'x');
    auto ev = *sorv::nostr::sign(u, key);
    const std::string object = ev.to_json().dump();
    // The frame is joined around the object text, so it holds exactly the bytes that the parse
    // stages read alone.
    return Note{ev, object, "[\"EVENT\",\"q1\"," + object + "]"};
  }();
  return n;
}

struct BenchSink : sorv::relay::EventSink {
  boost::asio::awaitable<bool> deliver(sorv::relay::Accepted) override { co_return true; }
};

// A copy of an event the subscription already delivered.
void BM_StageDuplicateCheck(benchmark::State& state) {
  auto filter = sorv::nostr::Filter::read(nlohmann::json::parse(R"({"kinds":[1]})"));
  // Declared before the handler that points to it, so it is destroyed after it. The note is
  // registered here ahead of the loop, which makes even the first timed frame a repeat.
  BenchSink sink;
  (void)sink.first_delivery(note().event);
  // This handler lives through the whole loop, so the count and byte limits are set to their
  // maximum and events are not kept; otherwise a long run could reach a limit or grow in memory.
  sorv::relay::FrameHandler h(*filter, "q1", UINT64_MAX, &sink, /*keep_events=*/false);
  h.max_bytes = SIZE_MAX;
  std::vector<sorv::relay::Accepted> deliver;
  for (auto _ : state) benchmark::DoNotOptimize(h.on_text(note().frame, deliver));
  // Confirms that the intended path was timed: after 1000 iterations the count must be 1000 with
  // nothing queued for delivery, or the result is reported as an error.
  if (h.count != static_cast<std::size_t>(state.iterations()) || !deliver.empty()) state.SkipWithError("not taken as a copy");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StageDuplicateCheck);

void BM_StageEventParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sorv::nostr::Event::parse(note().object));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StageEventParse);

void BM_StageIdHash(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sorv::nostr::id_matches(note().event));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StageIdHash);

// The event holds its public key as raw bytes, whereas BM_SchnorrVerify starts from a key already
// in the library's form, so the two times do not cover equal work.
void BM_StageSignature(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sorv::nostr::signature_valid(note().event));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StageSignature);

// The JSON value of a first copy, built to be handed to the page.
void BM_StageJsonValue(benchmark::State& state) {
  const std::string& t = note().object;
  // The false turns exceptions off: malformed text would give a discarded value instead of a
  // throw.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(t.begin(), t.end(), nullptr, false));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StageJsonValue);

}  // namespace

BENCHMARK_MAIN();
