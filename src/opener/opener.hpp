// Handing web links and lightning invoices to the desktop's default
// handlers through xdg-open, after strict checks of what the page sent.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sorv::opener {

inline constexpr std::size_t kMaxTargetBytes = 4096;

// The normalised http(s) URL to open, or the refusal text.
Result<std::string> check_web_link(std::string_view url);
// "lightning:<lower-cased invoice>", or the refusal text.
Result<std::string> check_lightning(std::string_view uri);

Result<void> open_external(std::string_view url);
Result<void> open_lightning(std::string_view uri);

// Starts xdg-open with `target` as its only argument (no shell), standard
// streams on /dev/null, and a detached thread that reaps it.
Result<void> launch(const std::string& target);

}  // namespace sorv::opener
