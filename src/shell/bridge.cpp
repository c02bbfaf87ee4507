/*
 * Builds the script injected into the page and handles the text that travels between that script
 * and the native side. init_script embeds the launch key in the script, whose invoke sends the key
 * back at the front of each call. check_message inspects the raw text and must run before
 * parse_call turns it into a Call; encode_reply then produces the text that settles the page's
 * promise. For events, EventRegistry keeps the page's callback ids, matching picks the listeners
 * an emission reaches, and delivery writes the text that the script's deliver function unpacks.
 * The navigation functions classify a URI by its prefix and scheme alone and keep no state.
 */
#include "shell/bridge.hpp"

#include "core/json_depth.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <random>

#include "shell/page_root.hpp"

namespace sorv::shell::bridge {

namespace {

// The injected script. @KEY@, @HANDLER@, @WINDOW@ and @WEBVIEW@ are replaced
// by JSON string literals.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VESSA_INTERNALS__')) return;
  const key = @KEY@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers ? handlers[@HANDLER@] : undefined;
  const post = channel ? channel.postMessage.bind(channel) : null;
  // Taken before any page script runs, so nothing can wrap them to see the key.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallback = 1;
  const errorText = (e) =>
    typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e);

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      const r = typeof entry.fn === 'function' ? entry.fn(data) : undefined;
      if (r && typeof r.catch === 'function') r.catch((e) => console.error(e));
    } catch (e) {
      console.error(e);
    }
  }
  function rememberListener(cmd, args, eventId) {
    if (cmd !== 'plugin:event|listen' || !args || typeof eventId !== 'number') return;
    let byId = listeners.get(args.event);
    if (!byId) {
      byId = new Map();
      listeners.set(args.event, byId);
    }
    byId.set(eventId, args.handler);
  }
  function invoke(cmd, args = {}, options) {
    void options;
    return new Promise((resolve, reject) => {
      if (!post) {
        reject('command channel unavailable');
        return;
      }
      let text;
      try {
        text = stringify({ key, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(errorText(e));
        return;
      }
      Promise.resolve(post(text)).then(
        (reply) => {
          let r;
          try {
            r = parse(String(reply));
          } catch (e) {
            reject('malformed reply');
            return;
          }
          if (r && Object.prototype.hasOwnProperty.call(r, 'err')) {
            reject(String(r.err));
            return;
          }
          const value = r && r.ok !== undefined ? r.ok : null;
          rememberListener(cmd, args, value);
          resolve(value);
        },
        (e) => reject(errorText(e))
      );
    });
  }
  function deliver(text) {
    const m = parse(text);
    for (const [handler, id] of m.targets) {
      runCallback(handler, { event: m.event, id, payload: m.payload });
    }
  }
  function unregisterListener(event, eventId) {
    const byId = listeners.get(event);
    if (!byId) return;
    const handler = byId.get(eventId);
    if (handler !== undefined) {
      unregisterCallback(handler);
      byId.delete(eventId);
    }
    if (byId.size === 0) listeners.delete(event);
  }
  const internals = {
    invoke,
    transformCallback,
    unregisterCallback,
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: @WINDOW@ }),
      currentWebview: Object.freeze({ label: @WEBVIEW@ })
    })
  };
  Object.defineProperty(internals, '__deliver', { value: deliver });
  const define = (name, value) =>
    Object.defineProperty(window, name, { value, enumerable: false, configurable: false, writable: false });
  define('__VESSA__', Object.freeze({}));
  define('__VESSA_INTERNALS__', Object.freeze(internals));
  define('__VESSA_EVENT_PLUGIN_INTERNALS__', Object.freeze({ unregisterListener }));
})();
)JS";

// The result carries its own double quotes, so the placeholders stand bare in the script. Invalid
// UTF-8 becomes a replacement character instead of making dump throw.
std::string literal(std::string_view text) {
  // ensure_ascii: the literal is plain ASCII, safe inside any script text.
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

void replace_all(std::string& s, std::string_view what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder
  // itself is not expanded again and the loop ends.
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size())) {
    s.replace(pos, what.size(), with);
  }
}

// The ranges are spelled out so the answer doesn't depend on the locale; bytes of non-ASCII
// characters fail every test.
bool event_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

std::string make_key() {
  std::array<unsigned char, 32> bytes{};
  // Any result but 1 means the array can't be relied on, so the fallback draws every byte afresh.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device rd;  // the system's entropy source
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High nibble first: the byte 0xAF becomes "af", and 32 bytes give 64 digits.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  // The array is dead after this point, so a plain memset could be optimised away; OPENSSL_cleanse
  // is not. The hex copy lives on in the returned string.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return out;
}

std::string init_script(std::string_view key, std::string_view window_label, std::string_view webview_label) {
  std::string s(kScript);
  replace_all(s, "@KEY@", literal(key));
  replace_all(s, "@HANDLER@", literal(kHandlerName));
  replace_all(s, "@WINDOW@", literal(window_label));
  replace_all(s, "@WEBVIEW@", literal(webview_label));
  return s;
}

// Works on the raw text, cheapest test first, so the depth scan runs only for messages that carry
// the key. The key is looked for at a fixed position, which relies on invoke passing key as the
// first property to stringify; reordering that object would get every call refused.
Result<void> check_message(std::string_view text, std::string_view expected_key) {
  if (text.size() > kMaxMessageBytes) return fail("command channel: message too large");
  constexpr std::string_view kOpen = "{\"key\":\"";
  // Index of the quote that closes the key: the opening is 8 characters, so a 64-digit key gives
  // 72. The size test below must come before text[key_end] is read.
  const std::size_t key_end = kOpen.size() + expected_key.size();
  if (expected_key.empty() || text.size() <= key_end || text.substr(0, kOpen.size()) != kOpen ||
      !key_matches(text.substr(kOpen.size(), expected_key.size()), expected_key) || text[key_end] != '"') {
    return fail("command channel: call refused");
  }
  if (!json_depth::within(text, kMaxMessageDepth)) return fail("command channel: message nested too deeply");
  return ok();
}

Result<Call> parse_call(std::string_view text) {
  // With exceptions turned off, a syntax error yields a discarded value, which is tested next.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("malformed call");
  auto key = j.find("key");
  auto cmd = j.find("cmd");
  if (key == j.end() || !key->is_string() || cmd == j.end() || !cmd->is_string()) return fail("malformed call");
  Call call;
  call.key = key->get<std::string>();
  call.cmd = cmd->get<std::string>();
  if (auto args = j.find("args"); args != j.end()) call.args = std::move(*args);
  // Missing args and an explicit null both end up as an empty object; other types, such as an
  // array or a number, pass through unchanged.
  if (call.args.is_null()) call.args = nlohmann::json::object();
  return call;
}

bool key_matches(std::string_view given, std::string_view expected) {
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  // An empty expected key matches nothing, not even an empty given one.
  if (expected.empty() || given.size() != expected.size()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

bool is_local_content(std::string_view uri) {
  // The final slash is part of the test: without it, a longer host name that merely begins with
  // localhost would count as local.
  constexpr std::string_view kRoot = "vessa://localhost/";
  auto under = [uri](std::string_view root) { return uri.substr(0, root.size()) == root; };
  return under(kRoot) || under(page_root());
}

namespace {

// The URI's scheme, lower-cased; empty when it has none.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (char c : uri.substr(0, colon)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // An empty scheme means this is the first character, which must be a letter: "a1:" gives "a1",
    // while "1a:" gives nothing.
    if (!letter && !(other && !scheme.empty())) return {};
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return scheme;
}

}  // namespace

Navigation main_frame_navigation(std::string_view uri) {
  // Must precede the scheme test: the application's own scheme is not listed below, so the same
  // scheme with another host is refused.
  if (is_local_content(uri)) return Navigation::allow;
  const std::string scheme = scheme_of(uri);
  if (scheme == "http" || scheme == "https") return Navigation::external;
  return Navigation::refuse;
}

// Differs from main_frame_navigation in that http and https answer allow instead of external, and
// about, data and blob answer allow instead of refuse.
Navigation any_frame_navigation(std::string_view uri) {
  if (is_local_content(uri)) return Navigation::allow;
  const std::string scheme = scheme_of(uri);
  if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob") {
    return Navigation::allow;
  }
  return Navigation::refuse;
}

std::string encode_reply(const Result<ReplyValue>& answer) {
  // The value's text is spliced in as it stands, because passing it through nlohmann::json would
  // sort object members by name.
  if (answer) return "{\"ok\":" + reply_text(answer.value()) + "}";
  nlohmann::json r = nlohmann::json::object();
  r["err"] = answer.error();
  return r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!event_char(c)) return false;
  }
  return true;
}

Result<Target> parse_target(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid event target");
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return fail("invalid event target");
  // A default Target has any set, and a label sent along with "Any" is ignored.
  if (*kind == "Any") return Target{};
  if (*kind == "AnyLabel") {
    auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return fail("invalid event target");
    return Target{false, label->get<std::string>()};
  }
  return fail("invalid event target");
}

// Ids count up from 1, and clear() leaves next_ alone, so numbering continues after it.
// Registering the same event and handler twice gives two independent entries.
std::uint32_t EventRegistry::listen(std::string event, Target target, std::uint64_t handler) {
  std::uint32_t id = next_++;
  listeners_.emplace(id, Listener{id, std::move(event), std::move(target), handler});
  return id;
}

bool EventRegistry::unlisten(std::string_view event, std::uint32_t id) {
  auto it = listeners_.find(id);
  // The event must agree as well: an id registered under one event is left in place when another
  // event is named.
  if (it == listeners_.end() || it->second.event != event) return false;
  listeners_.erase(it);
  return true;
}

// Returns copies, in ascending id order, so the registry may change while the caller works through
// the result.
std::vector<EventRegistry::Listener> EventRegistry::matching(std::string_view event,
                                                             const std::optional<Target>& to) const {
  std::vector<Listener> out;
  for (const auto& [id, l] : listeners_) {
    if (l.event != event) continue;
    // Labels are compared only when both sides name one. For an emission to "main", listeners of
    // Any and of "main" stay, and one of "other" is skipped.
    if (to && !to->any && !l.target.any && l.target.label != to->label) continue;
    out.push_back(l);
  }
  return out;
}

std::string delivery(std::string_view event, const nlohmann::json& payload,
                     const std::vector<EventRegistry::Listener>& listeners) {
  // Created explicitly as an array so that no listeners gives [], which deliver can loop over; a
  // default json value would be written as null.
  nlohmann::json targets = nlohmann::json::array();
  // Two numbers in braces form an array, in the order deliver destructures: handler 7 with id 3
  // becomes [7,3], which runs callback 7 and reports id 3.
  for (const auto& l : listeners) targets.push_back({l.handler, l.id});
  // Each inner pair starts with a string, which is what makes nlohmann::json build an object here
  // instead of an array of arrays.
  nlohmann::json m = {{"event", std::string(event)}, {"payload", payload}, {"targets", std::move(targets)}};
  return m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sorv::shell::bridge
