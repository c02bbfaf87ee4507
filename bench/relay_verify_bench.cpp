// The verification cost behind a relay read: bare BIP-340 verification with
// libsecp256k1 (the physical limit per core), and the relay code's checks on
// one received frame.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include "nostr/event.hpp"
#include "nostr/filter.hpp"
#include "relay/checks.hpp"
#include "relay/query.hpp"

namespace {

void BM_SchnorrVerify(benchmark::State& state) {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  std::array<unsigned char, 32> seckey{}, msg{}, aux{};
  std::mt19937_64 rng(7);
  for (auto& b : seckey) b = static_cast<unsigned char>(rng());
  for (auto& b : msg) b = static_cast<unsigned char>(rng());
  secp256k1_keypair keypair;
  if (!secp256k1_keypair_create(ctx, &keypair, seckey.data())) state.SkipWithError("key");
  secp256k1_xonly_pubkey pub;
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
    sorv::relay::FrameHandler h(*filter, "q1", 5000, nullptr);
    std::vector<sorv::relay::Accepted> deliver;
    h.on_text(frame, deliver);
    benchmark::DoNotOptimize(h.events);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventFrame);

}  // namespace

BENCHMARK_MAIN();
