// Any sequence of text frames through the frame handling of one relay query:
// the first line is the filter, every further line one frame from the relay.
// The text-first path for plain EVENT frames must decide exactly as the
// whole-frame parse does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nostr/filter.hpp"
#include "relay/query.hpp"

namespace {

struct NullSink : sorv::relay::EventSink {
  boost::asio::awaitable<bool> deliver(sorv::relay::Accepted) override { co_return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto nl = input.find('\n');
  std::string_view filter_text = input.substr(0, nl);
  nlohmann::json filter_json =
      nlohmann::json::parse(filter_text.begin(), filter_text.end(), nullptr, false);
  if (filter_json.is_discarded()) filter_json = nlohmann::json::object();
  auto filter = sorv::nostr::Filter::read(filter_json);
  if (!filter) return 0;
  (void)sorv::relay::compact_json_prefix(filter_json, 2000);

  // Alternate between a subscription query (with sink) and a lookup.
  const bool with_sink = size % 2 == 0;
  const bool keep = size % 3 != 0;
  NullSink sink_fast, sink_slow;
  sorv::relay::FrameHandler fast(*filter, "q7", 50, with_sink ? &sink_fast : nullptr, keep);
  sorv::relay::FrameHandler slow(*filter, "q7", 50, with_sink ? &sink_slow : nullptr, keep);
  slow.fast_path = false;
  std::string_view rest = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  std::vector<sorv::relay::Accepted> delivered_fast, delivered_slow;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view frame = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    auto a = fast.on_text(frame, delivered_fast);
    auto b = slow.on_text(frame, delivered_slow);
    if (a != b) __builtin_trap();
    if (a == sorv::relay::FrameHandler::Step::Stop) break;
  }
  fast.finish(delivered_fast);
  slow.finish(delivered_slow);
  if (!with_sink && !delivered_fast.empty()) __builtin_trap();  // a lookup never delivers
  if (fast.events != slow.events || fast.count != slow.count || delivered_fast != delivered_slow ||
      fast.eose != slow.eose || fast.cap != slow.cap || fast.bytes != slow.bytes || fast.oldest_created_at != slow.oldest_created_at)
    __builtin_trap();
  if (fast.events.size() > 50 || fast.count > 50) __builtin_trap();
  return 0;
}
