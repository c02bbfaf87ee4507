// Word-at-a-time byte scans for the hot paths of event reading and the
// canonical serialisation (8 bytes per step; loads through memcpy).
#pragma once

#include <cstdint>
#include <cstring>

namespace sorv::nostr::detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Non-zero when some byte of w is below n (n <= 128) or has its high bit set.
inline std::uint64_t below_or_high(std::uint64_t w, std::uint8_t n) { return ((w - kOnes * n) | w) & kHighs; }
// Non-zero when some byte of w equals b (exact for ASCII-only words).
inline std::uint64_t has_byte(std::uint64_t w, std::uint8_t b) {
  const std::uint64_t x = w ^ (kOnes * b);
  return (x - kOnes) & ~x & kHighs;
}

// Length of the prefix of [p, end) made of printable ASCII other than '"'
// and '\\' (bytes that JSON text and JSON.stringify take as they are).
inline std::size_t plain_ascii_prefix(const char* p, const char* end) {
  const char* s = p;
  while (end - p >= 8) {
    const std::uint64_t w = load8(p);
    if (below_or_high(w, 0x20) | has_byte(w, '"') | has_byte(w, '\\')) break;
    p += 8;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++p;
  }
  return static_cast<std::size_t>(p - s);
}

// Length of the ASCII prefix of [p, end).
inline std::size_t ascii_prefix(const char* p, const char* end) {
  const char* s = p;
  while (end - p >= 8 && (load8(p) & kHighs) == 0) p += 8;
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - s);
}

// Length (2..4) of the well-formed UTF-8 sequence of a non-ASCII lead byte
// at p, or 0 when it is not one (bad lead or continuation, overlong form,
// surrogate, above U+10FFFF, cut short by end).
inline std::size_t utf8_sequence(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const unsigned char c = u[0];
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xc2 && c <= 0xdf) { n = 1; cp = c & 0x1f; }
  else if (c >= 0xe0 && c <= 0xef) { n = 2; cp = c & 0x0f; }
  else if (c >= 0xf0 && c <= 0xf4) { n = 3; cp = c & 0x07; }
  else return 0;
  if (static_cast<std::size_t>(end - p) <= n) return 0;
  for (std::size_t k = 1; k <= n; ++k) {
    if ((u[k] & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (u[k] & 0x3f);
  }
  if (n == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) return 0;
  if (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) return 0;
  return n + 1;
}

}  // namespace sorv::nostr::detail
