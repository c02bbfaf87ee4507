// Redaction cost per message: the page sends batches of console lines joined
// into one message, and every message passes the five redaction passes.
#include <string>

#include <benchmark/benchmark.h>

#include "logger/logger.hpp"

namespace {

std::string batch(int lines, bool with_secrets) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    out += "[LOG] 2026-12-17T05:00:00.000Z [pager] loaded 20 notes from wss://relay.example.com/ in 143 ms";
    if (with_secrets && i % 10 == 0) out += " nsec1qqqsyqcyq5rqwzqfpg9scrgwpugpzysn and {\"secret\":\"hunter2\"}";
    out += '\n';
  }
  return out;
}

void BM_Redact(benchmark::State& state) {
  const std::string msg = batch(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(sorv::logger::redact(msg));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(msg.size()));
}
BENCHMARK(BM_Redact)->Args({1, 0})->Args({100, 0})->Args({100, 1})->Args({5000, 1});

}  // namespace

BENCHMARK_MAIN();
