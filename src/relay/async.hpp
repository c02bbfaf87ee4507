// Small asynchronous building blocks of the relay code: a counting semaphore
// whose waits can be bounded by a deadline, and a watchdog that runs an
// action on a strand at a point in time unless disarmed first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace sorv::relay {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::any_io_executor>;

class Semaphore;

// One permit of a Semaphore, given back when the Permit is released.
class Permit {
 public:
  Permit() = default;
  explicit Permit(Semaphore* owner) : owner_(owner) {}
  Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  Permit& operator=(Permit&& other) noexcept {
    if (this != &other) { release(); owner_ = std::exchange(other.owner_, nullptr); }
    return *this;
  }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }
  explicit operator bool() const { return owner_ != nullptr; }
  void release();

 private:
  Semaphore* owner_ = nullptr;
};

// A counting semaphore of the asynchronous runtime; waiters are suspended,
// never block a thread. Permit counts never change after construction.
class Semaphore {
 public:
  Semaphore(asio::any_io_executor ex, std::size_t permits);
  std::size_t capacity() const { return capacity_; }

  // A permit at once, or none.
  std::optional<Permit> try_acquire();
  // Waits for a permit until the deadline; none when it passed first.
  asio::awaitable<std::optional<Permit>> acquire_until(Clock::time_point deadline);
  // Permits free right now (for tests and diagnostics).
  std::size_t available();

 private:
  friend class Permit;
  void give_back();
  std::size_t capacity_;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> tokens_;
};

// A count of bytes that may be held at once, shared between threads.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  // Takes n bytes when they fit under the limit; false (nothing taken) when not.
  bool try_take(std::size_t n) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
      if (n > limit_ || held > limit_ - n) return false;
    } while (!held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
    return true;
  }
  void give_back(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// Runs `action` on `strand` at `when`, unless disarm() ran first (on the
// same strand). Disarmed when destroyed.
class Watchdog {
 public:
  explicit Watchdog(Strand strand) : strand_(std::move(strand)) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() { disarm(); }

  void arm(Clock::time_point when, std::function<void()> action);
  void disarm();
  bool fired() const { return state_ && state_->fired; }

 private:
  struct State {
    explicit State(const Strand& s) : timer(s) {}
    asio::steady_timer timer;
    bool disarmed = false;
    bool fired = false;
  };
  Strand strand_;
  std::shared_ptr<State> state_;
};

// Suspends the calling coroutine until `when` (or at once when past).
asio::awaitable<void> sleep_until(Clock::time_point when);

}  // namespace sorv::relay
