// The two checks every received event passes before it is kept: it is
// authentic (its id is the hash of its content and the signature is its
// author's) and it matches the filter the query sent.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "nostr/event.hpp"
#include "nostr/filter.hpp"

namespace sorv::relay {

// The event, when the value reads as an event whose id and signature verify.
std::optional<nostr::Event> authentic_event(const nlohmann::json& value);

bool matches_filter(const nostr::Filter& filter, const nostr::Event& event);

}  // namespace sorv::relay
