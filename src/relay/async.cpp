/*
 * Models semaphore permits as tokens in a channel: taking a permit receives a token, and releasing
 * the Permit sends it back. A bounded wait races that receive against a timer. The watchdog is a
 * timer plus unlocked flags, so arming and disarming it belong on its strand.
 */
#include "relay/async.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace sorv::relay {

// Clearing the owner turns a second call into a no-op, so an explicit release followed by the
// destructor returns one token. The pointer is plain, so the semaphore must outlive its permits.
void Permit::release() {
  if (owner_) {
    owner_->give_back();
    owner_ = nullptr;
  }
}

Semaphore::Semaphore(asio::any_io_executor ex, std::size_t permits)
    : capacity_(permits), tokens_(std::move(ex), permits) {
  // The channel buffers exactly this many tokens: with 3 permits, all three sends fit.
  for (std::size_t i = 0; i < permits; ++i) {
    tokens_.try_send(boost::system::error_code{});
  }
}

void Semaphore::give_back() { tokens_.try_send(boost::system::error_code{}); }

std::size_t Semaphore::available() {
  // Count by draining and refilling is not atomic; callers use this only in
  // quiet states (tests).
  std::size_t n = 0;
  while (tokens_.try_receive([](boost::system::error_code) {})) ++n;
  for (std::size_t i = 0; i < n; ++i) tokens_.try_send(boost::system::error_code{});
  return n;
}

std::optional<Permit> Semaphore::try_acquire() {
  if (tokens_.try_receive([](boost::system::error_code) {})) return Permit(this);
  return std::nullopt;
}

asio::awaitable<std::optional<Permit>> Semaphore::acquire_until(Clock::time_point deadline) {
  if (auto p = try_acquire()) co_return p;
  if (Clock::now() >= deadline) co_return std::nullopt;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, deadline);
  // Both operations finish before the group completes, so a token received
  // in the same instant the timer fired is never lost.
  auto [order, recv_ec, timer_ec] =
      co_await asio::experimental::make_parallel_group(
          tokens_.async_receive(asio::deferred), timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)timer_ec;
  // An error here means the timer won and the receive was cancelled without a token.
  if (!recv_ec) co_return Permit(this);
  co_return std::nullopt;
}

void Watchdog::arm(Clock::time_point when, std::function<void()> action) {
  disarm();
  // The handler shares this State, so one left over from an earlier arming still sees its own
  // flag.
  state_ = std::make_shared<State>(strand_);
  state_->timer.expires_at(when);
  state_->timer.async_wait(asio::bind_executor(
      strand_, [state = state_, action = std::move(action)](boost::system::error_code ec) {
        if (ec || state->disarmed) return;
        state->fired = true;
        action();
      }));
}

void Watchdog::disarm() {
  if (state_) {
    // Cancelling cannot recall a handler that is already queued; the flag stops it.
    state_->disarmed = true;
    state_->timer.cancel();
  }
}

asio::awaitable<void> sleep_until(Clock::time_point when) {
  asio::steady_timer timer(co_await asio::this_coro::executor, when);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace sorv::relay
