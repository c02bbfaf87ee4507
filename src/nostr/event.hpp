// NIP-01 events: reading with the exact field forms, the canonical
// serialisation and id, BIP-340 verification and signing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "nostr/keys.hpp"

namespace sorv::nostr {

using Bytes64 = std::array<std::uint8_t, 64>;
using Tag = std::vector<std::string>;

// A signed event as read from JSON. Only the form of each field is checked
// by the readers; verify() checks the id and the signature.
//   id, pubkey: 64 hexadecimal digits (either case); sig: 128 digits;
//   created_at: JSON integer 0..2^64-1; kind: JSON integer 0..65535;
//   tags: array of arrays of strings; content: string.
// Other members of the object are ignored.
struct Event {
  Bytes32 id{};
  Bytes32 pubkey{};
  std::uint64_t created_at = 0;
  std::uint16_t kind = 0;
  std::vector<Tag> tags;
  std::string content;
  Bytes64 sig{};

  // Reads an event from a JSON value. Errors name the field, e.g.
  // "kind: not an integer in 0..65535".
  static Result<Event> read(const nlohmann::json& value);
  // Reads an event straight from JSON text (one pass, no DOM); the same
  // acceptance as read(nlohmann::json::parse(text)), except that a NUL byte
  // (which that library takes as the end of the input) is always refused.
  static Result<Event> parse(std::string_view json_text);
  // Only the id of the event in JSON text, as parse() would read it, with
  // the other members checked as JSON but not read: none when the text is
  // not a JSON object or its "id" is missing or not 64 hexadecimal digits.
  static std::optional<Bytes32> parse_id(std::string_view json_text);

  // The NIP-01 object with its members in sorted order.
  nlohmann::json to_json() const;

  std::string id_hex() const;
  std::string pubkey_hex() const;
  std::string sig_hex() const;

  friend bool operator==(const Event&, const Event&) = default;
};

// An event before signing; the public key comes from the signing key.
struct UnsignedEvent {
  std::uint64_t created_at = 0;
  std::uint16_t kind = 0;
  std::vector<Tag> tags;
  std::string content;
};

// The NIP-01 canonical serialisation [0,pubkey,created_at,kind,tags,content]
// written exactly as JavaScript's JSON.stringify writes it (compact; only
// '"', '\\' and control characters escaped; other text as UTF-8). Fails
// when a tag or the content is not valid UTF-8.
Result<std::string> canonical_serialization(const Bytes32& pubkey, std::uint64_t created_at,
                                            std::uint16_t kind, const std::vector<Tag>& tags,
                                            std::string_view content);

// SHA-256 of the canonical serialisation; none when it cannot be written.
std::optional<Bytes32> compute_id(const Bytes32& pubkey, std::uint64_t created_at,
                                  std::uint16_t kind, const std::vector<Tag>& tags,
                                  std::string_view content);

// The id is the hash of the event's content.
bool id_matches(const Event& event);
// sig is a valid BIP-340 signature of id under pubkey (an invalid key fails).
bool signature_valid(const Event& event);
// Both of the above: the event is authentic.
bool verify(const Event& event);

// Reads the value as an event and verifies it; none when either fails.
std::optional<Event> read_authentic(const nlohmann::json& value);

// Signs: id from the canonical serialisation, BIP-340 signature with fresh
// auxiliary randomness. Errors are short texts (e.g. "content is not valid
// UTF-8"); callers put their own prefix ("sign: ") before them.
Result<Event> sign(const UnsignedEvent& event, const SecretKey& key);

// The tag reader: a non-empty JSON array of strings. Errors: "tag is not an
// array", "empty tag array", "tag element is not a string", "tag element is
// not valid UTF-8".
Result<Tag> read_tag(const nlohmann::json& value);

}  // namespace sorv::nostr
