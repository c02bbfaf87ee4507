// The process-wide multi-threaded asynchronous runtime (Boost.Asio thread pool).
// It runs the asynchronous commands and the periodic tasks; it lives until the
// process ends.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

namespace sorv::runtime {

// The cores this process may run on: its CPU affinity (a program pinned to two
// cores counts two), or the machine's count where the affinity cannot be read.
unsigned usable_cores();

// The pool, created on first use with one thread per usable core (at least 2).
boost::asio::thread_pool& pool();

// Executor of pool().
boost::asio::any_io_executor executor();

}  // namespace sorv::runtime
