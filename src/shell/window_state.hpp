// Window-state persistence: one JSON file in the per-user data directory that
// keeps, per window label, the kinds of state the application asked for.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace sorv::shell::window_state {

struct State {
  std::optional<int> width, height;  // the normal (not maximized, not fullscreen) size
  std::optional<int> x, y;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;
};

using File = std::map<std::string, State>;

// Reads the file; a missing or unreadable file, or a malformed entry, yields
// nothing for it (the window then opens with its own settings).
File load(const std::filesystem::path& path);

// Keeps only the asked-for kinds.
State filter(const State& s, const WindowStateKinds& kinds);

// Writes the whole file (owner-only, replaced atomically), creating the folder.
Result<void> save(const std::filesystem::path& path, const File& file);

}  // namespace sorv::shell::window_state
