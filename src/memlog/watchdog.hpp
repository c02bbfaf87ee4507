// The renderer watchdog: every 10 s it looks for the web engine's renderer
// process and at the age of the page's latest heartbeat, and reloads the
// main window's page when the renderer is gone or the page stopped beating.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorv::memlog {

// The watchdog's view of the main window. The real one forwards to the GTK
// main loop; every call may be made from a runtime thread.
class WindowSeam {
 public:
  virtual ~WindowSeam() = default;
  virtual bool exists() = 0;                  // the window "main" is there
  virtual std::optional<bool> focused() = 0;  // none when the question failed
  virtual std::optional<bool> visible() = 0;  // none when the question failed
  virtual void reload() = 0;                  // failures are ignored
};

// Commands that wait for the user (a confirmation or save dialog, a
// secret-store unlock prompt) hold the main thread, so no heartbeat can
// arrive while one runs. The heartbeat test rests meanwhile and counts the
// heartbeat's age from the end of the last such wait.
inline std::atomic<std::uint32_t> USER_WAITS{0};
inline std::atomic<std::uint64_t> USER_WAIT_ENDED_MS{0};

// Marks one command that waits for the user, for its lifetime.
class UserWait {
 public:
  UserWait();
  ~UserWait();
  UserWait(const UserWait&) = delete;
  UserWait& operator=(const UserWait&) = delete;
};

// Everything else the watchdog touches: the clock, /proc, its two outputs.
class WatchdogHost {
 public:
  virtual ~WatchdogHost() = default;
  virtual std::uint64_t now_ms() = 0;
  virtual std::uint64_t last_heartbeat_ms() = 0;
  // True while a command that waits for the user runs.
  virtual bool user_waiting() { return USER_WAITS.load() > 0; }
  // When the last such command ended (wall-clock ms; 0: none yet).
  virtual std::uint64_t user_wait_ended_ms() { return USER_WAIT_ENDED_MS.load(); }
  virtual bool renderer_alive() = 0;
  virtual std::string time_text() = 0;
  virtual void stderr_line(std::string_view line) = 0;  // without the line feed
  virtual void log_line(std::string_view line) = 0;     // to the debug log
};

inline constexpr std::uint64_t kStaleMs = 25'001;
inline constexpr std::uint64_t kNeverStartedMs = 60'001;
inline constexpr std::uint64_t kRestAfterRendererMs = 60'000;
inline constexpr std::uint64_t kRestAfterHeartbeatMs = 120'000;
inline constexpr std::uint8_t kMaxReloads = 6;

class Watchdog {
 public:
  Watchdog(WatchdogHost& host, WindowSeam& window) : host_(host), window_(window) {}

  // One look; the first call only records the start time.
  void tick();

  std::uint8_t reloads() const { return reloads_; }
  bool renderer_seen() const { return renderer_seen_; }

 private:
  void heartbeat_test(std::uint64_t now);

  WatchdogHost& host_;
  WindowSeam& window_;
  bool first_ = true;
  std::uint64_t started_ms_ = 0;
  bool renderer_seen_ = false;
  std::uint8_t missed_ticks_ = 0;
  std::uint8_t reloads_ = 0;
  bool never_reported_ = false;
  std::uint64_t next_heartbeat_check_ms_ = 0;
};

// Starts the watchdog on the runtime (a look every 10 s, the first at once)
// with the real clock, /proc, standard error and debug log.
void spawn_renderer_watchdog(std::shared_ptr<WindowSeam> window);

}  // namespace sorv::memlog
