// The program's identity values, shared by every subsystem that names the
// application (per-user data directory, secret-store service, bus name).
#pragma once

#include <string_view>

namespace sorv::identity {

inline constexpr std::string_view kProductName = "Sorvalines";
inline constexpr std::string_view kVersion = "0.9.0";
inline constexpr std::string_view kDescription = "Sorvalines desktop app";
inline constexpr std::string_view kPackageName = "sorvalines-desktop";
inline constexpr std::string_view kAuthors = "";
// Reverse-domain application identifier (three labels).
inline constexpr std::string_view kIdentifier = "app.sorvalines.desktop";

}  // namespace sorv::identity
