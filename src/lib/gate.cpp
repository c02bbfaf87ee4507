/*
 * Runs jobs one at a time: run() starts a job at once only when idle and queues it otherwise, and
 * the Release guard posts the next when a job ends, even by an exception, which keeps arrival
 * order.
 */
#include "lib/gate.hpp"

#include <utility>

namespace sorv::lib {

void CommandGate::run(Job job) {
  if (busy_ || !queue_.empty()) {
    queue_.push_back(std::move(job));
    if (!busy_) schedule_next();
    return;
  }
  run_now(job);
}

void CommandGate::run_now(Job& job) {
  struct Release {
    CommandGate& gate;
    ~Release() {
      gate.busy_ = false;
      if (!gate.queue_.empty()) gate.schedule_next();
    }
  };
  busy_ = true;
  Release release{*this};
  job();
}

void CommandGate::schedule_next() {
  if (scheduled_) return;
  scheduled_ = true;
  post_([this] {
    scheduled_ = false;
    if (busy_ || queue_.empty()) return;
    Job next = std::move(queue_.front());
    queue_.pop_front();
    run_now(next);
  });
}

}  // namespace sorv::lib
