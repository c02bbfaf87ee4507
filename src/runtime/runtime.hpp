// The process-wide multi-threaded asynchronous runtime (Boost.Asio thread pool).
// It runs the asynchronous commands and the periodic tasks; it lives until the
// process ends.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>

namespace sorv::runtime {

// The pool, created on first use with one thread per core (at least 2).
boost::asio::thread_pool& pool();

// Executor of pool().
boost::asio::any_io_executor executor();

}  // namespace sorv::runtime
