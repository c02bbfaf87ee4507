// Reading the event the web client hands to sign_event. Only "kind",
// "content", "tags" and "created_at" are read; every other member is ignored.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "nostr/event.hpp"

namespace sorv::signer {

// The eight kinds whose signing needs the user's confirmation: profile (0),
// note (1), contact list (3), deletion (5), zap request (9734), relay list
// (10002), DM relay list (10050) and wallet-connect request (23194).
bool is_sensitive_kind(std::uint16_t kind);

// Reads kind, content, tags and created_at in that order; the first error is
// the result. `now` is the created_at used when none is given.
Result<nostr::UnsignedEvent> read_unsigned_event(const nlohmann::json& value, std::uint64_t now);

// The current time in Unix seconds.
std::uint64_t unix_now();

}  // namespace sorv::signer
