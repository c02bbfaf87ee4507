#include "runtime/runtime.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <sched.h>

#include <future>

namespace {

int first_cpu(const cpu_set_t& set) {
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) return i;
  return -1;
}

}  // namespace

// A program pinned to fewer cores (taskset, a container's cpuset) counts those, not the machine's.
TEST(Runtime, UsableCoresFollowTheAffinity) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
  EXPECT_EQ(sorv::runtime::usable_cores(), static_cast<unsigned>(CPU_COUNT(&mine)));

  // Pin a separate thread to one core so this thread's mask is left alone.
  const int cpu = first_cpu(mine);
  ASSERT_GE(cpu, 0);
  auto pinned = std::async(std::launch::async, [cpu] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) return 0u;
    return sorv::runtime::usable_cores();
  });
  EXPECT_EQ(pinned.get(), 1u);
}

TEST(Runtime, PoolRunsWork) {
  std::promise<int> done;
  boost::asio::post(sorv::runtime::executor(), [&] { done.set_value(7); });
  EXPECT_EQ(done.get_future().get(), 7);
}
