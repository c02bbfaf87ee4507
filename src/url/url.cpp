// The basic URL parser as browsers run it: input is read as Unicode code
// points, walked through the usual state machine (scheme, authority, host,
// port, path, query, fragment) and kept in percent-encoded form.
#include "url/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace sorv::url {

namespace {

// Marks the end of the input. decode_utf8 yields nothing above U+10FFFF, so no real character can
// equal it.
constexpr char32_t kEof = static_cast<char32_t>(-1);
constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------- UTF-8

// Decodes UTF-8; malformed sequences, surrogates and overlong forms become
// U+FFFD, one per maximal bad subsequence (close enough to what a decoder
// hands a browser; our inputs come from JSON and are valid in practice).
std::u32string decode_utf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte fixes the length, the first payload bits and the smallest code point that
    // needs that length. C0, C1 and F5 to FF can start no valid sequence and, like stray
    // continuation bytes, fall to the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    int got = 1;
    bool bad = false;
    while (got < len) {
      if (i + got >= n) { bad = true; break; }
      const auto b = static_cast<unsigned char>(in[i + got]);
      if ((b & 0xC0) != 0x80) { bad = true; break; }
      cp = (cp << 6) | (b & 0x3F);
      ++got;
    }
    // `min` catches overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
    if (bad || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      // A broken sequence skips only the bytes that fitted, so the offending byte is read again:
      // E2 82 41 gives U+FFFD and then "A".
      i += bad ? static_cast<std::size_t>(got) : static_cast<std::size_t>(len);
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Writes the shortest UTF-8 form; U+20AC becomes E2 82 AC. The caller must pass a real code point,
// not kEof.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// ---------------------------------------------------------------- character classes

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// The argument must already have passed is_ascii_hex; any other character gives a meaningless
// number.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

// Percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' is in none of the sets, so escapes already present in the input pass through and are not
// encoded twice.
bool in_encode_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // the C0 control set
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      // The backtick is encoded in fragments, paths and userinfo, but in neither query set.
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
             c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
             c == '`' || c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || c == '[' || c == '\\' || c == ']' || c == '|';
  }
  return false;
}

void percent_encode_into(std::string& out, char32_t c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // The escape covers the UTF-8 bytes, not the code point: U+00E9 becomes "%C3%A9".
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

// Decodes once only: "%2541" gives "%41", because the scan moves past each decoded triple. A '%'
// without two hex digits after it is copied as it stands.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(static_cast<unsigned char>(in[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// '%' is allowed here, since an opaque host keeps its escapes.
bool is_forbidden_host_cp(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A domain is checked after decoding, so a '%' still left in it is refused.
bool is_forbidden_domain_cp(char32_t c) {
  return is_forbidden_host_cp(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------- schemes

struct SchemeInfo {
  std::string_view name;
  int port;  // -1: none
};
// The one list of special schemes; default_port and is_special_scheme both read it. "file" is
// special but has no port.
constexpr SchemeInfo kSpecial[] = {
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// ---------------------------------------------------------------- IPv4

enum class NumberParse { Ok, Fail };

// Parses one part of an IPv4 address: decimal, "0x" hex or "0" octal.
// Values above 2^32 are clamped (anything that large is rejected anyway).
NumberParse parse_ipv4_number(std::string_view in, std::uint64_t& value) {
  if (in.empty()) return NumberParse::Fail;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    // A bare "0x" leaves no digits and counts as 0.
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return NumberParse::Fail;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (!is_ascii_digit(c)) return NumberParse::Fail;
      digit = c - '0';
      if (digit >= radix) return NumberParse::Fail;
    }
    value = value * radix + digit;
    // Clamping on every digit keeps the next multiplication far from 64-bit overflow, however long
    // the number is.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return NumberParse::Ok;
}

// Always gives at least one part, so callers may use back() at once. "a..b." gives "a", "", "b"
// and "". The views point into `s`.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// True when the last label (ignoring one trailing dot) is a number, which
// makes the whole host an IPv4 address or nothing.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    // An empty host is one empty label, and popping it would leave nothing to look at.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() &&
      std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); }))
    return true;
  std::uint64_t ignored = 0;
  return parse_ipv4_number(last, ignored) == NumberParse::Ok;
}

// Accepts one to four parts, the last one filling all the bytes the others leave. An empty part in
// the middle fails in parse_ipv4_number.
Result<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    std::uint64_t n = 0;
    if (parse_ipv4_number(part, n) != NumberParse::Ok) return fail("invalid IPv4 address");
    numbers.push_back(n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  // With k parts the last may use 5 - k bytes: 2^32 for one part, 2^24 for two, 256 for four.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  // "127.1" has the parts 127 and 1, so the address is 1 + (127 << 24), that is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(address >> 24),
                                     static_cast<std::uint8_t>(address >> 16),
                                     static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address)};
}

// ---------------------------------------------------------------- IPv6

Result<std::array<std::uint8_t, 16>> parse_ipv6(std::u32string_view in) {
  // Takes the text between the brackets. Pieces are filled from the left, and `compress` remembers
  // the index just after "::" (-1 when there was none) so that the later pieces can be moved to
  // the right end afterwards.
  std::array<std::uint16_t, 8> pieces{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> char32_t { return i < n ? in[i] : kEof; };
  const auto bad = [] { return fail("invalid IPv6 address"); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    // "::" takes up one piece itself, so it stands for at least one zero piece.
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != kEof) {
    // Without this check a ninth piece would be written past the array.
    if (piece_index == 8) return bad();
    if (at(p) == ':') {
      // A second "::" would be ambiguous.
      if (compress != -1) return bad();
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Stops after four digits; a fifth is then neither '.', ':' nor the end and fails below.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return bad();
      // The digits were read as hex, so the pointer goes back and they are read again as decimal.
      p -= static_cast<std::size_t>(length);
      // Two free pieces are needed for the four bytes.
      if (piece_index > 6) return bad();
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return bad();
        }
        if (!is_ascii_digit(at(p))) return bad();
        while (is_ascii_digit(at(p))) {
          const int number = static_cast<int>(at(p) - '0');
          // -1 means no digit yet, which tells a lone 0 from a leading zero: "0" is accepted, "01"
          // is not.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return bad();
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return bad();
          ++p;
        }
        pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return bad();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", promises a piece that does not follow.
      if (at(p) == kEof) return bad();
    } else if (at(p) != kEof) {
      return bad();
    }
    pieces[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first, leaving zeros in the gap. For "::1"
    // the 1 sits at index 1 with `compress` 1, so one swap puts it at index 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(pieces[piece_index], pieces[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return bad();
  }
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(pieces[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(pieces[i] & 0xFF);
  }
  return bytes;
}

std::string serialize_ipv6(const std::array<std::uint8_t, 16>& bytes) {
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  // The first longest run of two or more zero pieces is written "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Starting from a length of 1 means a lone zero piece is written as "0"; the strict comparison
    // keeps the first of two equal runs.
    if (j - i > best_len) { best_start = i; best_len = j - i; }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // Each earlier piece has already written its own colon, so one more completes "::"; only a
      // run at the very start needs both. 2001:db8:0:0:0:0:0:1 gives "2001:db8:" + ":" + "1".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // A piece has at most 16 bits, so four digits suffice. They come out lowest first and are
    // copied in reverse; the do loop still writes one digit for zero.
    char buf[4];
    int len = 0;
    unsigned v = pieces[i];
    do { buf[len++] = kHex[v & 0xF]; v >>= 4; } while (v != 0);
    while (len > 0) out.push_back(buf[--len]);
    if (i != 7) out.push_back(':');
  }
  return out;
}

// ---------------------------------------------------------------- domains

struct FreeDeleter {
  // The strings are allocated by libidn2 and must be released with its own free function.
  void operator()(char* p) const noexcept { idn2_free(p); }
};

using IdnaText = std::unique_ptr<char, FreeDeleter>;

// The four characters that transitional processing maps differently (ß, ς,
// ZWNJ, ZWJ).
bool has_deviation_character(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) {
    return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D;
  });
}

// Code points of the right-to-left scripts and Arabic digits, taken broadly:
// a name holding any of them is a bidirectional name and needs the bidi rule.
bool has_rtl_character(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
  });
}

// UTS #46 ToASCII as browsers run it (non-transitional; CheckBidi and
// CheckJoiners on; hyphen, STD3 and DNS length checks off).
//
// libidn2's non-transitional mode also applies the IDNA2008 code point rules,
// which refuse symbols UTS #46 accepts ("☃.net", emoji names). When only such
// a rule refuses a name and the name holds neither a deviation character nor
// a right-to-left one, transitional and non-transitional processing map it
// identically and the bidi and joiner checks have nothing to look at, so
// libidn2's transitional answer (which checks code points against the UTS #46
// table instead) is the browser's answer.
Result<std::string> idna_to_ascii(const std::string& input) {
  char* raw = nullptr;
  int rc = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NONTRANSITIONAL);
  // Owned right away, so each return below releases it.
  IdnaText out(raw);
  if (rc == IDN2_OK && out) return std::string(out.get());

  // Any other code means the name itself is bad, and the second try is not made. IDN2_BIDI is
  // among the four, so right-to-left names can get past this point and are refused by the check on
  // the decoded form.
  const bool idna2008_only = rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO ||
                             rc == IDN2_CONTEXTO_NO_RULE || rc == IDN2_BIDI;
  if (!idna2008_only || has_deviation_character(decode_utf8(input)))
    return fail("invalid international domain name");
  raw = nullptr;
  rc = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_TRANSITIONAL);
  IdnaText transitional(raw);
  if (rc != IDN2_OK || !transitional) return fail("invalid international domain name");
  // Look at what the A-labels stand for, too.
  raw = nullptr;
  // An ASCII label can hide such characters from the first check: "xn--fa-hia.de" stands for
  // "faß.de".
  rc = idn2_to_unicode_8z8z(transitional.get(), &raw, 0);
  IdnaText unicode(raw);
  if (rc != IDN2_OK || !unicode) return fail("invalid international domain name");
  const std::u32string decoded = decode_utf8(unicode.get());
  if (has_deviation_character(decoded) || has_rtl_character(decoded))
    return fail("invalid international domain name");
  return std::string(transitional.get());
}

// Unicode domain to its ASCII form (UTS #46 processing, non-transitional).
Result<std::string> domain_to_ascii(std::string_view domain_utf8) {
  bool ascii = true;
  for (char c : domain_utf8)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  bool has_alabel = false;
  if (ascii) {
    // An ASCII label starting with "xn--", in either case, claims to be encoded Unicode and has to
    // be checked by libidn2.
    for (auto label : split_dots(domain_utf8)) {
      if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
          (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-') {
        has_alabel = true;
        break;
      }
    }
  }
  std::string result;
  // Plain ASCII names only need lowercasing. Bypassing libidn2 also keeps its code point rules
  // away from them.
  if (ascii && !has_alabel) {
    result.assign(domain_utf8);
    for (char& c : result)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  } else {
    // libidn2 reads a C string: a NUL (from "%00") would cut the name short
    // instead of failing it, as it fails in a browser.
    if (domain_utf8.find('\0') != std::string_view::npos) return fail("invalid domain character");
    auto ascii = idna_to_ascii(std::string(domain_utf8));
    if (!ascii) return fail(ascii.error());
    result = std::move(*ascii);
  }
  if (result.empty()) return fail("empty host");
  return result;
}

Result<Host> parse_opaque_host(std::u32string_view input) {
  for (char32_t c : input)
    if (is_forbidden_host_cp(c)) return fail("invalid host character");
  Host host;
  host.kind = HostKind::Opaque;
  // Nothing is decoded or lowercased here; only control and non-ASCII characters are escaped.
  for (char32_t c : input) percent_encode_into(host.text, c, EncodeSet::C0Control);
  return host;
}

// Brackets are tested first, for opaque hosts too. A domain is then decoded, converted to ASCII,
// checked for forbidden characters and only at the end tried as IPv4, so each step sees the output
// of the one before.
Result<Host> parse_host_cp(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // This also refuses a lone "[", so the length below cannot go under zero.
    if (input.back() != ']') return fail("invalid IPv6 address");
    auto bytes = parse_ipv6(input.substr(1, input.size() - 2));
    if (!bytes) return fail(bytes.error());
    Host host;
    host.kind = HostKind::IPv6;
    host.ipv6 = *bytes;
    return host;
  }
  if (is_opaque) return parse_opaque_host(input);

  // Decoding comes before everything else, so "%3127.1" is the same host as "127.1".
  const std::string decoded = percent_decode(encode_utf8(input));
  const std::u32string domain = decode_utf8(decoded);
  auto ascii = domain_to_ascii(encode_utf8(domain));
  if (!ascii) return fail(ascii.error());
  // Must follow decoding: "%2F" has become a real '/' by now, and in the host it would change how
  // the serialized URL reads.
  for (char c : *ascii)
    if (is_forbidden_domain_cp(static_cast<unsigned char>(c))) return fail("invalid domain character");
  // From here a numeric ending means IPv4 or failure, with no way back to a domain.
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return fail(v4.error());
    Host host;
    host.kind = HostKind::IPv4;
    host.ipv4 = *v4;
    return host;
  }
  Host host;
  host.kind = HostKind::Domain;
  host.text = std::move(*ascii);
  return host;
}

// ---------------------------------------------------------------- path helpers

bool is_windows_drive_letter(std::u32string_view s) {
  // Accepts '|' as well as ':', as written in input; the normalized form below has only ':'.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// The letter must be a whole segment: "C|/x" matches, "C|x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
bool is_single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
// Path segments keep their escapes, so an encoded dot has to be recognized here as well; otherwise
// "%2e%2e" would survive as an ordinary name.
bool is_double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

std::string ipv4_text(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

}  // namespace

// ---------------------------------------------------------------- the state machine

class Parser {
 public:
  // The input is owned, but `base` is only borrowed and must outlive run(); null means no base.
  Parser(std::u32string input, const Url* base) : in_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
    RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
    Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };

  char32_t at(std::size_t i) const { return i < in_.size() ? in_[i] : kEof; }
  std::u32string_view remaining_from(std::size_t i) const {
    return i < in_.size() ? std::u32string_view(in_).substr(i) : std::u32string_view();
  }
  // Depends on url_.scheme_, so it only gives a useful answer once a state has set the scheme.
  bool special() const { return is_special_scheme(url_.scheme_); }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  // The four parts belong together; the states that call this have made sure that there is a base.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::u32string in_;
  const Url* base_;
  Url url_;
};

// Reads one character per step and lets the current state decide. A state that meets a character
// meant for its successor steps the pointer back, and the loop's increment then presents the same
// character again. Parts are written to url_ as they are recognized, and the first error ends the
// run. It works once per Parser, because url_ is moved out at the end.
Result<Url> Parser::run() {
  State state = State::SchemeStart;
  // One scratch buffer serves the states. It passes on the first scheme letter and a drive letter
  // from the file host state; otherwise it is emptied before the next state uses it.
  std::u32string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // The pointer may step back one before the start ("pointer - 1"), so it is
  // kept signed and the loop advances it after each step.
  std::ptrdiff_t pointer = 0;
  const auto len = static_cast<std::ptrdiff_t>(in_.size());

  for (;; ++pointer) {
    const char32_t c = pointer < len && pointer >= 0 ? in_[static_cast<std::size_t>(pointer)] : kEof;
    const std::size_t next = static_cast<std::size_t>(pointer + 1);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --pointer;
        }
        break;

      case State::Scheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          url_.scheme_ = encode_utf8(buffer);
          buffer.clear();
          // "file" goes first because it has its own host and drive letter rules. A special scheme
          // equal to the base's may still be relative: "https:x" resolves against an https base,
          // but without one it names the host "x".
          if (url_.scheme_ == "file") {
            state = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(next) == '/') {
            // The first slash is consumed here, so the next state only has to look at the second.
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            // An opaque path is a single string in path_[0]; the element must exist before the
            // opaque path state appends to it.
            url_.opaque_path_ = true;
            url_.path_.assign(1, std::string());
            state = State::OpaquePath;
          }
        } else {
          // No scheme after all. The increment turns -1 into 0, so the input is read again from
          // its start.
          buffer.clear();
          url_.scheme_.clear();
          state = State::NoScheme;
          pointer = -1;
        }
        break;

      case State::NoScheme:
        // A base such as "mailto:a" has no segments to resolve against, so only a fragment may be
        // combined with it.
        if (!base_ || (base_->opaque_path_ && c != '#')) return fail("relative URL without a base");
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.path_ = base_->path_;
          url_.opaque_path_ = true;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state = State::Relative;
          --pointer;
        } else {
          state = State::File;
          --pointer;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // Both slashes are needed to leave the base; a single one is handled as a path on the same
        // host.
        if (c == '/' && at(next) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::Relative;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Relative:
        // Only entered with a base, so base_ needs no test. Taking over the scheme also makes
        // special() right for the lines below.
        url_.scheme_ = base_->scheme_;
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (special() && c == '\\') {
          state = State::RelativeSlash;
        } else {
          // At the end of input this is the whole answer: an empty reference gives the base
          // without its fragment.
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = State::Path;
            --pointer;
          }
        }
        break;

      case State::RelativeSlash:
        // Two slashes keep only the scheme of the base; one keeps its authority and starts a new
        // path.
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_authority_from_base();
          state = State::Path;
          --pointer;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(next) == '/') ++pointer;
        else --pointer;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // The earlier '@' turned out to belong to the userinfo, so it is put back in escaped
          // form: "a@b@h" gives the user name "a%40b".
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          // The first ':' separates name and password; later ones are escaped. The flag outlives
          // this loop, so text after a further '@' goes on with the password.
          for (char32_t b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_into(password_token_seen ? url_.password_ : url_.username_, b,
                                EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("empty host");
          // Everything since the last '@' was host and port. Going back by its length plus one
          // lands, after the increment, on its first character, which the host state reads afresh.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // Within brackets a colon belongs to an IPv6 address and does not start the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("empty host");
          auto host = parse_host_cp(buffer, !special());
          if (!host) return fail(host.error());
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // The delimiter is left for the path start state, which must see it.
          --pointer;
          if (special() && buffer.empty()) return fail("empty host");
          if (buffer.empty()) {
            url_.host_ = Host{};
          } else {
            auto host = parse_host_cp(buffer, !special());
            if (!host) return fail(host.error());
            url_.host_ = std::move(*host);
          }
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after every digit, so a long run of digits cannot overflow the 32-bit
              // value.
              if (port > 65535) return fail("invalid port number");
            }
            const auto dflt = default_port(url_.scheme_);
            if (dflt && *dflt == port) url_.port_.reset();
            else url_.port_ = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::File:
        // Set here because this state is also reached from a relative reference, where no scheme
        // was read.
        url_.scheme_ = "file";
        url_.host_ = Host{};
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(remaining_from(static_cast<std::size_t>(pointer))))
              shorten_path();
            else
              url_.path_.clear();
            state = State::Path;
            --pointer;
          }
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(remaining_from(static_cast<std::size_t>(pointer))) &&
                !base_->path_.empty() && is_normalized_windows_drive_letter(base_->path_[0]))
              url_.path_.push_back(base_->path_[0]);
          }
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // The delimiter is read again by the next state in all three cases below.
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x": the drive letter stays in the buffer and becomes
            // the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host_ = Host{};
            state = State::PathStart;
          } else {
            auto host = parse_host_cp(buffer, false);
            if (!host) return fail(host.error());
            if (host->kind == HostKind::Domain && host->text == "localhost") *host = Host{};
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // The buffer holds the segment already percent-encoded (or the bare
          // drive letter handed over by the file host state), so it is ASCII.
          const std::string segment = encode_utf8(buffer);
          // At the end of a path, a dot segment leaves an empty segment behind to keep the final
          // slash: "/a/b/.." and "/a/." both give "/a/". Followed by a slash it adds nothing, so
          // "/a/./b" gives "/a/b".
          if (is_double_dot(segment)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(segment) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(segment)) {
            std::string seg = segment;
            // Only the first segment can be a drive; "C|" is stored as "C:" so that later
            // comparisons know a single form.
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer))
              seg[1] = ':';
            url_.path_.push_back(std::move(seg));
          }
          buffer.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          std::string encoded;
          // Encoding as the characters arrive leaves "%2e" untouched, so the dot tests above can
          // still recognize it.
          percent_encode_into(encoded, c, EncodeSet::Path);
          buffer.append(encoded.begin(), encoded.end());
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is escaped; other spaces stay.
          const char32_t after = at(next);
          url_.path_[0] += (after == '?' || after == '#') ? "%20" : " ";
        } else if (c != kEof) {
          percent_encode_into(url_.path_[0], c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // The apostrophe is escaped in special URLs only.
          const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          for (char32_t b : buffer) percent_encode_into(*url_.query_, b, set);
          buffer.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) percent_encode_into(*url_.fragment_, c, EncodeSet::Fragment);
        break;
    }
    // Both tests are needed: a state that stepped back at the end of input has moved the pointer
    // below `len`, and its successor must still get to see the end.
    if (c == kEof && pointer >= len) break;
  }
  return std::move(url_);
}

// ---------------------------------------------------------------- public API

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& s : kSpecial)
    if (s.name == scheme) return s.port < 0 ? std::nullopt : std::optional<std::uint16_t>(s.port);
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return std::any_of(std::begin(kSpecial), std::end(kSpecial),
                     [&](const SchemeInfo& s) { return s.name == scheme; });
}

std::string Host::serialize() const {
  switch (kind) {
    case HostKind::IPv4: return ipv4_text(ipv4);
    case HostKind::IPv6: return "[" + serialize_ipv6(ipv6) + "]";
    case HostKind::Domain:
    case HostKind::Opaque: return text;
    case HostKind::Empty: return std::string();
  }
  return std::string();
}

// Differs from serialize only for IPv6, where the brackets are left off.
std::string Host::serialize_bare() const {
  return kind == HostKind::IPv6 ? serialize_ipv6(ipv6) : serialize();
}

// Applies the domain rules, as for a special scheme; opaque hosts are not available here.
Result<Host> parse_host(std::string_view input) {
  if (input.empty()) return fail("empty host");
  return parse_host_cp(decode_utf8(input), false);
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::u32string cps = decode_utf8(input);
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  std::size_t b = 0, e = cps.size();
  while (b < e && cps[b] <= 0x20) ++b;
  while (e > b && cps[e - 1] <= 0x20) --e;
  // Tabs and newlines go from the middle as well, so a scheme broken across two lines is still
  // read as one word.
  std::u32string cleaned;
  cleaned.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (cps[i] != 0x09 && cps[i] != 0x0A && cps[i] != 0x0D) cleaned.push_back(cps[i]);
  Parser parser(std::move(cleaned), base);
  return parser.run();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::hostname() const { return host_ ? host_->serialize() : std::string(); }

std::string Url::host_with_port() const {
  if (!host_) return std::string();
  std::string out = host_->serialize();
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

// Empty only when no port is stored and the scheme has no default.
std::optional<std::uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port(scheme_);
}

std::string Url::port_string() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  // An opaque path is returned without a leading slash, unlike a list of segments, where each
  // brings its own.
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& seg : path_) {
    out.push_back('/');
    out += seg;
  }
  return out;
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += host_->serialize();
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // "web+demo:/.//not-a-host/": keeps the path from reading as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL carries the URL of its creator as its path. The inner call is made only for http
    // or https, so the recursion ends after one level.
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // The five special schemes with a port have a real origin; "file" and the rest answer "null".
  // The port appears only when it is not the default, since the parser drops that one.
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + hostname();
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

}  // namespace sorv::url
