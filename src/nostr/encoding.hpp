// Byte encodings used by the Nostr layer: hexadecimal and base64.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorv::nostr {

// Lower-case hexadecimal of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Reads exactly out.size()*2 hexadecimal digits of either case into out.
// False (out unspecified) on a wrong length or a non-hex character.
bool from_hex(std::string_view text, std::span<std::uint8_t> out) noexcept;

// True when text is exactly `digits` hexadecimal digits of either case.
bool is_hex(std::string_view text, std::size_t digits) noexcept;

// Standard base64 with padding (RFC 4648, "+/" alphabet).
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict standard base64 with padding; none on any other character, a wrong
// length or non-zero trailing bits.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view bytes) noexcept;

}  // namespace sorv::nostr
