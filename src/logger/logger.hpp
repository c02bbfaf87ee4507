// The debug log: "debug.log" in the per-user data directory. Lines reach it
// only while file logging is on, always through the redaction below, and the
// file is kept owner-only and capped at 5 MiB by starting it over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sorv::logger {

inline constexpr std::uint64_t kSizeCap = 5ull * 1024 * 1024;  // 5,242,880 bytes
inline constexpr std::string_view kStartBanner = "=== Sorvalines log start ===\n";
inline constexpr std::string_view kTruncatedBanner = "=== Sorvalines log truncated (size cap) ===\n";

// Appends redact(message) + "\n" while file logging is on; succeeds without
// touching anything while it is off. Errors: "no data dir", or the system's text.
Result<void> write_log(std::string_view message);

// Starts the file over with the start banner, whether logging is on or not.
Result<void> clear_log();

// <app data dir>/debug.log, or none.
std::optional<std::filesystem::path> log_path();

// Creates every missing directory above `path`.
Result<void> ensure_dir(const std::filesystem::path& path);

// chmod 0600; failures are ignored.
void restrict_perms(const std::filesystem::path& path);

// The file operations on an explicit path (no setting consulted).
Result<void> append_record(const std::filesystem::path& path, std::string_view message);
Result<void> reset_file(const std::filesystem::path& path);

// The five redaction passes, in order: "ncryptsec1" and "nsec1" bech32 runs,
// "secret=" values, then "secret":" and "secret": " JSON string values.
std::string redact(std::string_view message);

// Replaces the ASCII letters and digits after every occurrence of `prefix`
// with "[REDACTED]".
std::string redact_bech32(std::string_view text, std::string_view prefix);
std::string redact_query_secret(std::string_view text);
std::string redact_json_secret(std::string_view text, std::string_view pattern);

}  // namespace sorv::logger
