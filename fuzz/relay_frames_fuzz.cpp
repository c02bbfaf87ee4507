// Any sequence of text frames through the frame handling of one relay query:
// the first line is the filter, every further line one frame from the relay.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "nostr/filter.hpp"
#include "relay/query.hpp"

namespace {

struct NullSink : sorv::relay::EventSink {
  boost::asio::awaitable<void> deliver(nlohmann::json) override { co_return; }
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

  NullSink sink;
  // Alternate between a subscription query (with sink) and a lookup.
  const bool with_sink = size % 2 == 0;
  sorv::relay::FrameHandler frames(*filter, "q7", 50, with_sink ? &sink : nullptr,
                                   /*keep_events=*/size % 3 != 0);
  std::string_view rest = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view frame = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::vector<nlohmann::json> deliver;
    if (frames.on_text(frame, deliver) == sorv::relay::FrameHandler::Step::Stop) break;
    if (!deliver.empty() && !with_sink) __builtin_trap();  // a lookup never delivers
  }
  std::vector<nlohmann::json> rest_delivered;
  frames.finish(rest_delivered);
  if (frames.events.size() > 50 || frames.count > 50) __builtin_trap();
  return 0;
}
