// The relay connection pool and the socket limits.
//
// Connections whose exchange ended cleanly are kept for a short while (45 s
// idle, 2 per URL, 16 in all) so that the next query to the same relay on the
// same route can reuse one. The pool's map sits behind an asynchronous lock
// (a strand) that is held only for map work, never across network I/O.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "relay/async.hpp"
#include "relay/conn.hpp"

namespace sorv::relay {

inline constexpr std::size_t kPoolPerUrl = 2;
inline constexpr std::size_t kPoolTotal = 16;
inline constexpr std::chrono::seconds kPoolIdleLife{45};
inline constexpr std::chrono::milliseconds kReaperPeriod{22500};
inline constexpr std::chrono::milliseconds kCloseBound{2000};
inline constexpr std::size_t kLookupReserve = 6;

inline Route route_of(const ConnPtr& conn) { return conn->route(); }

// The pool's rules on plain data, with the time passed in: the async pool
// below runs them under its lock, and tests run them on a fake clock.
// Connections to close are appended to `to_close`, in order.
template <class Conn>
class PoolCore {
 public:
  using Time = Clock::time_point;
  struct Entry {
    Conn conn;
    Time last_use;
  };

  // Stale when the whole seconds idle are 45 or more (44.999 s is fresh).
  static bool stale(Time last_use, Time now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - last_use) >= kPoolIdleLife;
  }

  std::optional<Conn> checkout(const std::string& url, Route wanted, Time now,
                               std::vector<Conn>& to_close) {
    auto it = map_.find(url);
    if (it == map_.end()) return std::nullopt;
    auto& list = it->second;
    while (!list.empty()) {
      Entry entry = std::move(list.back());
      list.pop_back();
      --total_;
      if (route_of(entry.conn) == wanted && !stale(entry.last_use, now)) {
        return std::move(entry.conn);
      }
      to_close.push_back(std::move(entry.conn));
    }
    return std::nullopt;
  }

  void checkin(const std::string& url, Conn conn, Time now, std::vector<Conn>& to_close) {
    auto& list = map_[url];
    for (std::size_t i = 0; i < list.size();) {
      if (stale(list[i].last_use, now)) {
        to_close.push_back(swap_remove(list, i));
      } else {
        ++i;
      }
    }
    if (list.size() >= kPoolPerUrl) {
      to_close.push_back(std::move(conn));
      return;
    }
    list.push_back(Entry{std::move(conn), now});
    ++total_;
    while (total_ > kPoolTotal) evict_oldest(to_close);
  }

  void reap(Time now, std::vector<Conn>& to_close) {
    for (auto it = map_.begin(); it != map_.end();) {
      auto& list = it->second;
      for (std::size_t i = 0; i < list.size();) {
        if (stale(list[i].last_use, now)) {
          to_close.push_back(swap_remove(list, i));
        } else {
          ++i;
        }
      }
      it = list.empty() ? map_.erase(it) : std::next(it);
    }
  }

  void flush(std::vector<Conn>& to_close) {
    for (auto& [url, list] : map_) {
      for (auto& e : list) to_close.push_back(std::move(e.conn));
    }
    map_.clear();
    total_ = 0;
  }

  std::size_t total() const { return total_; }
  std::size_t count(const std::string& url) const {
    auto it = map_.find(url);
    return it == map_.end() ? 0 : it->second.size();
  }
  bool has_key(const std::string& url) const { return map_.count(url) != 0; }
  const std::vector<Entry>* entries(const std::string& url) const {
    auto it = map_.find(url);
    return it == map_.end() ? nullptr : &it->second;
  }

 private:
  Conn swap_remove(std::vector<Entry>& list, std::size_t i) {
    Conn out = std::move(list[i].conn);
    if (i + 1 != list.size()) list[i] = std::move(list.back());
    list.pop_back();
    --total_;
    return out;
  }

  void evict_oldest(std::vector<Conn>& to_close) {
    std::vector<Entry>* victim_list = nullptr;
    std::size_t victim_index = 0;
    std::string victim_url;
    for (auto& [url, list] : map_) {
      if (list.empty()) continue;
      std::size_t oldest = 0;
      for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].last_use < list[oldest].last_use) oldest = i;
      }
      if (!victim_list || list[oldest].last_use < (*victim_list)[victim_index].last_use) {
        victim_list = &list;
        victim_index = oldest;
        victim_url = url;
      }
    }
    if (!victim_list) return;
    to_close.push_back(swap_remove(*victim_list, victim_index));
    if (victim_list->empty()) map_.erase(victim_url);
  }

  std::unordered_map<std::string, std::vector<Entry>> map_;
  std::size_t total_ = 0;
};

// Socket permits for n processors: min(max(8n, 24), 64); 32 when unknown.
std::size_t socket_limit_for(std::optional<unsigned> processors);

// The process-wide general socket limit and the lookup reserve (6 permits).
Semaphore& relay_socket_limit();
Semaphore& lookup_socket_reserve();

// Relay-side subscription numbering: "q" + next value.
std::uint64_t next_sub_number();

// Pool operations (asynchronous: they wait for the pool's lock).
asio::awaitable<std::optional<ConnPtr>> pool_checkout(std::string url, Route wanted);
asio::awaitable<void> pool_checkin(std::string url, ConnPtr conn);
asio::awaitable<void> pool_reap();
// Empties the pool in a detached task and closes every entry.
void pool_flush_spawn();
// Closes the connection in a detached task, bounded by 2 s.
void spawn_graceful_close(ConnPtr conn);
// The reaper: pool_reap every 22.5 s, the first pass 22.5 s after the call.
void spawn_pool_reaper();

// Idle connections pooled for `url` (for tests and diagnostics).
asio::awaitable<std::size_t> pool_idle_count(std::string url);

namespace testing {
// Replaces the pool's monotonic clock (none: the real one).
void set_clock(std::function<Clock::time_point()> clock);
}  // namespace testing

}  // namespace sorv::relay
