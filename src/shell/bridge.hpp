// The page side of the window shell: the script injected into the main
// window's top frame (the page globals and the command channel), the checks
// on every call, and the registry of the page's event listeners. Pure code,
// no GTK: the GTK glue in app.cpp uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/reply_value.hpp"
#include "core/result.hpp"

namespace sorv::shell::bridge {

// The script message handler's name (window.webkit.messageHandlers.<name>).
inline constexpr const char* kHandlerName = "sorvChannel";

// A fresh per-launch random key (64 hex digits).
std::string make_key();

// The document-start script for the main window's top frame. It defines
// window.__VESSA__, window.__VESSA_INTERNALS__ and
// window.__VESSA_EVENT_PLUGIN_INTERNALS__; the key and the labels are
// embedded as JSON string literals and the key stays in the closure.
std::string init_script(std::string_view key, std::string_view window_label, std::string_view webview_label);

// Limits on one message of the command channel: its size in bytes (well
// above the largest image the page hands over in base64) and the nesting
// depth of its JSON (the call object itself is level 1).
inline constexpr std::size_t kMaxMessageBytes = 128u * 1024 * 1024;
inline constexpr std::size_t kMaxMessageDepth = 128;

// The checks a message passes before it is parsed: not larger than
// kMaxMessageBytes, beginning with the launch key exactly as the injected
// script writes it ({"key":"<key>", compared in constant time), and nested no
// deeper than kMaxMessageDepth. Answers the refusal text otherwise.
Result<void> check_message(std::string_view text, std::string_view expected_key);

// One call from the page, as posted by the injected script:
// a JSON text {"key": ..., "cmd": ..., "args": ...}.
struct Call {
  std::string key;
  std::string cmd;
  nlohmann::json args;
};
Result<Call> parse_call(std::string_view text);

// Constant-time comparison of the call's key with the launch key.
bool key_matches(std::string_view given, std::string_view expected);

// True when `uri` is the application's own content (vessa://localhost/..., or
// under page_root() in a development build).
bool is_local_content(std::string_view uri);

// What the main window does with a navigation.
enum class Navigation {
  allow,     // goes ahead in the web view
  external,  // handed to the external opener (which checks it again); not shown here
  refuse,    // dropped
};

// A navigation of the main frame (known at its response) and a request for a
// new window: only our own content stays in the window; http(s) goes to the
// external opener; anything else is refused.
Navigation main_frame_navigation(std::string_view uri);
// A navigation whose frame is not known yet (WebKit asks before it says which
// frame navigates): our own content, and what embedded frames load (http(s),
// about:, data:, blob:), go ahead and are checked again at the response when
// they load into the main frame; any other scheme is refused in any frame.
Navigation any_frame_navigation(std::string_view uri);

// The reply handed back to the injected script: {"ok": value} or {"err": text}.
// An ordered value keeps its members in their order.
std::string encode_reply(const Result<ReplyValue>& answer);

// Event names: non-empty, only ASCII letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

// An event target: {kind: "Any"} or {kind: "AnyLabel", label}.
struct Target {
  bool any = true;
  std::string label;
};
Result<Target> parse_target(const nlohmann::json& value);

// The page's listeners, by id. Main thread only.
class EventRegistry {
 public:
  struct Listener {
    std::uint32_t id;
    std::string event;
    Target target;
    std::uint64_t handler;  // the page's callback id
  };

  std::uint32_t listen(std::string event, Target target, std::uint64_t handler);
  // Removes listener `id` of `event`; answers whether one was removed.
  bool unlisten(std::string_view event, std::uint32_t id);
  // Listeners of `event` that an emission to `to` reaches (every listener
  // when `to` is none or Any; listeners of Any or of the same label otherwise).
  std::vector<Listener> matching(std::string_view event, const std::optional<Target>& to) const;
  void clear() { listeners_.clear(); }
  std::size_t size() const { return listeners_.size(); }

 private:
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Listener> listeners_;
};

// The JSON text handed to the injected script's delivery function for one
// emission: {"event", "payload", "targets": [[handler, id], ...]}.
std::string delivery(std::string_view event, const nlohmann::json& payload,
                     const std::vector<EventRegistry::Listener>& listeners);

}  // namespace sorv::shell::bridge
