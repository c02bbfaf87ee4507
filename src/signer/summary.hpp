// The event summary: a plain-language description of what signing an event
// does, shown in the confirmation dialog; its first line is the preview kept
// in the recent-signing log. Pure functions of their inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorv::signer {

inline constexpr std::string_view kSummaryWarning = "Approve only actions you actually asked for.";

// Line feeds become spaces; then, when longer than n characters (Unicode
// scalar values, not bytes), the first n characters followed by "…".
std::string truncate(std::string_view text, std::size_t n);

// The name of a kind in the kind-name table ("custom event" when unlisted).
std::string_view kind_name(std::uint16_t kind);

// The description line(s) for the kind, an empty line and the warning,
// joined with line feeds. `unsigned_event` is the event JSON as the web
// client sent it (only "content" and "tags" are read).
std::string event_summary(std::uint16_t kind, const nlohmann::json& unsigned_event);

// The preview of a summary: the text before its first line feed, less one
// trailing carriage return; the whole text when it has no line feed.
std::string summary_preview(std::string_view summary);

}  // namespace sorv::signer
