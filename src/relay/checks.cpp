/*
 * Turns received JSON into an event only if it parses and verifies, and applies a query's filter
 * to such events.
 */
#include "relay/checks.hpp"

namespace sorv::relay {

std::optional<nostr::Event> authentic_event(const nlohmann::json& value) {
  auto event = nostr::Event::read(value);
  if (!event) return std::nullopt;
  if (!nostr::verify(*event)) return std::nullopt;
  return std::move(*event);
}

bool matches_filter(const nostr::Filter& filter, const nostr::Event& event) {
  return filter.matches(event);
}

}  // namespace sorv::relay
