// One sync command at a time: what arrives while a command runs (as in the
// nested main loop of the save dialog) waits and runs afterwards, in order,
// each from the main loop.
#include "lib/gate.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorv::lib {
namespace {

struct Loop {
  std::deque<CommandGate::Job> posted;
  // Runs what was posted until nothing is left (as the main loop would).
  void drain() {
    while (!posted.empty()) {
      auto job = std::move(posted.front());
      posted.pop_front();
      job();
    }
  }
};

TEST(CommandGate, WhatArrivesDuringACommandRunsAfterItInOrder) {
  Loop loop;
  CommandGate gate([&](CommandGate::Job j) { loop.posted.push_back(std::move(j)); });
  std::vector<std::string> seen;

  gate.run([&] {
    seen.push_back("save_image starts");
    // The dialog's nested loop lets these in.
    gate.run([&] { seen.push_back("get_proxy"); });
    gate.run([&] {
      seen.push_back("close request");
      gate.run([&] { seen.push_back("close_flush_done"); });  // arrives while the close is handled
    });
    gate.run([&] { seen.push_back("write_log"); });
    EXPECT_EQ(gate.waiting(), 3u);
    seen.push_back("save_image ends");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"save_image starts", "save_image ends"}));
  EXPECT_FALSE(gate.busy());

  // A call arriving now (before the loop ran the waiting ones) queues behind them.
  gate.run([&] { seen.push_back("late"); });
  loop.drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"save_image starts", "save_image ends", "get_proxy",
                                            "close request", "write_log", "late", "close_flush_done"}));
  EXPECT_EQ(gate.waiting(), 0u);

  // Idle: a call runs at once, nothing is posted.
  gate.run([&] { seen.push_back("now"); });
  EXPECT_EQ(seen.back(), "now");
  EXPECT_TRUE(loop.posted.empty());
}

TEST(CommandGate, AJobThatThrowsStillReleasesTheGate) {
  Loop loop;
  CommandGate gate([&](CommandGate::Job j) { loop.posted.push_back(std::move(j)); });
  bool ran = false;
  EXPECT_THROW(gate.run([&] {
    gate.run([&] { ran = true; });
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_FALSE(gate.busy());
  loop.drain();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace sorv::lib
