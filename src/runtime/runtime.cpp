#include "runtime/runtime.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace sorv::runtime {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::thread::hardware_concurrency();
}

boost::asio::thread_pool& pool() {
  // Intentionally never destroyed: tasks may still run while the process exits.
  static auto* instance = [] {
    unsigned n = std::max(2u, usable_cores());
    return new boost::asio::thread_pool(n);  // NOLINT: process-lifetime singleton
  }();
  return *instance;
}

boost::asio::any_io_executor executor() { return pool().get_executor(); }

}  // namespace sorv::runtime
