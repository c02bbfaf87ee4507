/*
 * Turns bytes into hexadecimal and base64 text and back, and checks text for well-formed UTF-8.
 * The hexadecimal and base64 readers look characters up in 256-entry tables built at compile time,
 * where 0xff marks a character outside the alphabet, so one lookup both checks and converts.
 * Nothing is kept between calls; the functions share only these constant tables.
 */
#include "nostr/encoding.hpp"

#include <array>

#include "nostr/swar.hpp"

namespace sorv::nostr {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// 0..15 for a hexadecimal digit, 0xff otherwise.
constexpr std::array<std::uint8_t, 256> make_hex_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 0xff;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['a' + i] = static_cast<std::uint8_t>(10 + i);
    t['A' + i] = static_cast<std::uint8_t>(10 + i);
  }
  return t;
}
constexpr auto kHexTable = make_hex_table();

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_b64_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 0xff;
  // '=' is not in the alphabet and stays 0xff, so base64_decode refuses padding in a data
  // position.
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kB64[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kB64Table = make_b64_table();

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 0x0f];
  }
  return out;
}

bool from_hex(std::string_view text, std::span<std::uint8_t> out) noexcept {
  // This check keeps 2 * i + 1 inside text below; empty text with an empty out succeeds.
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const std::uint8_t hi = kHexTable[static_cast<unsigned char>(text[2 * i])];
    const std::uint8_t lo = kHexTable[static_cast<unsigned char>(text[2 * i + 1])];
    if ((hi | lo) == 0xff || hi > 15 || lo > 15) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool is_hex(std::string_view text, std::size_t digits) noexcept {
  if (text.size() != digits) return false;
  for (char c : text)
    if (kHexTable[static_cast<unsigned char>(c)] > 15) return false;
  return true;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += kB64[v >> 6 & 63];
    out += kB64[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing bytes count as zero bits: 0xff gives the values 63 and 48, so "/w==".
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
    out += kB64[v >> 18 & 63];
    out += kB64[v >> 12 & 63];
    out += kB64[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Empty text passes and gives an empty vector, not nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // Looks at the last two characters only; with "====" pad is 2 and the first '=' then fails the
  // table lookup.
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - pad : 4;
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t d = 0;
      if (j < data_chars) {
        d = kB64Table[static_cast<unsigned char>(text[i + j])];
        if (d == 0xff) return std::nullopt;
      }
      // Padding shifts in zeros, so v has the same 24-bit layout in each group.
      v = v << 6 | d;
    }
    // "TQ==" gives v = 0x4d0000 and the byte 0x4d; "TR==" gives 0x4d1000, whose leftover bits are
    // refused below.
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (data_chars >= 3) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (data_chars == 4) out.push_back(static_cast<std::uint8_t>(v));
    // Bits below the last full byte must be zero (canonical encoding).
    if (data_chars == 2 && (v & 0xffff) != 0) return std::nullopt;
    if (data_chars == 3 && (v & 0xff) != 0) return std::nullopt;
  }
  return out;
}

bool valid_utf8(std::string_view s) noexcept {
  const char* p = s.data();
  const char* const end = p + s.size();
  // Empty text is valid, as the loop never runs.
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      p += detail::ascii_prefix(p, end);
      continue;
    }
    const std::size_t n = detail::utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace sorv::nostr
