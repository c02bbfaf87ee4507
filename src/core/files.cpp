/*
 * Reads and writes whole files with direct system calls, repeating a read or write that a signal
 * interrupts. write_all and append_all differ only in the flag they hand to write_with_flags, and
 * Fd closes the descriptor on the early returns.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorv::files {

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  int get() const { return fd_; }
  // Closes now and answers the close's outcome (0 or errno).
  int close_now() {
    int rc = ::close(fd_);
    // Keeps the destructor from closing the same number again, which by then may belong to another
    // file.
    fd_ = -1;
    return (rc != 0 && errno != EINTR) ? errno : 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string error_text(int errnum) { return std::strerror(errnum); }

std::optional<std::string> read_all(const std::filesystem::path& path, int* error) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  // Reads up to end of file instead of asking for the size first, as /proc entries commonly report
  // a size of zero.
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

namespace {

Result<void> write_with_flags(const std::filesystem::path& path, std::string_view text, int flags) {
  // The mode counts only when the file is created; an existing file keeps its permissions.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600));
  if (fd.get() < 0) return fail(error_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    // write may take fewer bytes than offered, so the next round starts at the first unwritten
    // one.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so success waits for its outcome.
  if (int err = fd.close_now()) return fail(error_text(err));
  return ok();
}

}  // namespace

Result<void> write_all(const std::filesystem::path& path, std::string_view text) {
  return write_with_flags(path, text, O_TRUNC);
}

Result<void> append_all(const std::filesystem::path& path, std::string_view text) {
  return write_with_flags(path, text, O_APPEND);
}

}  // namespace sorv::files
