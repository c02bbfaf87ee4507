// Sync commands run one at a time on the main thread. A command that runs a
// nested main loop (the save dialog, the clipboard store) lets further page
// calls and window events through while it runs; the gate holds them and
// runs them afterwards, in the order they came, each from the main loop.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

namespace sorv::lib {

class CommandGate {
 public:
  using Job = std::function<void()>;
  // Runs a job later on the main loop (never inline).
  using Post = std::function<void(Job)>;

  explicit CommandGate(Post post) : post_(std::move(post)) {}
  CommandGate(const CommandGate&) = delete;
  CommandGate& operator=(const CommandGate&) = delete;

  // Runs `job` now when nothing runs and nothing waits; queues it otherwise.
  // Main thread only.
  void run(Job job);

  bool busy() const { return busy_; }
  std::size_t waiting() const { return queue_.size(); }

 private:
  void run_now(Job& job);
  void schedule_next();

  Post post_;
  bool busy_ = false;
  bool scheduled_ = false;
  std::deque<Job> queue_;
};

}  // namespace sorv::lib
