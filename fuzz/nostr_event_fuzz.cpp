// Event reading and checking, and filter reading, on arbitrary input. The
// one-pass text reader must agree with the JSON-library reader.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nostr/encoding.hpp"
#include "nostr/event.hpp"
#include "nostr/filter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fast = sorv::nostr::Event::parse(text);
  const auto json = nlohmann::json::parse(text, nullptr, false);
  // The JSON library takes a NUL byte as the end of its input; no JSON text
  // holds one, so such inputs only have to be survived, not agreed on.
  if (text.find('\0') != std::string_view::npos) {
    if (!json.is_discarded()) {
      (void)sorv::nostr::Event::read(json);
      (void)sorv::nostr::Filter::read(json);
    }
    return 0;
  }
  const auto id = sorv::nostr::Event::parse_id(text);
  if (json.is_discarded()) {
    if (fast.ok() || id) std::abort();
    return 0;
  }
  // The id alone reads as the JSON library's value holds it.
  {
    auto it = json.is_object() ? json.find("id") : json.end();
    sorv::nostr::Bytes32 expected;
    const bool has = it != json.end() && it->is_string() &&
                     sorv::nostr::from_hex(it->get_ref<const std::string&>(), expected);
    if (has != id.has_value() || (has && *id != expected)) std::abort();
  }
  auto slow = sorv::nostr::Event::read(json);
  if (fast.ok() != slow.ok()) std::abort();
  if (fast.ok()) {
    if (!(*fast == *slow)) std::abort();
    (void)sorv::nostr::verify(*fast);
    // What we write reads back as the same event.
    auto again = sorv::nostr::Event::read(fast->to_json());
    if (!again.ok() || !(*again == *fast)) std::abort();
  } else if (fast.error() != slow.error()) {
    std::abort();
  }
  auto filter = sorv::nostr::Filter::read(json);
  if (filter.ok() && slow.ok()) (void)filter->matches(*slow);
  return 0;
}
