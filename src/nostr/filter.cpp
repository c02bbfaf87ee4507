/*
 * Turns a JSON filter object into a Filter and tests events against it. Reading stops at the first
 * bad member, so the caller gets either a complete filter or an error text. Matching requires
 * every condition to hold, while the values inside one set are alternatives. The limit and search
 * values are only stored for the caller.
 */
#include "nostr/filter.hpp"

#include <algorithm>

#include "nostr/encoding.hpp"
#include "nostr/swar.hpp"

namespace sorv::nostr {
namespace {

Error field_error(std::string_view name, std::string_view what) {
  return fail("\"" + std::string(name) + "\" must be " + std::string(what));
}

// The unsigned test comes first because a value such as 2^63 fits only the unsigned form and would
// turn negative if read as int64. Both -1 and a float such as 1.0 are refused.
bool read_u64(const nlohmann::json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return true;
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return true;
  }
  return false;
}

Result<void> read_hex_set(const nlohmann::json& v, std::string_view name, std::set<Bytes32>& out) {
  static constexpr std::string_view what = "an array of 64-digit hex strings";
  if (!v.is_array()) return field_error(name, what);
  for (const auto& e : v) {
    Bytes32 b;
    if (!e.is_string() || !from_hex(e.get_ref<const std::string&>(), b)) return field_error(name, what);
    out.insert(b);
  }
  return ok();
}

bool is_tag_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A member name as it appears in an error: quoted with JSON escapes (no raw
// control characters in a message), cut to 40 bytes on a character boundary.
std::string quote_name(std::string_view key) {
  constexpr std::size_t kMax = 40;
  std::string text(key.substr(0, kMax));
  // The cut can split a character: with 39 ASCII bytes followed by a two-byte one, byte 40 is a
  // lone lead byte. The loop steps back to that lead byte, and an incomplete sequence is dropped
  // whole, leaving 39 bytes.
  if (key.size() > kMax) {
    std::size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xc0) == 0x80) --lead;
    if (lead > 0 && static_cast<unsigned char>(text[lead - 1]) >= 0x80 &&
        detail::utf8_sequence(text.data() + lead - 1, text.data() + text.size()) == 0)
      text.resize(lead - 1);
    text += "\u2026";
  }
  // The default error handler would throw on a key that is not valid UTF-8; replace substitutes
  // U+FFFD instead.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<Filter> Filter::read(const nlohmann::json& value) {
  if (!value.is_object()) return fail("not a JSON object");
  Filter f;
  for (const auto& [key, v] : value.items()) {
    if (v.is_null()) continue;  // an explicit null is the same as an absent member
    if (key == "ids" || key == "authors") {
      auto r = read_hex_set(v, key, key == "ids" ? f.ids : f.authors);
      if (!r) return fail(r.error());
    } else if (key == "kinds") {
      if (!v.is_array()) return field_error(key, "an array of integers in 0..65535");
      for (const auto& e : v) {
        std::uint64_t k = 0;
        // The range is checked before the narrowing cast below, which would turn 65536 into kind
        // 0.
        if (!read_u64(e, k) || k > 65535) return field_error(key, "an array of integers in 0..65535");
        f.kinds.insert(static_cast<std::uint16_t>(k));
      }
    } else if (key == "since" || key == "until" || key == "limit") {
      std::uint64_t n = 0;
      if (!read_u64(v, n)) return field_error(key, "a non-negative integer");
      (key == "since" ? f.since : key == "until" ? f.until : f.limit) = n;
    } else if (key == "search") {
      if (!v.is_string()) return field_error(key, "a string");
      f.search = v.get<std::string>();
    } else if (key.size() == 2 && key[0] == '#' && is_tag_letter(key[1])) {
      if (!v.is_array()) return field_error(key, "an array of strings");
      // The entry is created even for an empty array, and a tag condition with no accepted values
      // is met by no event.
      auto& set = f.tags[key[1]];
      for (const auto& e : v) {
        if (!e.is_string()) return field_error(key, "an array of strings");
        set.insert(e.get<std::string>());
      }
    } else if (key.size() > 1 && key[0] == '#') {
      // Names such as "#ab" or "#1" end here, while a lone "#" counts as an unknown field.
      return fail("tag condition " + quote_name(key) + " must name a single letter a-z or A-Z");
    } else {
      return fail("unknown field " + quote_name(key));
    }
  }
  return f;
}

bool Filter::matches(const Event& event) const {
  if (!ids.empty() && !ids.contains(event.id)) return false;
  if (!authors.empty() && !authors.contains(event.pubkey)) return false;
  if (!kinds.empty() && !kinds.contains(event.kind)) return false;
  if (since && event.created_at < *since) return false;
  if (until && event.created_at > *until) return false;
  if (!tags.empty()) {
    if (event.tags.empty()) return false;
    for (const auto& condition : tags) {
      const char letter = condition.first;
      const std::set<std::string>& values = condition.second;
      // The size test guards t[1] and skips a tag that has a name but no value. Elements after
      // t[1] are not compared.
      const bool met = std::any_of(event.tags.begin(), event.tags.end(), [&](const Tag& t) {
        return t.size() >= 2 && t[0].size() == 1 && t[0][0] == letter && values.contains(t[1]);
      });
      if (!met) return false;
    }
  }
  return true;
}

}  // namespace sorv::nostr
