#include "settings/settings.hpp"

#include <sys/stat.h>

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/paths.hpp"

namespace sorv::settings {

namespace fs = std::filesystem;

std::string to_file_text(const Settings& s) {
  // nlohmann::json objects keep their keys sorted, and dump() is compact.
  nlohmann::json j = {{"contentProtected", s.content_protected}, {"fileLogging", s.file_logging}};
  return j.dump();
}

void apply_file_text(std::string_view text, Settings& into) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return;  // also covers parse failures (discarded value)
  if (auto it = j.find("fileLogging"); it != j.end() && it->is_boolean()) {
    into.file_logging = it->get<bool>();
  }
  if (auto it = j.find("contentProtected"); it != j.end() && it->is_boolean()) {
    into.content_protected = it->get<bool>();
  }
}

Result<void> write_file(const fs::path& path, const Settings& s) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail("mkdir: " + ec.message());
  }
  // Created owner-only from the start; an existing file is narrowed below.
  if (auto written = files::write_all(path, to_file_text(s)); !written) {
    return fail("write: " + written.error());
  }
  ::chmod(path.c_str(), 0600);  // a failure here is not reported
  return ok();
}

Store::Store(PathFn path_fn) : path_fn_(std::move(path_fn)) {}

void Store::load_once() {
  std::call_once(init_, [this] {
    auto path = path_fn_();
    if (!path) return;
    auto text = files::read_all(*path);
    if (!text) return;
    Settings loaded;
    apply_file_text(*text, loaded);
    std::lock_guard lock(mutex_);
    value_ = loaded;
  });
}

Result<void> Store::save_locked() {
  auto path = path_fn_();
  if (!path) return fail("no config dir");
  return write_file(*path, value_);
}

bool Store::file_logging() {
  load_once();
  std::lock_guard lock(mutex_);
  return value_.file_logging;
}

bool Store::content_protected() {
  load_once();
  std::lock_guard lock(mutex_);
  return value_.content_protected;
}

Settings Store::snapshot() {
  load_once();
  std::lock_guard lock(mutex_);
  return value_;
}

Result<void> Store::set_file_logging(bool enabled) {
  load_once();
  std::lock_guard lock(mutex_);
  value_.file_logging = enabled;  // kept even when the save fails
  return save_locked();
}

Result<void> Store::set_content_protected(bool enabled) {
  load_once();
  std::lock_guard lock(mutex_);
  value_.content_protected = enabled;
  return save_locked();
}

std::optional<fs::path> config_path() {
  auto dir = paths::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

Store& SETTINGS() {
  // Never destroyed: the sampler and the watchdog may still read it on runtime
  // threads while the process exits.
  static Store* store = new Store([] { return config_path(); });  // NOLINT: process-lifetime singleton
  return *store;
}

Result<void> save_to_disk(const Settings& s) {
  auto path = config_path();
  if (!path) return fail("no config dir");
  return write_file(*path, s);
}

bool get_file_logging() { return SETTINGS().file_logging(); }
Result<void> set_file_logging(bool enabled) { return SETTINGS().set_file_logging(enabled); }
bool get_content_protected() { return SETTINGS().content_protected(); }
Result<void> set_content_protected(bool enabled) { return SETTINGS().set_content_protected(enabled); }

}  // namespace sorv::settings
