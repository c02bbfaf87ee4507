/*
 * Writes the debug log. write_log checks the file-logging setting, finds the path and hands over
 * to append_record, which makes the directory, starts an oversized file over and appends the
 * redacted message; clear_log skips the setting and ends in reset_file. A directory that cannot be
 * made and a failed write come back as errors, while a failed truncation or chmod is ignored.
 */
#include "logger/logger.hpp"

#include <sys/stat.h>

#include <system_error>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "settings/settings.hpp"

namespace sorv::logger {

namespace fs = std::filesystem;

std::optional<fs::path> log_path() {
  auto dir = paths::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "debug.log";
}

Result<void> ensure_dir(const fs::path& path) {
  // A bare file name has no parent, so there is nothing to create.
  if (!path.has_parent_path()) return ok();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  return ok();
}

void restrict_perms(const fs::path& path) { ::chmod(path.c_str(), 0600); }

Result<void> append_record(const fs::path& path, std::string_view message) {
  if (auto r = ensure_dir(path); !r) return r;
  struct stat st{};
  // The size is tested before the append, so a file of exactly 5,242,880 bytes still takes this
  // record and is started over at the next.
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kSizeCap) {
    (void)files::write_all(path, kTruncatedBanner);  // a failure keeps the old content
  }
  // New files are created owner-only; existing ones are narrowed right after.
  std::string record = redact(message);
  record.push_back('\n');
  auto written = files::append_all(path, record);
  restrict_perms(path);
  return written;
}

Result<void> reset_file(const fs::path& path) {
  if (auto r = ensure_dir(path); !r) return r;
  if (auto r = files::write_all(path, kStartBanner); !r) return r;
  restrict_perms(path);
  return ok();
}

Result<void> write_log(std::string_view message) {
  if (!settings::file_logging_enabled()) return ok();
  auto path = log_path();
  if (!path) return fail("no data dir");
  return append_record(*path, message);
}

Result<void> clear_log() {
  auto path = log_path();
  if (!path) return fail("no data dir");
  return reset_file(*path);
}

}  // namespace sorv::logger
