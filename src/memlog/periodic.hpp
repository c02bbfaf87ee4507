// A task that runs a function on the runtime at a fixed rate, the first time
// at once, for the rest of the process.
#pragma once

#include <chrono>
#include <functional>

namespace sorv::memlog {

void spawn_periodic(std::chrono::milliseconds period, std::function<void()> tick);

}  // namespace sorv::memlog
