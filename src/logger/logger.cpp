#include "logger/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/paths.hpp"
#include "settings/settings.hpp"

namespace sorv::logger {

namespace fs = std::filesystem;

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string os_error(int err) { return std::strerror(err); }

// Writes all of `data`, retrying short writes.
bool write_all(int fd, std::string_view data, int& err) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the whole file with `text` (creating it owner-only when missing).
Result<void> replace_with(const fs::path& path, std::string_view text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(os_error(errno));
  int err = 0;
  if (!write_all(fd.get(), text, err)) return fail(os_error(err));
  return ok();
}

}  // namespace

std::optional<fs::path> log_path() {
  auto dir = paths::app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "debug.log";
}

Result<void> ensure_dir(const fs::path& path) {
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
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kSizeCap) {
    (void)replace_with(path, kTruncatedBanner);  // a failure keeps the old content
  }
  // New files are created owner-only; existing ones are narrowed right after.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(os_error(errno));
  restrict_perms(path);
  std::string record = redact(message);
  record.push_back('\n');
  int err = 0;
  if (!write_all(fd.get(), record, err)) return fail(os_error(err));
  return ok();
}

Result<void> reset_file(const fs::path& path) {
  if (auto r = ensure_dir(path); !r) return r;
  if (auto r = replace_with(path, kStartBanner); !r) return r;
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
