/*
 * Holds back the destruction of a window until a shared flag is set or a grace period ends. A
 * close request clears the flag, emits the event and starts a waiter that re-arms itself on the
 * clock. The flag must be cleared before the event goes out, or a quick answer could be erased and
 * the waiter would run to its deadline.
 */
#include "lib/close.hpp"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "runtime/runtime.hpp"

namespace sorv::lib::close {

namespace {

class RuntimeClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }

  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    if (delay.count() <= 0) {
      boost::asio::post(runtime::executor(), std::move(fn));
      return;
    }
    // The handler owns its timer, because destroying a steady_timer cancels its wait. The error
    // code is ignored, so fn runs after a cancelled wait too.
    auto timer = std::make_shared<boost::asio::steady_timer>(runtime::executor(), delay);
    timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code&) { fn(); });
  }
};

// After start_waiter returns, the pending callback keeps the waiter alive. Once check calls
// destroy without re-arming, the last reference goes with that callback.
struct Waiter : std::enable_shared_from_this<Waiter> {
  std::shared_ptr<std::atomic<bool>> flushed;
  std::shared_ptr<Clock> clock;
  std::function<void()> destroy;
  Clock::time_point deadline;

  void check() {
    if (flushed->load() || clock->now() >= deadline) {
      destroy();
      return;
    }
    clock->after(kCheckInterval, [self = shared_from_this()] { self->check(); });
  }
};

}  // namespace

std::shared_ptr<Clock> runtime_clock() {
  static const auto clock = std::make_shared<RuntimeClock>();
  return clock;
}

void start_waiter(std::shared_ptr<std::atomic<bool>> flushed, std::shared_ptr<Clock> clock,
                  std::function<void()> destroy) {
  auto waiter = std::make_shared<Waiter>();
  waiter->flushed = std::move(flushed);
  waiter->clock = std::move(clock);
  waiter->destroy = std::move(destroy);
  waiter->deadline = waiter->clock->now() + kGrace;
  waiter->clock->after(std::chrono::milliseconds(0), [waiter] { waiter->check(); });
}

void on_close_requested(const std::shared_ptr<std::atomic<bool>>& flushed,
                        const std::function<void(const std::string&, const nlohmann::json&)>& emit,
                        std::shared_ptr<Clock> clock, std::function<void()> destroy) {
  flushed->exchange(false);
  if (emit) emit(kBeforeCloseEvent, nullptr);
  start_waiter(flushed, std::move(clock), std::move(destroy));
}

}  // namespace sorv::lib::close
