// The fan-out subscription: one filter over up to 50 relays under one shared
// deadline, de-duplicated and streamed to the caller in batches.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

namespace sorv::relay {

namespace asio = boost::asio;

inline constexpr std::size_t kMaxSubscribeRelays = 50;
inline constexpr std::size_t kBatchSize = 20;
inline constexpr std::chrono::milliseconds kBatchQuiet{50};
inline constexpr int kMaxPages = 20;

struct SubscribeArgs {
  std::string sub_id;
  std::vector<std::string> urls;
  nlohmann::json filter;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::map<std::string, std::uint64_t>> relay_caps;
};

// Receives each batch: {"done","events","relaysEosed","relaysTotal"} and, in
// the last one, "failedUrls". Called from runtime threads, one at a time.
using BatchEmitter = std::function<void(nlohmann::json batch)>;

// Runs the whole subscription; returns after the last batch was emitted.
asio::awaitable<void> subscribe(SubscribeArgs args, BatchEmitter emit);

// Capacity of the subscription's channel for the filter's limit.
std::size_t channel_capacity(std::optional<std::uint64_t> limit);

// The filter's "limit" when it is a non-negative integer.
std::optional<std::uint64_t> filter_limit(const nlohmann::json& filter);

}  // namespace sorv::relay
