// The native side's own two switches (debug log on/off, content protection of
// the main window), kept in one process-wide record and in "settings.json" in
// the per-user data directory.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace sorv::settings {

struct Settings {
  bool file_logging = false;
  bool content_protected = true;

  bool operator==(const Settings&) const = default;
};

// The file's text for a record: compact, keys sorted, no trailing newline.
// {"contentProtected":true,"fileLogging":false}
std::string to_file_text(const Settings& s);

// Applies a file's text onto `into`: members that are JSON bools are taken,
// anything else (bad JSON, not an object, wrong member types) is ignored.
void apply_file_text(std::string_view text, Settings& into);

// Writes `s` to `path` in place (create or truncate), creating missing parent
// directories, then sets mode 0600. Errors: "mkdir: …", "write: …".
Result<void> write_file(const std::filesystem::path& path, const Settings& s);

// One settings record bound to where its file lives. The process has one of
// these (see the free functions below); tests build their own.
class Store {
 public:
  using PathFn = std::function<std::optional<std::filesystem::path>()>;
  explicit Store(PathFn path_fn);

  bool file_logging();
  bool content_protected();
  Result<void> set_file_logging(bool enabled);
  Result<void> set_content_protected(bool enabled);
  std::optional<std::filesystem::path> config_path() const { return path_fn_(); }
  Settings snapshot();

 private:
  void load_once();
  Result<void> save_locked();

  PathFn path_fn_;
  std::once_flag init_;
  std::mutex mutex_;
  Settings value_;
};

// The process-wide record, backed by <app data dir>/settings.json.
Store& SETTINGS();

std::optional<std::filesystem::path> config_path();
Result<void> save_to_disk(const Settings& s);

bool get_file_logging();
inline bool file_logging_enabled() { return get_file_logging(); }
Result<void> set_file_logging(bool enabled);
bool get_content_protected();
inline bool content_protected() { return get_content_protected(); }
Result<void> set_content_protected(bool enabled);

}  // namespace sorv::settings
