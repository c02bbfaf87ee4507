// Small UTF-8 helpers for checking text that comes from the page: Unicode
// white space (for trimming) and control characters (category Cc).
#pragma once

#include <cstddef>
#include <string_view>

namespace sorv::text {

// Decodes the code point at s[i] and sets `len` to its byte length; a
// malformed byte decodes as U+FFFD with length 1.
inline char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { need = 2; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { need = 3; cp = b0 & 0x07; }
  else return 0xFFFD;
  if (i + need >= s.size()) return 0xFFFD;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  len = need + 1;
  return cp;
}

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Unicode category Cc: U+0000..U+001F and U+007F..U+009F.
inline bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// `s` without Unicode white space at either end.
inline std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  std::size_t end = 0;
  bool any = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    if (!is_white_space(decode_at(s, i, len))) {
      if (!any) start = i;
      any = true;
      end = i + len;
    }
    i += len;
  }
  return any ? s.substr(start, end - start) : std::string_view{};
}

inline bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    if (is_control(decode_at(s, i, len))) return true;
    i += len;
  }
  return false;
}

}  // namespace sorv::text
