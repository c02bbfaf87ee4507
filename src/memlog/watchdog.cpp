/*
 * Decides when to reload the main window's page. A tick first looks for the renderer process and,
 * unless it is counting that as missing, goes on to heartbeat_test. Both paths spend the same
 * reloads_ count, which never goes down, so kMaxReloads bounds the reloads of the whole run. The
 * periodic task re-arms only after a tick returns, so ticks do not overlap and the Watchdog's
 * members need no lock.
 */
#include "memlog/watchdog.hpp"

#include <algorithm>
#include <cstdio>

#include "logger/logger.hpp"
#include "memlog/memlog.hpp"
#include "memlog/periodic.hpp"

namespace sorv::memlog {

namespace {

// The clock may step back, and a heartbeat may arrive after the tick read the time. Plain unsigned
// subtraction would then wrap to a huge age and cause a reload.
std::uint64_t age(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

UserWait::UserWait() { USER_WAITS.fetch_add(1); }

UserWait::~UserWait() {
  // The end time is stored before the count drops, so a watchdog that sees
  // no wait also sees when it ended.
  USER_WAIT_ENDED_MS.store(wall_clock_ms());
  USER_WAITS.fetch_sub(1);
}

void Watchdog::tick() {
  if (first_) {
    first_ = false;
    started_ms_ = host_.now_ms();
    return;
  }
  const std::uint64_t now = host_.now_ms();

  if (host_.renderer_alive()) {
    renderer_seen_ = true;
    missed_ticks_ = 0;
  } else if (renderer_seen_ && reloads_ < kMaxReloads) {
    missed_ticks_ += 1;
    // One miss is forgiven, so a reload takes two misses in a row, and two more are needed before
    // the next. A renderer not yet seen is not counted as missing, which leaves a slow start to
    // the heartbeat test.
    if (missed_ticks_ <= 1) return;
    missed_ticks_ = 0;
    reloads_ += 1;
    host_.stderr_line("[watchdog] WebKitWebProcess is gone \u2014 reloading the window");
    host_.log_line("[LOG] " + host_.time_text() +
                   " [vessa] [watchdog] renderer process missing \u2014 reloading the window (attempt " +
                   std::to_string(reloads_) + ")");
    if (window_.exists()) window_.reload();
    next_heartbeat_check_ms_ = now + kRestAfterRendererMs;
    return;
  }
  heartbeat_test(now);
}

void Watchdog::heartbeat_test(std::uint64_t now) {
  if (reloads_ >= kMaxReloads) return;
  if (now < next_heartbeat_check_ms_) return;
  if (!window_.exists()) return;
  // A question that failed counts as yes, so it does not switch the heartbeat test off.
  const bool focused = window_.focused().value_or(true);
  const bool visible = window_.visible().value_or(true);
  if (!(focused && visible)) return;
  // A dialog holds the main thread: heartbeats wait behind it, and the
  // window's focus as last seen may be stale. Rest, and count from its end.
  if (host_.user_waiting()) return;
  const std::uint64_t resumed = host_.user_wait_ended_ms();

  const std::uint64_t last = host_.last_heartbeat_ms();
  bool stale = false;
  bool never = false;
  if (last != 0) {
    // With the last heartbeat at 100,000 and no wait, 125,000 is still fresh and 125,001 is stale.
    // A wait that ended at 120,000 makes the age 5,001 instead.
    stale = age(now, std::max(last, resumed)) >= kStaleMs;
  } else {
    never = age(now, std::max(started_ms_, resumed)) >= kNeverStartedMs && !never_reported_;
  }
  if (!stale && !never) return;

  if (never) never_reported_ = true;
  reloads_ += 1;
  next_heartbeat_check_ms_ = now + kRestAfterHeartbeatMs;
  host_.stderr_line(std::string("[watchdog] renderer heartbeat ") + (stale ? "stale" : "never started") +
                    " \u2014 reloading the window");
  host_.log_line("[LOG] " + host_.time_text() + " [vessa] [watchdog] renderer " +
                 (stale ? "heartbeat stale" : "never sent a heartbeat") +
                 " \u2014 reloading the window (attempt " + std::to_string(reloads_) + ")");
  window_.reload();
}

namespace {

class RealHost final : public WatchdogHost {
 public:
  std::uint64_t now_ms() override { return wall_clock_ms(); }
  std::uint64_t last_heartbeat_ms() override { return LAST_HEARTBEAT_MS.load(); }
  // The qualified name is needed: a bare renderer_alive() would call this member again without
  // end.
  bool renderer_alive() override { return memlog::renderer_alive(); }
  std::string time_text() override { return iso8601_utc_now(); }
  void stderr_line(std::string_view line) override {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  void log_line(std::string_view line) override { (void)logger::write_log(line); }
};

}  // namespace

void spawn_renderer_watchdog(std::shared_ptr<WindowSeam> window) {
  auto host = std::make_shared<RealHost>();
  auto dog = std::make_shared<Watchdog>(*host, *window);
  // The Watchdog holds only references to the host and window, so the task captures their owners
  // too and keeps them alive as long as it runs.
  spawn_periodic(std::chrono::seconds(10), [host, window, dog] { dog->tick(); });
}

}  // namespace sorv::memlog
