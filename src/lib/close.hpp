// The close protocol: a close request never closes the main window directly.
// The request handler refuses it, clears the close-flush flag and tells the
// page "app://before-close"; a waiter then checks the flag every 50 ms and
// destroys the window once the page has reported (`close_flush_done`) or
// 15.5 s after the request.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace sorv::lib::close {

inline constexpr std::chrono::milliseconds kGrace{15'500};
inline constexpr std::chrono::milliseconds kCheckInterval{50};
inline constexpr const char* kBeforeCloseEvent = "app://before-close";

// The waiter's clock. The program uses the steady clock with timers on the
// asynchronous runtime; tests drive a fake one.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  // Runs `fn` once, `delay` from now.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// The steady clock, timers on sorv::runtime.
std::shared_ptr<Clock> runtime_clock();

// Starts one close-flush waiter: its deadline is now + 15.5 s; the first check
// runs as soon as the clock runs it; each check reads the flag before the
// clock; `destroy` is called exactly once, when the flag is seen set or the
// deadline is reached.
void start_waiter(std::shared_ptr<std::atomic<bool>> flushed, std::shared_ptr<Clock> clock,
                  std::function<void()> destroy);

// The close request handler: clears the flag, emits "app://before-close" with
// payload null (an emission failure is the emitter's to swallow) and starts a
// waiter that destroys the window through `destroy`.
void on_close_requested(const std::shared_ptr<std::atomic<bool>>& flushed,
                        const std::function<void(const std::string&, const nlohmann::json&)>& emit,
                        std::shared_ptr<Clock> clock, std::function<void()> destroy);

}  // namespace sorv::lib::close
