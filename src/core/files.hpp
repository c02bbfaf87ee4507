// Whole-file reads and owner-only writes of the program's small files
// (settings, proxy settings, window state) and of /proc entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sorv::files {

// The whole file, or none when it cannot be opened or read (missing, a
// directory, no permission, an I/O error). When `error` is given it receives
// the errno of the failure (ENOENT for a missing file).
std::optional<std::string> read_all(const std::filesystem::path& path, int* error = nullptr);

// Creates or truncates `path` and writes all of `text`. A new file is created
// owner-only (0600) so no other user can open it at any moment. The error is
// the system's error text.
Result<void> write_all(const std::filesystem::path& path, std::string_view text);

// Appends all of `text` to `path`, creating it owner-only (0600) when missing.
Result<void> append_all(const std::filesystem::path& path, std::string_view text);

// The system's text for an errno value ("No such file or directory").
std::string error_text(int errnum);

}  // namespace sorv::files
