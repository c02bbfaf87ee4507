// Removal of secret material from log lines before they reach the disk.
#include <cstdint>

#include "logger/logger.hpp"

namespace sorv::logger {

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

// The ranges are written out so the answer does not depend on the locale, as that of std::isalnum
// would.
bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decodes the UTF-8 sequence at text[i]; `len` receives its byte length.
// A malformed byte decodes as itself with length 1 (it is never white space).
char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The length stays 1 until the whole sequence has checked out, so a caller that adds it moves
  // forward and steps over one bad byte at a time.
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) { need = 1; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { need = 2; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { need = 3; cp = b0 & 0x07; }
  else return 0xFFFD;
  // The last continuation byte sits at i + need, so a sequence cut off by the end of the text is
  // refused before it is read.
  if (i + need >= text.size()) return 0xFFFD;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits: C2 A0 gives 0x02, then 0x02 << 6 | 0x20 = 0xA0, the
    // no-break space.
    cp = (cp << 6) | (b & 0x3F);
  }
  len = need + 1;
  return cp;
}

// Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// "key nsec1abc, ok" becomes "key nsec1[REDACTED], ok": the prefix stays so a reader can tell what
// was there, and the run ends at the first other character. The prefix must not be empty, since an
// empty one matches at every position and the loop would not end.
std::string redact_bech32(std::string_view text, std::string_view prefix) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(prefix, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit + prefix.size() - pos);
    out.append(kRedacted);
    std::size_t end = hit + prefix.size();
    while (end < text.size() && is_ascii_alnum(static_cast<unsigned char>(text[end]))) ++end;
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_query_secret(std::string_view text) {
  constexpr std::string_view kKey = "secret=";
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(kKey, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit + kKey.size() - pos);
    out.append(kRedacted);
    std::size_t end = hit + kKey.size();
    while (end < text.size()) {
      const char c = text[end];
      // These delimiters are left in the text and copied by the next append, so
      // "secret=abc&relay=x" becomes "secret=[REDACTED]&relay=x".
      if (c == '"' || c == '&' || c == '\'') break;
      std::size_t len = 1;
      if (is_white_space(decode_utf8(text, end, len))) break;
      end += len;
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_json_secret(std::string_view text, std::string_view pattern) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit + pattern.size() - pos);
    out.append(kRedacted);
    const std::size_t quote = text.find('"', hit + pattern.size());
    // The pattern already holds the opening quote, so copying resumes at the closing one. With no
    // closing quote the rest of the text is dropped, as a cut-off value may run to its end.
    pos = quote == std::string_view::npos ? text.size() : quote;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact(std::string_view message) {
  std::string s = redact_bech32(message, "ncryptsec1");
  // The passes feed each other: "secret=nsec1abc" first becomes "secret=nsec1[REDACTED]", then the
  // query pass replaces the whole value and leaves "secret=[REDACTED]".
  s = redact_bech32(s, "nsec1");
  s = redact_query_secret(s);
  s = redact_json_secret(s, "\"secret\":\"");
  s = redact_json_secret(s, "\"secret\": \"");
  return s;
}

}  // namespace sorv::logger
