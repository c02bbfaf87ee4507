// The watchdog's rules on a fake clock: each tick is one look, 10 s apart.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memlog/memlog.hpp"
#include "memlog/watchdog.hpp"

using sorv::memlog::Watchdog;

namespace {

struct FakeHost : sorv::memlog::WatchdogHost {
  std::uint64_t now = 1'000'000'000;
  std::uint64_t last_beat = 0;
  bool alive = true;
  bool waiting = false;          // a command waits for the user
  std::uint64_t wait_ended = 0;  // when the last one ended
  std::vector<std::string> err, log;

  std::uint64_t now_ms() override { return now; }
  std::uint64_t last_heartbeat_ms() override { return last_beat; }
  bool renderer_alive() override { return alive; }
  bool user_waiting() override { return waiting; }
  std::uint64_t user_wait_ended_ms() override { return wait_ended; }
  std::string time_text() override { return "T"; }
  void stderr_line(std::string_view l) override { err.emplace_back(l); }
  void log_line(std::string_view l) override { log.emplace_back(l); }
};

struct FakeWindow : sorv::memlog::WindowSeam {
  bool there = true;
  std::optional<bool> focus = true;
  std::optional<bool> shown = true;
  int reloads = 0;
  std::vector<std::uint64_t> reload_times;
  FakeHost* host = nullptr;

  bool exists() override { return there; }
  std::optional<bool> focused() override { return focus; }
  std::optional<bool> visible() override { return shown; }
  void reload() override {
    ++reloads;
    reload_times.push_back(host->now);
  }
};

struct Rig {
  FakeHost host;
  FakeWindow window;
  Watchdog dog{host, window};
  std::uint64_t start = host.now;

  Rig() { window.host = &host; dog.tick(); }  // the first tick only records the start

  // Seconds since the watchdog started.
  std::uint64_t t() const { return (host.now - start) / 1000; }

  // Runs `n` further ticks, 10 s apart; `before` may change the world first.
  void run(int n, const std::function<void(Rig&)>& before = {}) {
    for (int i = 0; i < n; ++i) {
      host.now += 10'000;
      if (before) before(*this);
      dog.tick();
    }
  }
  // A page beating every 5 s: its latest beat is at most 5 s old at each look.
  static void beating(Rig& r) { r.host.last_beat = r.host.now - 3'000; }
  std::vector<std::uint64_t> reload_secs() const {
    std::vector<std::uint64_t> out;
    for (auto ms : window.reload_times) out.push_back((ms - start) / 1000);
    return out;
  }
};

using Secs = std::vector<std::uint64_t>;

}  // namespace

TEST(Watchdog, BeatingPageIsNeverReloaded) {
  Rig r;
  r.run(360, Rig::beating);  // an hour
  EXPECT_EQ(r.window.reloads, 0);
  EXPECT_TRUE(r.host.err.empty());
}

TEST(Watchdog, NeverStartedFiresOnceAtSeventySeconds) {
  Rig r;
  r.run(6);  // t = 60 s: exactly 60,000 ms is not yet enough
  EXPECT_EQ(r.window.reloads, 0);
  r.run(1);
  EXPECT_EQ(r.reload_secs(), Secs{70});
  EXPECT_EQ(r.host.err, std::vector<std::string>{"[watchdog] renderer heartbeat never started \u2014 reloading the window"});
  EXPECT_EQ(r.host.log, std::vector<std::string>{
                            "[LOG] T [vessa] [watchdog] renderer never sent a heartbeat \u2014 reloading the window (attempt 1)"});
  r.run(100);  // still no heartbeat: that reason never fires again
  EXPECT_EQ(r.window.reloads, 1);
}

TEST(Watchdog, StaleHeartbeatReloadsAtLeastTwoMinutesApart) {
  Rig r;
  r.run(10, Rig::beating);  // beats until t = 100 s
  const std::uint64_t last = r.host.last_beat;
  r.run(30);                // page stops beating
  // Last beat at 97 s: 122.001 s is the first stale moment, the look at 130 s sees it.
  EXPECT_EQ(r.reload_secs(), (Secs{130, 250, 370}));
  EXPECT_EQ(r.host.last_beat, last);
  ASSERT_EQ(r.host.log.size(), 3u);
  EXPECT_EQ(r.host.log[2], "[LOG] T [vessa] [watchdog] renderer heartbeat stale \u2014 reloading the window (attempt 3)");
  EXPECT_EQ(r.host.err[0], "[watchdog] renderer heartbeat stale \u2014 reloading the window");
}

TEST(Watchdog, HeartbeatTestRestsWhileADialogWaitsAndCountsFromItsEnd) {
  // Beats until t = 100 s (last at 97 s); a dialog is open from 100 s to
  // 155 s; the page beats again only from 200 s.
  Rig r;
  r.run(10, Rig::beating);
  auto world = [](Rig& x) {
    const std::uint64_t t = (x.host.now - x.start) / 1000;
    x.host.waiting = t > 100 && t < 155;
    if (t >= 155 && x.host.wait_ended == 0) x.host.wait_ended = x.start + 155'000;
    if (t >= 200) Rig::beating(x);
  };
  r.run(20, world);
  // From 155 s: 25 s at 180 is still fresh, the look at 190 s finds it stale.
  EXPECT_EQ(r.reload_secs(), (Secs{190}));

  // Same before the first heartbeat: the never-started test counts from the
  // dialog's end, not from the watchdog's start.
  Rig n;
  n.run(20, [](Rig& x) {
    const std::uint64_t t = (x.host.now - x.start) / 1000;
    x.host.waiting = t < 100;
    if (t >= 100 && x.host.wait_ended == 0) x.host.wait_ended = x.start + 100'000;
  });
  EXPECT_EQ(n.reload_secs(), (Secs{170}));
  ASSERT_EQ(n.host.err.size(), 1u);
  EXPECT_EQ(n.host.err[0], "[watchdog] renderer heartbeat never started \u2014 reloading the window");

  // A renderer that is gone still counts while a dialog is open.
  Rig g;
  g.run(2, [](Rig& x) { x.host.waiting = true; });
  g.run(2, [](Rig& x) { x.host.alive = false; });
  EXPECT_EQ(g.window.reloads, 1);
}

TEST(Watchdog, UserWaitMarksTheWaitAndItsEnd) {
  ASSERT_EQ(sorv::memlog::USER_WAITS.load(), 0u);
  const std::uint64_t before = sorv::memlog::wall_clock_ms();
  {
    sorv::memlog::UserWait outer;
    {
      sorv::memlog::UserWait inner;
      EXPECT_EQ(sorv::memlog::USER_WAITS.load(), 2u);
    }
    EXPECT_EQ(sorv::memlog::USER_WAITS.load(), 1u);
  }
  EXPECT_EQ(sorv::memlog::USER_WAITS.load(), 0u);
  EXPECT_GE(sorv::memlog::USER_WAIT_ENDED_MS.load(), before);
  EXPECT_LE(sorv::memlog::USER_WAIT_ENDED_MS.load(), sorv::memlog::wall_clock_ms());
}

TEST(Watchdog, StaleThresholdIs25001) {
  for (std::uint64_t age : {25'000ull, 25'001ull}) {
    Rig r;
    r.host.now += 10'000;
    r.host.last_beat = r.host.now - age;
    r.dog.tick();
    EXPECT_EQ(r.window.reloads, age == 25'001 ? 1 : 0) << age;
  }
  // A clock set back behind the last beat counts as age 0.
  Rig r;
  r.run(1, [](Rig& x) { x.host.last_beat = x.host.now + 3'600'000; });
  EXPECT_EQ(r.window.reloads, 0);
}

TEST(Watchdog, HeartbeatTestWaitsForFocusedAndVisibleWindow) {
  struct Case {
    std::optional<bool> focus, shown;
    bool there;
    bool reloads;
  };
  const Case cases[] = {
      {true, true, true, true},       {false, true, true, false},      {true, false, true, false},
      {std::nullopt, true, true, true}, {true, std::nullopt, true, true},  // failed questions count as true
      {true, true, false, false},     // no window "main"
  };
  for (const auto& c : cases) {
    Rig r;
    r.window.focus = c.focus;
    r.window.shown = c.shown;
    r.window.there = c.there;
    r.run(1, [](Rig& x) { x.host.last_beat = x.host.now - 30'000; });
    EXPECT_EQ(r.window.reloads > 0, c.reloads);
  }
  // Hidden for a long time, then shown again: the reload comes at the first look after.
  Rig r;
  r.window.shown = false;
  r.run(20, [](Rig& x) { x.host.last_beat = x.start; });
  EXPECT_EQ(r.window.reloads, 0);
  r.window.shown = true;
  r.run(1);
  EXPECT_EQ(r.reload_secs(), Secs{210});
}

TEST(Watchdog, MissingRendererReloadsOnSecondLookInARow) {
  Rig r;
  r.run(3, Rig::beating);  // renderer seen
  r.host.alive = false;
  r.run(1, Rig::beating);
  EXPECT_EQ(r.window.reloads, 0);
  r.run(1, Rig::beating);
  EXPECT_EQ(r.reload_secs(), Secs{50});
  EXPECT_EQ(r.host.err.back(), "[watchdog] WebKitWebProcess is gone \u2014 reloading the window");
  EXPECT_EQ(r.host.log.back(),
            "[LOG] T [vessa] [watchdog] renderer process missing \u2014 reloading the window (attempt 1)");
  r.run(2, Rig::beating);  // still gone: again two looks later
  EXPECT_EQ(r.reload_secs(), (Secs{50, 70}));

  // Back for one look resets the count.
  r.host.alive = true;
  r.run(1, Rig::beating);
  r.host.alive = false;
  r.run(1, Rig::beating);
  r.host.alive = true;
  r.run(1, Rig::beating);
  r.host.alive = false;
  r.run(1, Rig::beating);
  EXPECT_EQ(r.window.reloads, 2);
}

TEST(Watchdog, FirstMissingLookSkipsHeartbeatTestAndRestFollowsReload) {
  Rig r;
  r.run(1);  // renderer seen at 10 s, no beat yet
  r.host.alive = false;
  r.run(6);  // 70 s: never-started would fire, but the renderer reloads take over
  // Renderer reloads at 30, 50, 70; after each the heartbeat test rests 60 s,
  // and the odd looks (missing once) skip it.
  EXPECT_EQ(r.reload_secs(), (Secs{30, 50, 70}));
  r.host.alive = true;
  r.run(6);  // rest until 130 s, then never-started fires
  EXPECT_EQ(r.reload_secs(), (Secs{30, 50, 70, 130}));
  EXPECT_EQ(r.host.log.back(),
            "[LOG] T [vessa] [watchdog] renderer never sent a heartbeat \u2014 reloading the window (attempt 4)");
}

TEST(Watchdog, RendererNeverSeenNeverCounts) {
  Rig r;
  r.host.alive = false;
  r.run(50, Rig::beating);
  EXPECT_EQ(r.window.reloads, 0);
  EXPECT_FALSE(r.dog.renderer_seen());
  // The heartbeat test still works.
  r.run(3);
  EXPECT_EQ(r.window.reloads, 1);
}

TEST(Watchdog, AtMostSixReloadsForAnyMixOfReasons) {
  Rig r;
  r.run(1);
  r.host.alive = false;
  r.run(4);  // two renderer reloads
  r.host.alive = true;
  r.run(200);  // one never-started, then stale needs a beat
  r.run(1, [](Rig& x) { x.host.last_beat = x.host.now; });
  r.run(500);
  EXPECT_EQ(r.window.reloads, 6);
  EXPECT_EQ(r.dog.reloads(), 6);
  r.host.alive = false;
  r.run(20);
  EXPECT_EQ(r.window.reloads, 6);
  EXPECT_EQ(r.host.err.size(), 6u);
}

TEST(Watchdog, RendererReloadWithoutWindowStillCounts) {
  Rig r;
  r.run(1);
  r.window.there = false;
  r.host.alive = false;
  r.run(2);
  EXPECT_EQ(r.window.reloads, 0);
  EXPECT_EQ(r.dog.reloads(), 1);
  EXPECT_EQ(r.host.err.size(), 1u);
}
