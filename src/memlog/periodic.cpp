#include "memlog/periodic.hpp"

#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "runtime/runtime.hpp"

namespace sorv::memlog {

namespace {

struct Periodic : std::enable_shared_from_this<Periodic> {
  Periodic(std::chrono::milliseconds p, std::function<void()> f)
      : timer(runtime::executor()), period(p), tick(std::move(f)) {}

  void run_and_rearm() {
    tick();
    // Fixed rate: the next tick is due one period after the previous due
    // time, not after the tick finished.
    timer.expires_at(timer.expiry() + period);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->run_and_rearm();
    });
  }

  boost::asio::steady_timer timer;
  std::chrono::milliseconds period;
  std::function<void()> tick;
};

}  // namespace

void spawn_periodic(std::chrono::milliseconds period, std::function<void()> tick) {
  auto task = std::make_shared<Periodic>(period, std::move(tick));
  task->timer.expires_at(std::chrono::steady_clock::now());
  boost::asio::post(task->timer.get_executor(), [task] { task->run_and_rearm(); });
}

}  // namespace sorv::memlog
