/*
 * Checks the event JSON handed over for signing, converts it to a nostr::UnsignedEvent, and tells
 * which kinds need consent first. A bad kind or tag is an error, whereas content, tags or
 * created_at of the wrong type count as absent. The functions share no state, and the caller
 * passes the time in.
 */
#include "signer/unsigned_event.hpp"

#include <chrono>
#include <string>

namespace sorv::signer {

bool is_sensitive_kind(std::uint16_t kind) {
  switch (kind) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 62:  // request to vanish: asks relays to erase the whole account
    case 9734:
    case 10002:
    case 10050:
    case 23194:
      return true;
    default:
      return false;
  }
}

std::uint64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge value.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

Result<nostr::UnsignedEvent> read_unsigned_event(const nlohmann::json& value, std::uint64_t now) {
  nostr::UnsignedEvent ev;
  const nlohmann::json* member = nullptr;
  // Answers null for a non-object too, so such input ends as "missing kind".
  auto find = [&](const char* name) -> const nlohmann::json* {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };

  // A JSON integer without sign, fraction or exponent is the only kind form;
  // the reader keeps such numbers as unsigned integers.
  member = find("kind");
  if (!member || !member->is_number_unsigned()) return fail("missing kind");
  const std::uint64_t kind = member->get<std::uint64_t>();
  // Must precede the narrowing below, which would turn 65537 into kind 1.
  if (kind > 65535) return fail("kind " + std::to_string(kind) + " out of range (0..=65535)");
  ev.kind = static_cast<std::uint16_t>(kind);

  member = find("content");
  if (member && member->is_string()) ev.content = member->get<std::string>();

  member = find("tags");
  if (member && member->is_array()) {
    ev.tags.reserve(member->size());
    for (const auto& tag : *member) {
      if (!tag.is_array()) return fail("tag is not an array");
      if (tag.empty()) return fail("empty tag array");
      for (const auto& element : tag) {
        if (!element.is_string()) return fail("tag element is not a string");
      }
      auto read = nostr::read_tag(tag);
      if (!read) return fail("bad tag: " + read.error());
      ev.tags.push_back(std::move(*read));
    }
  }

  member = find("created_at");
  // A negative, fractional or textual time falls back to `now`.
  ev.created_at = member && member->is_number_unsigned() ? member->get<std::uint64_t>() : now;
  return ev;
}

}  // namespace sorv::signer
