/*
 * Runs the shared connection pool and the process-wide socket limits that queries draw on. Map
 * work is passed to a `PoolCore` on one strand, which fills a list of connections to close; the
 * closing happens after the strand is left, so a slow relay never holds up other pool users.
 * Checkout and checkin close in detached tasks, while the reaper and a flush wait for their
 * closes.
 */
#include "relay/pool.hpp"

#include <sched.h>

#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "proxy/proxy.hpp"
#include "runtime/runtime.hpp"

namespace sorv::relay {
namespace {

// Held while the replacement clock runs, so that clock must not call `set_clock` itself.
std::mutex g_clock_mutex;
std::function<Clock::time_point()> g_clock;

Clock::time_point pool_now() {
  std::lock_guard lock(g_clock_mutex);
  return g_clock ? g_clock() : Clock::now();
}

struct ConnPool {
  ConnPool() : lock(asio::make_strand(runtime::executor())) {
    // A proxy change must not leave connections of the old route behind.
    proxy::set_pool_flush_hook([] { pool_flush_spawn(); });
  }
  Strand lock;  // the asynchronous lock: map work runs on this strand only
  PoolCore<ConnPtr> core;
};

ConnPool& conn_pool() {
  static auto* pool = new ConnPool();  // NOLINT: lives for the process
  return *pool;
}

std::atomic<std::uint64_t> g_sub_counter{0};

// Runs `work` (synchronous map work) under the pool's lock.
template <class F, class R = std::invoke_result_t<F, PoolCore<ConnPtr>&>>
asio::awaitable<R> with_pool_lock(F work) {
  // `work` and what it captures by reference stay alive because the caller is suspended here until
  // the strand has run it.
  auto& pool = conn_pool();
  co_return co_await asio::co_spawn(
      pool.lock, [&]() -> asio::awaitable<R> { co_return work(pool.core); },
      asio::use_awaitable);
}

asio::awaitable<void> close_all(std::vector<ConnPtr> conns) {
  // One after another: 16 connections that each use the full 2 s bound take 32 s.
  for (auto& c : conns) {
    co_await c->close(kCloseBound);
    c.reset();
  }
}

}  // namespace

std::size_t socket_limit_for(std::optional<unsigned> processors) {
  if (!processors) return 32;
  // 2 processors give 16, raised to 24; 4 give 32; 16 give 128, cut to 64.
  return std::min<std::size_t>(std::max<std::size_t>(8u * *processors, 24), 64);
}

Semaphore& relay_socket_limit() {
  static auto* sem = [] {
    std::optional<unsigned> n;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors the calling thread may run on. If the call fails, `n` stays empty and
    // the limit is 32.
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
    return new Semaphore(runtime::executor(), socket_limit_for(n));  // NOLINT: process lifetime
  }();
  return *sem;
}

Semaphore& lookup_socket_reserve() {
  static auto* sem = new Semaphore(runtime::executor(), kLookupReserve);  // NOLINT
  return *sem;
}

std::uint64_t next_sub_number() { return g_sub_counter.fetch_add(1); }

asio::awaitable<std::optional<ConnPtr>> pool_checkout(std::string url, Route wanted) {
  std::vector<ConnPtr> to_close;
  auto found = co_await with_pool_lock([&](PoolCore<ConnPtr>& core) {
    // Tries the newest entry first. Entries that are stale or on another route are taken out on
    // the way and land in `to_close`.
    return core.checkout(url, wanted, pool_now(), to_close);
  });
  for (auto& c : to_close) spawn_graceful_close(std::move(c));
  co_return found;
}

asio::awaitable<void> pool_checkin(std::string url, ConnPtr conn) {
  std::vector<ConnPtr> to_close;
  co_await with_pool_lock([&](PoolCore<ConnPtr>& core) {
    // `conn` itself lands in `to_close` when the URL already has two fresh entries.
    core.checkin(url, std::move(conn), pool_now(), to_close);
    return 0;
  });
  for (auto& c : to_close) spawn_graceful_close(std::move(c));
}

asio::awaitable<void> pool_reap() {
  std::vector<ConnPtr> to_close;
  co_await with_pool_lock([&](PoolCore<ConnPtr>& core) {
    core.reap(pool_now(), to_close);
    return 0;
  });
  co_await close_all(std::move(to_close));
}

asio::awaitable<std::size_t> pool_idle_count(std::string url) {
  co_return co_await with_pool_lock([&](PoolCore<ConnPtr>& core) { return core.count(url); });
}

void pool_flush_spawn() {
  asio::co_spawn(
      runtime::executor(),
      []() -> asio::awaitable<void> {
        std::vector<ConnPtr> to_close;
        co_await with_pool_lock([&](PoolCore<ConnPtr>& core) {
          core.flush(to_close);
          return 0;
        });
        co_await close_all(std::move(to_close));
      },
      asio::detached);
}

void spawn_graceful_close(ConnPtr conn) {
  if (!conn) return;
  asio::co_spawn(
      runtime::executor(),
      [c = std::move(conn)]() mutable -> asio::awaitable<void> {
        co_await c->close(kCloseBound);
        c.reset();
      },
      asio::detached);
}

void spawn_pool_reaper() {
  conn_pool();  // create the pool (and its flush hook) now
  asio::co_spawn(
      runtime::executor(),
      []() -> asio::awaitable<void> {
        // Ticks follow a fixed schedule, so a pass ending at 27.5 s is still followed by one at 45
        // s. A pass ending at 50 s moves the next to 72.5 s.
        auto next = Clock::now() + kReaperPeriod;
        for (;;) {
          co_await sleep_until(next);
          co_await pool_reap();
          next += kReaperPeriod;
          // Ticks missed while closing are not made up.
          if (next < Clock::now()) next = Clock::now() + kReaperPeriod;
        }
      },
      asio::detached);
}

namespace testing {
void set_clock(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}
}  // namespace testing

}  // namespace sorv::relay
