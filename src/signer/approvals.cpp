/*
 * Keeps two independent stores for the life of the process: the approved kinds and a bounded log
 * of signings. Each lives in a function-local static that is built on first use, and callers get
 * copies, so nothing outside holds a reference into guarded data.
 */
#include "signer/approvals.hpp"

#include <deque>
#include <mutex>
#include <set>

namespace sorv::signer {

namespace approvals {
namespace {

struct Approvals {
  std::mutex mutex;
  std::set<std::uint16_t> kinds;
};

Approvals& APPROVALS() {
  static Approvals store;
  return store;
}

}  // namespace

bool contains(std::uint16_t kind) {
  auto& s = APPROVALS();
  std::lock_guard lock(s.mutex);
  return s.kinds.contains(kind);
}

void add(std::uint16_t kind) {
  auto& s = APPROVALS();
  std::lock_guard lock(s.mutex);
  s.kinds.insert(kind);
}

// The copy is made under the lock, so the caller can walk it while other threads add kinds.
std::vector<std::uint16_t> list() {
  auto& s = APPROVALS();
  std::vector<std::uint16_t> copy;
  {
    std::lock_guard lock(s.mutex);
    copy.assign(s.kinds.begin(), s.kinds.end());
  }
  // A std::set is already ascending; sorting is kept implicit in that.
  return copy;
}

void clear() {
  auto& s = APPROVALS();
  std::lock_guard lock(s.mutex);
  s.kinds.clear();
}

}  // namespace approvals

namespace signed_log {
namespace {

struct Log {
  std::mutex mutex;
  std::deque<SignedEntry> entries;
};

Log& LOG() {
  static Log log;
  return log;
}

}  // namespace

// The ordered type keeps insertion order; the plain json type would sort the members as at, kind,
// preview.
nlohmann::ordered_json to_json(const SignedEntry& entry) {
  nlohmann::ordered_json j;
  j["kind"] = entry.kind;
  j["at"] = entry.at;
  j["preview"] = entry.preview;
  return j;
}

std::string to_json_text(const SignedEntry& entry) { return to_json(entry).dump(); }

// With 150 entries held, the next push drops the oldest one.
void push(SignedEntry entry) {
  auto& log = LOG();
  std::lock_guard lock(log.mutex);
  log.entries.push_back(std::move(entry));
  while (log.entries.size() > kCapacity) log.entries.pop_front();
}

// Walks the deque backwards: entries pushed as 1, 2, 3 come back as 3, 2, 1.
std::vector<SignedEntry> recent() {
  auto& log = LOG();
  std::lock_guard lock(log.mutex);
  return {log.entries.rbegin(), log.entries.rend()};
}

void reset_for_tests() {
  auto& log = LOG();
  std::lock_guard lock(log.mutex);
  log.entries.clear();
}

}  // namespace signed_log

}  // namespace sorv::signer
