/*
 * Works out the per-user data directory from environment variables alone, without checking that it
 * exists or creating it.
 */
#include "core/paths.hpp"

#include <cstdlib>

#include "core/identity.hpp"

namespace sorv::paths {

std::optional<std::filesystem::path> local_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    std::filesystem::path p(xdg);
    // A relative value is passed over, and HOME is tried instead.
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir() {
  auto base = local_data_dir();
  if (!base) return std::nullopt;
  return *base / std::string(identity::kIdentifier);
}

}  // namespace sorv::paths
