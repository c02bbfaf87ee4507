// Event::parse: reads an event straight from JSON text in one pass, without
// building a document. It accepts exactly what nlohmann::json::parse
// followed by Event::read accepts (same JSON grammar, a leading byte-order
// mark skipped, the last of duplicate members wins, other members ignored).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <locale.h>

#include "nostr/encoding.hpp"
#include "nostr/event.hpp"
#include "nostr/event_internal.hpp"
#include "nostr/swar.hpp"

namespace sorv::nostr {
namespace {

using namespace detail;

enum class Field { none, id, pubkey, created_at, kind, tags, content, sig };

// Whether a number token read as a double is finite. The JSON library turns
// every number that is not a 64-bit integer into a double and rejects the
// text when that overflows ("1e400", a 400-digit integer), so we must too.
// Read in the "C" locale: the desktop program runs under the user's locale,
// whose decimal point may not be '.'.
bool finite_double(const char* start, const char* end) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string token(start, end);
  return std::isfinite(strtod_l(token.c_str(), nullptr, c_locale));
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool at_end() {
    ws();
    return p_ == end_;
  }
  bool eat(char c) {
    ws();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  char peek() {
    ws();
    return p_ < end_ ? *p_ : '\0';
  }

  // A string literal into out (decoded). False on a syntax error.
  bool string(std::string& out) {
    out.clear();
    return literal_string(&out);
  }

  // Skips one string literal: checked as string() checks it, not kept.
  bool skip_string() { return literal_string(nullptr); }

 private:
  // A string literal, decoded into out unless out is null.
  bool literal_string(std::string* out) {
    if (!eat('"')) return false;
    const char* run = p_;
    while (true) {
      p_ += plain_ascii_prefix(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (out) out->append(run, static_cast<std::size_t>(p_ - run));
        ++p_;
        break;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = utf8_sequence(p_, end_);
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      if (c == '\\') {
        if (out) out->append(run, static_cast<std::size_t>(p_ - run));
        ++p_;
        if (p_ == end_) return false;
        const char e = *p_++;
        char plain = 0;
        switch (e) {
          case '"': plain = '"'; break;
          case '\\': plain = '\\'; break;
          case '/': plain = '/'; break;
          case 'b': plain = '\b'; break;
          case 'f': plain = '\f'; break;
          case 'n': plain = '\n'; break;
          case 'r': plain = '\r'; break;
          case 't': plain = '\t'; break;
          case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xdc00 && cp <= 0xdfff) return false;  // lone low surrogate
            if (cp >= 0xd800 && cp <= 0xdbff) {
              std::uint32_t lo = 0;
              if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
              p_ += 2;
              if (!hex4(lo) || lo < 0xdc00 || lo > 0xdfff) return false;
              cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
            }
            if (out) utf8(*out, cp);
            break;
          }
          default: return false;
        }
        if (plain && out) *out += plain;
        run = p_;
        continue;
      }
      ++p_;
    }
    // Raw bytes were checked sequence by sequence and escapes give whole
    // code points, so out is well-formed UTF-8.
    return true;
  }

 public:
  // A number token. Sets is_uint/value when it is a non-negative integer
  // that fits 64 bits (or "-0"), as the JSON library would store it.
  bool number(bool& is_uint, std::uint64_t& value) {
    ws();
    is_uint = false;
    value = 0;
    const char* start = p_;
    bool neg = false;
    if (p_ < end_ && *p_ == '-') {
      neg = true;
      ++p_;
    }
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    const char* int_end = p_;
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (!integral) return finite_double(start, p_);
    const char* digits = start + (neg ? 1 : 0);
    if (neg) {
      // Only -0 is a non-negative integer. A negative integer too long for
      // 64 bits is a double to the JSON library.
      if (int_end - digits == 1 && *digits == '0') is_uint = true;
      return int_end - digits < 19 || finite_double(start, p_);
    }
    std::uint64_t v = 0;
    for (const char* d = digits; d < int_end; ++d) {
      const auto digit = static_cast<std::uint64_t>(*d - '0');
      if (v > (UINT64_MAX - digit) / 10) return finite_double(start, p_);  // too big: a double to the JSON library
      v = v * 10 + digit;
    }
    is_uint = true;
    value = v;
    return true;
  }

  bool literal(const char* word) {
    ws();
    const std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Skips any JSON value, nested to any depth (iteratively).
  bool skip_value() {
    std::vector<char> stack;  // '{' or '['
    while (true) {
      // One value.
      const char c = peek();
      if (c == '{' || c == '[') {
        ++p_;
        const char close = c == '{' ? '}' : ']';
        if (eat(close)) {
          // empty container: a complete value
        } else {
          stack.push_back(c);
          if (c == '{') {
            if (!skip_string() || !eat(':')) return false;
          }
          continue;
        }
      } else if (c == '"') {
        if (!skip_string()) return false;
      } else if (c == 't') {
        if (!literal("true")) return false;
      } else if (c == 'f') {
        if (!literal("false")) return false;
      } else if (c == 'n') {
        if (!literal("null")) return false;
      } else {
        bool u;
        std::uint64_t v;
        if (!number(u, v)) return false;
      }
      // After a complete value: close containers or move to the next element.
      while (true) {
        if (stack.empty()) return true;
        const char open = stack.back();
        if (eat(',')) {
          if (open == '{' && (!skip_string() || !eat(':'))) return false;
          break;
        }
        if (!eat(open == '{' ? '}' : ']')) return false;
        stack.pop_back();
      }
    }
  }

 private:
  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
      out = out << 4 | d;
    }
    return true;
  }

  static void utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  const char* p_;
  const char* end_;
};

Field field_of(std::string_view key) {
  switch (key.size()) {
    case 2: return key == "id" ? Field::id : Field::none;
    case 3: return key == "sig" ? Field::sig : Field::none;
    case 4: return key == "kind" ? Field::kind : key == "tags" ? Field::tags : Field::none;
    case 6: return key == "pubkey" ? Field::pubkey : Field::none;
    case 7: return key == "content" ? Field::content : Field::none;
    case 10: return key == "created_at" ? Field::created_at : Field::none;
    default: return Field::none;
  }
}

// What one member held, kept until the whole text is known to be valid JSON
// (the last of duplicate members wins, and a syntax error anywhere wins over
// a field error).
struct Slot {
  bool present = false;
  bool ok = false;
};

}  // namespace

Result<Event> Event::parse(std::string_view text) {
  static const Error syntax = fail("invalid JSON");
  Reader r(text);
  Event ev;
  Slot id, pubkey, created_at, kind, tags, content, sig;
  std::string key, s;

  const char first = r.peek();
  if (first != '{') {
    // Valid JSON that is not an object, or no JSON at all.
    if (!r.skip_value() || !r.at_end()) return syntax;
    return fail(std::string(kNotObject));
  }
  r.eat('{');
  if (!r.eat('}')) {
    while (true) {
      if (!r.string(key) || !r.eat(':')) return syntax;
      const Field f = field_of(key);
      const char c = r.peek();
      switch (f) {
        case Field::id:
        case Field::pubkey:
        case Field::sig: {
          Slot& slot = f == Field::id ? id : f == Field::pubkey ? pubkey : sig;
          slot.present = true;
          if (c == '"') {
            if (!r.string(s)) return syntax;
            slot.ok = f == Field::id ? from_hex(s, ev.id)
                      : f == Field::pubkey ? from_hex(s, ev.pubkey)
                                           : from_hex(s, ev.sig);
          } else {
            if (!r.skip_value()) return syntax;
            slot.ok = false;
          }
          break;
        }
        case Field::created_at:
        case Field::kind: {
          Slot& slot = f == Field::kind ? kind : created_at;
          slot.present = true;
          bool is_uint = false;
          std::uint64_t v = 0;
          if (c == '-' || (c >= '0' && c <= '9')) {
            if (!r.number(is_uint, v)) return syntax;
          } else if (!r.skip_value()) {
            return syntax;
          }
          if (f == Field::kind) {
            slot.ok = is_uint && v <= 65535;
            if (slot.ok) ev.kind = static_cast<std::uint16_t>(v);
          } else {
            slot.ok = is_uint;
            if (slot.ok) ev.created_at = v;
          }
          break;
        }
        case Field::content:
          content.present = true;
          if (c == '"') {
            if (!r.string(ev.content)) return syntax;
            content.ok = true;
          } else {
            if (!r.skip_value()) return syntax;
            content.ok = false;
          }
          break;
        case Field::tags: {
          tags.present = true;
          ev.tags.clear();
          if (c != '[') {
            if (!r.skip_value()) return syntax;
            tags.ok = false;
            break;
          }
          // Read the tags while they have the right form; on the first
          // element of another form, skip the rest of the array as plain JSON.
          r.eat('[');
          bool good = true;
          bool closed = r.eat(']');
          while (!closed) {
            if (good && r.peek() == '[') {
              r.eat('[');
              Tag& tag = ev.tags.emplace_back();
              tag.reserve(3);  // most tags have two or three elements
              bool tag_closed = r.eat(']');
              while (!tag_closed) {
                if (good && r.peek() == '"') {
                  if (!r.string(tag.emplace_back())) return syntax;
                } else {
                  good = false;
                  if (!r.skip_value()) return syntax;
                }
                if (r.eat(']')) tag_closed = true;
                else if (!r.eat(',')) return syntax;
              }
            } else {
              good = false;
              if (!r.skip_value()) return syntax;
            }
            if (r.eat(']')) closed = true;
            else if (!r.eat(',')) return syntax;
          }
          tags.ok = good;
          break;
        }
        case Field::none:
          if (!r.skip_value()) return syntax;
          break;
      }
      if (r.eat('}')) break;
      if (!r.eat(',')) return syntax;
    }
  }
  if (!r.at_end()) return syntax;

  // Field errors in the order Event::read checks them.
  if (!id.present || !id.ok) return fail(std::string(kBadId));
  if (!pubkey.present || !pubkey.ok) return fail(std::string(kBadPubkey));
  if (!created_at.present || !created_at.ok) return fail(std::string(kBadCreatedAt));
  if (!kind.present || !kind.ok) return fail(std::string(kBadKind));
  if (!tags.present || !tags.ok) return fail(std::string(kBadTags));
  if (!content.present || !content.ok) return fail(std::string(kBadContent));
  if (!sig.present || !sig.ok) return fail(std::string(kBadSig));
  return ev;
}

std::optional<Bytes32> Event::parse_id(std::string_view text) {
  Reader r(text);
  if (r.peek() != '{') return std::nullopt;
  r.eat('{');
  Bytes32 id{};
  bool id_ok = false;
  thread_local std::string key, s;  // reused: no allocation per frame
  if (!r.eat('}')) {
    while (true) {
      if (!r.string(key) || !r.eat(':')) return std::nullopt;
      if (key == "id" && r.peek() == '"') {
        if (!r.string(s)) return std::nullopt;
        id_ok = from_hex(s, id);  // the last of duplicate members wins
      } else {
        if (key == "id") id_ok = false;
        if (!r.skip_value()) return std::nullopt;
      }
      if (r.eat('}')) break;
      if (!r.eat(',')) return std::nullopt;
    }
  }
  if (!r.at_end() || !id_ok) return std::nullopt;
  return id;
}

}  // namespace sorv::nostr
