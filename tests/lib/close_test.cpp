/*
 * Checks the handshake that lets a page finish its work before its window is destroyed. A close
 * request clears the shared flag, emits an event to the page and starts a waiter, which looks at
 * the flag at intervals and calls destroy once it is set or the deadline passes. Harness records
 * the events and destroy times, and FakeClock runs the timers without real waiting. The last test
 * runs a waiter on the real clock.
 */
#include "lib/close.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace sorv::lib::close {
namespace {

using namespace std::chrono_literals;

// A clock that only moves when the test says so; timers fire in due order.
class FakeClock final : public Clock {
 public:
  time_point now() override { return now_; }
  // The due time counts from the fake now_. A multimap keeps timers with equal due times, in the
  // order they were added.
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    timers_.emplace(now_ + delay, std::move(fn));
  }
  // Moves to start + t, firing every timer due by then.
  void advance_to(std::chrono::milliseconds t) {
    // The target is measured from the start, not from the current time, so calls in one test need
    // rising values.
    time_point target = start_ + t;
    while (!timers_.empty() && timers_.begin()->first <= target) {
      // The timer is taken out and now_ set to its due time before it runs. A callback can
      // therefore add a new timer, which counts from that moment and still fires in this loop if
      // due by the target.
      auto node = timers_.extract(timers_.begin());
      now_ = node.key();
      node.mapped()();
    }
    now_ = target;
  }
  std::chrono::milliseconds elapsed() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_); }

 private:
  time_point start_ = time_point{} + 1h;
  time_point now_ = start_;
  std::multimap<time_point, std::function<void()>> timers_;
};

// The callbacks capture this, so a Harness must stay in place while its clock can still fire
// timers.
struct Harness {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<std::atomic<bool>> flushed = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::chrono::milliseconds> destroyed;  // when each destroy came
  std::vector<std::pair<std::string, nlohmann::json>> emitted;

  void request_close() {
    on_close_requested(
        flushed, [this](const std::string& e, const nlohmann::json& p) { emitted.emplace_back(e, p); }, clock,
        [this] { destroyed.push_back(clock->elapsed()); });
  }
};

TEST(CloseProtocol, ARequestIsRefusedAndThePageIsToldWithNullPayload) {
  Harness h;
  h.request_close();
  ASSERT_EQ(h.emitted.size(), 1u);
  EXPECT_EQ(h.emitted[0].first, "app://before-close");
  EXPECT_TRUE(h.emitted[0].second.is_null());
  EXPECT_TRUE(h.destroyed.empty());
}

TEST(CloseProtocol, TheWindowGoesWithinOneCheckOfThePagesReport) {
  // The values sit around the 50 ms check interval. The last one ends at 15,499 ms, just before
  // the 15,500 ms deadline, so the report and not the deadline must close the window.
  for (auto report : {0ms, 1ms, 49ms, 50ms, 2000ms, 2001ms, 15'449ms}) {
    Harness h;
    h.request_close();
    h.clock->advance_to(report);
    EXPECT_TRUE(h.destroyed.empty()) << report.count();
    h.flushed->store(true);  // close_flush_done
    h.clock->advance_to(report + 50ms);
    ASSERT_EQ(h.destroyed.size(), 1u) << report.count();
    EXPECT_GE(h.destroyed[0], report);
    EXPECT_LE(h.destroyed[0], report + 50ms);
  }
}

TEST(CloseProtocol, ASilentPageKeepsTheWindowFor15500Ms) {
  Harness h;
  h.request_close();
  h.clock->advance_to(15'499ms);
  EXPECT_TRUE(h.destroyed.empty());
  h.clock->advance_to(15'500ms);
  ASSERT_EQ(h.destroyed.size(), 1u);
  EXPECT_EQ(h.destroyed[0], 15'500ms);
  h.clock->advance_to(60'000ms);
  EXPECT_EQ(h.destroyed.size(), 1u) << "a waiter destroys once";
}

TEST(CloseProtocol, AReportBeforeTheRequestDoesNotCount) {
  Harness h;
  h.flushed->store(true);  // close_flush_done while no close is pending
  h.request_close();
  EXPECT_FALSE(h.flushed->load());
  // Well short of the deadline, so a destroy here could only come from the stale report.
  h.clock->advance_to(10'000ms);
  EXPECT_TRUE(h.destroyed.empty());
}

TEST(CloseProtocol, ASecondRequestKeepsTheFirstDeadline) {
  Harness h;
  h.request_close();
  // The second waiter runs from here to 10,000 + 15,500 = 25,500 ms, independently of the first.
  h.clock->advance_to(10'000ms);
  h.request_close();
  EXPECT_EQ(h.emitted.size(), 2u);
  h.clock->advance_to(15'500ms);
  ASSERT_EQ(h.destroyed.size(), 1u);
  EXPECT_EQ(h.destroyed[0], 15'500ms);
  // The second waiter reaches its own deadline later; its destroy finds no window.
  h.clock->advance_to(25'500ms);
  EXPECT_EQ(h.destroyed.size(), 2u);
}

TEST(CloseProtocol, TheRuntimeClockDestroysAtOnceWhenAlreadyFlushed) {
  auto flushed = std::make_shared<std::atomic<bool>>(true);
  std::promise<void> done;
  // The waiter is started directly because a close request would first clear the flag.
  start_waiter(flushed, runtime_clock(), [&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace sorv::lib::close
