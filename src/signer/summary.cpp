/*
 * Turns an unsigned event into the text a user reads before signing, and cuts that text down to a
 * one-line preview. event_summary lets description choose a sentence by kind, then adds an empty
 * line and the fixed warning; summary_preview takes the first line back out. The helpers that read
 * the JSON check types before use, so a missing or wrongly typed member leads to a plainer
 * sentence instead of an exception. Nothing is kept between calls.
 */
#include "signer/summary.hpp"

#include <optional>
#include <vector>

namespace sorv::signer {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// True for the 10xxxxxx bytes that follow the lead byte of a UTF-8 sequence; truncate skips them
// so that it counts characters.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string content_of(const nlohmann::json& ev) {
  if (ev.is_object()) {
    auto it = ev.find("content");
    if (it != ev.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// The pointer refers into `ev` and is valid only as long as that value lives unchanged. Null means
// there is no array of tags.
const nlohmann::json* tags_of(const nlohmann::json& ev) {
  if (!ev.is_object()) return nullptr;
  auto it = ev.find("tags");
  if (it == ev.end() || !it->is_array()) return nullptr;
  return &*it;
}

// The value of a tag named `name`: a non-empty array whose first element is
// exactly `name` and whose second element is a string.
std::optional<std::string> tag_value(const nlohmann::json& tag, std::string_view name) {
  // The size test must come first, because indexing a const JSON array past its end is undefined.
  if (!tag.is_array() || tag.size() < 2) return std::nullopt;
  if (!tag[0].is_string() || tag[0].get_ref<const std::string&>() != name) return std::nullopt;
  if (!tag[1].is_string()) return std::nullopt;
  return tag[1].get<std::string>();
}

// A malformed tag does not end the search: with ["amount"] followed by ["amount","5"] the result
// is "5".
std::optional<std::string> first_tag(const nlohmann::json* tags, std::string_view name) {
  if (!tags) return std::nullopt;
  for (const auto& tag : *tags) {
    if (auto v = tag_value(tag, name)) return v;
  }
  return std::nullopt;
}

// An unsigned 64-bit decimal number with an optional leading '+'; anything
// else (a sign, letters, no digits, overflow) reads as 0.
std::uint64_t read_amount(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since the product could wrap. 18446744073709551615 still passes;
    // with a last digit of 6 the limit drops to 1844674407370955160, the value so far exceeds it,
    // and the result is 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::string profile_line(const nlohmann::json& ev) {
  // A "name" tag wins over the name in the content, even when it is empty; in that case the plain
  // sentence is used.
  std::optional<std::string> name = first_tag(tags_of(ev), "name");
  if (!name) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so yields
    // no name.
    auto meta = nlohmann::json::parse(content_of(ev), nullptr, /*allow_exceptions=*/false);
    if (meta.is_object()) {
      auto it = meta.find("name");
      if (it != meta.end() && it->is_string()) name = it->get<std::string>();
    }
  }
  if (name && !name->empty()) return "Update your profile (name: " + *name + ").";
  return "Update your profile.";
}

std::string deletion_line(const nlohmann::json& ev) {
  std::vector<std::string> targets;
  if (const auto* tags = tags_of(ev)) {
    for (const auto& tag : *tags) {
      // Each tag adds at most one target, kept in tag order.
      if (auto v = tag_value(tag, "e")) {
        targets.push_back(std::move(*v));
      } else if (auto a = tag_value(tag, "a")) {
        targets.push_back(std::move(*a));
      }
    }
  }
  if (targets.empty()) return "Delete an event (no target tags found).";
  std::string line = "Delete events: ";
  // Only four targets are written out, but the total counts them all: six targets show four and
  // "(6 total)".
  for (std::size_t i = 0; i < targets.size() && i < 4; ++i) {
    if (i > 0) line += ", ";
    line += truncate(targets[i], 16);
  }
  line += " (" + std::to_string(targets.size()) + " total).";
  return line;
}

std::string zap_line(const nlohmann::json& ev) {
  const auto* tags = tags_of(ev);
  auto amount = first_tag(tags, "amount");
  // The amount is divided by 1000 and rounded down: "21500" reads as 21 sats. A missing or
  // unreadable amount is shown as 0.
  const std::uint64_t sats = amount ? read_amount(*amount) / 1000 : 0;
  std::string recipient;
  if (auto p = first_tag(tags, "p")) recipient = " to " + truncate(*p, 12);
  return "Send a zap of " + std::to_string(sats) + " sats" + recipient + ".";
}

std::string description(std::uint16_t kind, const nlohmann::json& ev) {
  switch (kind) {
    case 0:
      return profile_line(ev);
    case 1:
      // The first line feed follows the fixed words, so the preview of a note is just "Post a new
      // note:" and its text stays out of the log.
      return "Post a new note:\n\n" + truncate(content_of(ev), 220);
    case 3:
      return "Update who you follow (contact list).";
    case 5:
      return deletion_line(ev);
    case 9734:
      return zap_line(ev);
    case 10002: {
      // Counts every tag, whatever its name.
      const auto* tags = tags_of(ev);
      return "Update your relay list (" + std::to_string(tags ? tags->size() : 0) + " relays).";
    }
    case 10050:
      return "Update your DM relay list.";
    case 23194:
      return "Access your Lightning wallet (Nostr Wallet Connect).";
    default:
      return "Sign an event of kind " + std::to_string(kind) + " (" + std::string(kind_name(kind)) +
             ").";
  }
}

}  // namespace

std::string truncate(std::string_view text, std::size_t n) {
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  std::size_t chars = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (continuation_byte(flat[i])) continue;
    // Reached at the first byte of character n + 1, so the cut never splits a sequence. For
    // "héllo" and n = 2 that is byte 3, giving "hé…"; a text of exactly n characters is returned
    // whole.
    if (chars == n) {
      flat.resize(i);
      flat += kEllipsis;
      return flat;
    }
    ++chars;
  }
  return flat;
}

// The views point at string literals, so they stay valid. Kinds for which description has its own
// sentence are not listed and read as "custom event".
std::string_view kind_name(std::uint16_t kind) {
  switch (kind) {
    case 4: return "encrypted direct message (legacy)";
    case 6: return "repost";
    case 7: return "reaction (like)";
    case 16: return "generic repost";
    case 20: return "picture";
    case 21: return "video";
    case 54: return "podcast episode";
    case 62: return "request to vanish \u2014 asks relays to erase everything this account published";
    case 1000: return "mute list";
    case 1059: return "gift-wrapped direct message";
    case 1063: return "file metadata";
    case 1068: return "poll";
    case 1111: return "comment";
    case 1222: return "voice message";
    case 1370: return "bookmark list";
    case 1617: return "git patch";
    case 1618: return "git pull request";
    case 1621: return "git issue";
    case 9721: return "app rating";
    case 9735: return "zap receipt";
    case 9802: return "highlight";
    case 10000: return "mute list";
    case 10001: return "pin list";
    case 10003: return "follow / bookmark sets";
    case 10030: return "user emoji";
    case 10063: return "Blossom file-server list";
    case 22242: return "relay authentication (login)";
    case 24133: return "NIP-46 connect handshake";
    case 24242: return "Blossom file-server auth";
    case 30023: return "long-form article";
    case 30078: return "app data";
    case 30311: return "live stream";
    case 30617: return "git repository";
    case 30618: return "git repository state";
    case 31922: return "calendar event";
    case 31923: return "time-based calendar event";
    case 35128: return "web site (nsite)";
    case 35571: return "contact request";
    case 35572: return "contact approval";
    case 36669: return "gratitude note";
    default: return "custom event";
  }
}

std::string event_summary(std::uint16_t kind, const nlohmann::json& unsigned_event) {
  std::string out = description(kind, unsigned_event);
  out += "\n\n";
  out += kSummaryWarning;
  return out;
}

std::string summary_preview(std::string_view summary) {
  auto lf = summary.find('\n');
  if (lf == std::string_view::npos) return std::string(summary);
  std::string_view first = summary.substr(0, lf);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  return std::string(first);
}

}  // namespace sorv::signer
