// Helpers shared by the event readers and writers of the Nostr layer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nostr/event.hpp"

namespace sorv::nostr::detail {

// Writes the canonical serialisation into a per-thread buffer and answers a
// view of it (valid until the next call on this thread); none when a tag or
// the content is not valid UTF-8.
std::optional<std::string_view> write_canonical(const Bytes32& pubkey, std::uint64_t created_at,
                                                std::uint16_t kind, const std::vector<Tag>& tags,
                                                std::string_view content);

// An upper bound on the size of the canonical serialisation of these fields
// (every string byte escaped as \u00xx, the longest numbers).
std::size_t canonical_size_bound(const std::vector<Tag>& tags, std::string_view content);

// Writes the canonical serialisation into `buffer`, never past its end.
struct CanonicalWrite {
  enum Status { Written, BadUtf8, NoRoom } status;
  std::size_t size;  // bytes written when Written
};
CanonicalWrite write_canonical_into(std::span<char> buffer, const Bytes32& pubkey, std::uint64_t created_at,
                                    std::uint16_t kind, const std::vector<Tag>& tags,
                                    std::string_view content);

// SHA-256 of the bytes.
Bytes32 sha256(std::string_view bytes);

// Error texts of the event readers.
inline constexpr std::string_view kNotObject = "not a JSON object";
inline constexpr std::string_view kBadId = "id: expected 64 hex digits";
inline constexpr std::string_view kBadPubkey = "pubkey: expected 64 hex digits";
inline constexpr std::string_view kBadSig = "sig: expected 128 hex digits";
inline constexpr std::string_view kBadCreatedAt = "created_at: expected an integer in 0..18446744073709551615";
inline constexpr std::string_view kBadKind = "kind: expected an integer in 0..65535";
inline constexpr std::string_view kBadTags = "tags: expected an array of arrays of strings";
inline constexpr std::string_view kBadContent = "content: expected a string";

}  // namespace sorv::nostr::detail
