// The per-user data directory: the desktop's local data directory
// ($XDG_DATA_HOME, else ~/.local/share) joined with the application identifier.
#pragma once

#include <filesystem>
#include <optional>

namespace sorv::paths {

// The desktop's local data directory, or none when neither XDG_DATA_HOME
// (absolute) nor HOME is set.
std::optional<std::filesystem::path> local_data_dir();

// local_data_dir() / identifier, or none.
std::optional<std::filesystem::path> app_data_dir();

}  // namespace sorv::paths
