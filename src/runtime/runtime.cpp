#include "runtime/runtime.hpp"

#include <algorithm>
#include <thread>

namespace sorv::runtime {

boost::asio::thread_pool& pool() {
  // Intentionally never destroyed: tasks may still run while the process exits.
  static auto* instance = [] {
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    return new boost::asio::thread_pool(n);  // NOLINT: process-lifetime singleton
  }();
  return *instance;
}

boost::asio::any_io_executor executor() { return pool().get_executor(); }

}  // namespace sorv::runtime
