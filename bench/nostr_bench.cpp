// The full event check (read + id + BIP-340 verification, what the relay
// code runs on every received event) next to the bare libsecp256k1
// verification of the same events, and the ratio of the two.
//
//   nostr_bench                       run and print the ratios (on a busy machine add
//                                     --benchmark_repetitions=5: the ratios then use medians)
//   nostr_bench --dump-events=FILE    write the events (one JSON per line) and exit
//   nostr_bench --events=FILE         measure these events (as written by --dump-events)
//   node bench/nostr_verify_bench.mjs build/src/nostr/nostr_bench
//                                     the same events through nostr-tools' verifyEvent, side by side
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include "nostr/encoding.hpp"
#include "nostr/event.hpp"
#include "nostr/secp.hpp"

using namespace sorv::nostr;

namespace {

struct Sample {
  std::string text;
  nlohmann::json value;
  Event event;
  secp256k1_xonly_pubkey key;
};

// Real-looking traffic: short notes, replies with e/p tags, long-form
// articles, reactions, a contact list.
std::vector<Sample> make_samples() {
  std::vector<Sample> out;
  const std::string hex64 = std::string(64, 'a');
  for (int i = 0; i < 64; ++i) {
    const SecretKey key = SecretKey::generate();
    UnsignedEvent u;
    u.created_at = 1700000000 + static_cast<std::uint64_t>(i) * 37;
    switch (i % 5) {
      case 0:
        u.kind = 1;
        u.content = "GM nostr! Coffee first, then code. \xE2\x98\x95 #coffee";
        u.tags = {{"t", "coffee"}};
        break;
      case 1:
        u.kind = 1;
        u.content = "Replying to your thread: I think the relay should \"just\" drop it.\nAgreed?";
        u.tags = {{"e", hex64, "wss://relay.damus.io", "root"}, {"e", hex64, "", "reply"}, {"p", hex64}, {"p", hex64}};
        break;
      case 2:
        u.kind = 30023;
        for (int k = 0; k < 40; ++k) u.content += "A paragraph of a long-form article with some *markdown* and a link https://example.com/x. ";
        u.tags = {{"d", "my-article"}, {"title", "Notes"}, {"published_at", "1700000000"}, {"t", "essay"}};
        break;
      case 3:
        u.kind = 7;
        u.content = "+";
        u.tags = {{"e", hex64}, {"p", hex64}, {"k", "1"}};
        break;
      default:
        u.kind = 3;
        for (int k = 0; k < 150; ++k) u.tags.push_back({"p", to_hex(SecretKey::generate().public_key().bytes())});
        break;
    }
    auto ev = sign(u, key);
    Sample s;
    s.value = ev->to_json();
    s.text = s.value.dump();
    s.event = *ev;
    if (secp256k1_xonly_pubkey_parse(detail::secp_context(), &s.key, ev->pubkey.data()) != 1) std::abort();
    out.push_back(std::move(s));
  }
  return out;
}

// Events to measure, one JSON per line, instead of fresh ones (--events=FILE).
std::string g_events_file;

std::vector<Sample> load_samples(const std::string& path) {
  std::vector<Sample> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Sample s;
    s.text = line;
    s.value = nlohmann::json::parse(line);
    s.event = *Event::read(s.value);
    if (secp256k1_xonly_pubkey_parse(detail::secp_context(), &s.key, s.event.pubkey.data()) != 1) std::abort();
    out.push_back(std::move(s));
  }
  if (out.empty()) {
    std::fprintf(stderr, "nostr_bench: no events in %s\n", path.c_str());
    std::exit(1);
  }
  return out;
}

const std::vector<Sample>& samples() {
  static const std::vector<Sample> s = g_events_file.empty() ? make_samples() : load_samples(g_events_file);
  return s;
}

// The samples of one shape (state.range(0) in 0..4), or all of them (-1).
std::vector<const Sample*> pick(const benchmark::State& state) {
  std::vector<const Sample*> out;
  for (std::size_t i = 0; i < samples().size(); ++i)
    if (state.range(0) < 0 || static_cast<std::int64_t>(i % 5) == state.range(0)) out.push_back(&samples()[i]);
  return out;
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgName("shape");
  for (int a : {-1, 0, 1, 2, 3, 4}) b->Arg(a);
}
const char* const kShapeNames[] = {"short note", "reply with e/p tags", "long-form article (4 KB)",
                                   "reaction", "contact list (150 p tags)"};

// Bare signature verification, key already parsed.
void BM_BareSchnorrVerify(benchmark::State& state) {
  const auto ss = pick(state);
  std::size_t i = 0;
  for (auto _ : state) {
    const Sample& s = *ss[i++ % ss.size()];
    benchmark::DoNotOptimize(
        secp256k1_schnorrsig_verify(detail::secp_context(), s.event.sig.data(), s.event.id.data(), 32, &s.key));
  }
}
BENCHMARK(BM_BareSchnorrVerify)->Apply(shapes);

// Bare verification including the x-only key parse (a square root), which
// libsecp256k1 needs before it can verify from 32 key bytes.
void BM_BareParseKeyAndVerify(benchmark::State& state) {
  const auto ss = pick(state);
  std::size_t i = 0;
  for (auto _ : state) {
    const Sample& s = *ss[i++ % ss.size()];
    secp256k1_xonly_pubkey key;
    benchmark::DoNotOptimize(secp256k1_xonly_pubkey_parse(detail::secp_context(), &key, s.event.pubkey.data()) == 1 &&
                             secp256k1_schnorrsig_verify(detail::secp_context(), s.event.sig.data(), s.event.id.data(),
                                                         32, &key) == 1);
  }
}
BENCHMARK(BM_BareParseKeyAndVerify)->Apply(shapes);

// From the raw JSON text: one-pass read, canonical form, SHA-256, key parse, verify.
void BM_FullCheckFromText(benchmark::State& state) {
  const auto ss = pick(state);
  std::size_t i = 0;
  for (auto _ : state) {
    auto ev = Event::parse(ss[i++ % ss.size()]->text);
    benchmark::DoNotOptimize(ev.ok() && verify(*ev));
  }
}
BENCHMARK(BM_FullCheckFromText)->Apply(shapes);

// From an already-parsed JSON value, as the relay frame reader hands it over.
void BM_FullCheckFromJsonValue(benchmark::State& state) {
  const auto ss = pick(state);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(read_authentic(ss[i++ % ss.size()]->value).has_value());
}
BENCHMARK(BM_FullCheckFromJsonValue)->Apply(shapes);

// From text through the JSON library's DOM, for comparison.
void BM_FullCheckViaJsonDom(benchmark::State& state) {
  const auto ss = pick(state);
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(read_authentic(nlohmann::json::parse(ss[i++ % ss.size()]->text)).has_value());
}
BENCHMARK(BM_FullCheckViaJsonDom)->Apply(shapes);

// The part before the signature: read + id.
void BM_ReadAndIdOnly(benchmark::State& state) {
  const auto ss = pick(state);
  std::size_t i = 0;
  for (auto _ : state) {
    auto ev = Event::parse(ss[i++ % ss.size()]->text);
    benchmark::DoNotOptimize(ev.ok() && id_matches(*ev));
  }
}
BENCHMARK(BM_ReadAndIdOnly)->Apply(shapes);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One run per benchmark, or with --benchmark_repetitions the median.
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians.contains(r.run_name.str()))
        ns[r.run_name.str()] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        ns[r.run_name.str()] = r.GetAdjustedRealTime();
        medians.insert(r.run_name.str());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--dump-events=", 0) == 0) {
      std::ofstream out(arg.substr(14));
      for (const auto& s : samples()) out << s.text << '\n';
      return out ? 0 : 1;
    }
    if (arg.rfind("--events=", 0) == 0) g_events_file = arg.substr(9);
  }
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
    if (std::string_view(argv[i]).rfind("--events=", 0) != 0) args.push_back(argv[i]);
  int nargs = static_cast<int>(args.size());
  benchmark::Initialize(&nargs, args.data());
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio to bare secp256k1_schnorrsig_verify on the same events (goal: full check <= 1.15)\n");
  std::printf("  %-28s %-12s %-12s %-12s %-12s\n", "events", "from text", "from value", "via DOM", "read+id");
  for (int a : {-1, 0, 1, 2, 3, 4}) {
    const std::string suffix = "/shape:" + std::to_string(a);
    const double bare = reporter.ns["BM_BareSchnorrVerify" + suffix];
    if (bare <= 0) continue;
    auto ratio = [&](const char* name) {
      const auto it = reporter.ns.find(std::string(name) + suffix);
      return it == reporter.ns.end() ? 0.0 : it->second / bare;
    };
    std::printf("  %-28s %-12.3f %-12.3f %-12.3f %-12.3f\n", a < 0 ? "mix of all" : kShapeNames[a],
                ratio("BM_FullCheckFromText"), ratio("BM_FullCheckFromJsonValue"), ratio("BM_FullCheckViaJsonDom"),
                ratio("BM_ReadAndIdOnly"));
  }
  benchmark::Shutdown();
  return 0;
}
