// The named-command dispatcher: the table row type, the argument reader, the
// reply handle and the context a command handler is given.
//
// Adding a command: put one row into command_table.cpp (in the order of the
// table there). A sync row runs on the GTK main thread and answers before it
// returns; an async row is started on the asynchronous runtime and answers
// through its Reply from any thread. Rows read their arguments with Args, in
// the order the command documents them, and call a plain function of the
// owning module.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/reply_value.hpp"
#include "core/result.hpp"

namespace sorv::lib {

// Reads the call's JSON argument object. Each reader answers the value or the
// argument error, worded
//   invalid args `<key>` for command `<command>`: <what is wrong>
// where <what is wrong> is "missing required key <key>" or the JSON reader's
// description of the mismatch ("invalid type: number 5, expected a string").
// Keys the command does not read are ignored. A call whose arguments are not
// an object (null, a list) reads as an empty object.
class Args {
 public:
  Args(std::string_view command, const nlohmann::json& object);

  // A string; missing, null and other types are refused.
  Result<std::string> text(std::string_view key) const;
  // true or false; missing, null and other types are refused.
  Result<bool> boolean(std::string_view key) const;
  // A string; null or missing mean none; other types are refused.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // Any JSON value, as given (null included); missing is refused.
  Result<nlohmann::json> json(std::string_view key) const;
  // A non-negative integer; null or missing mean none; anything else is refused.
  Result<std::optional<std::uint64_t>> optional_uint(std::string_view key) const;
  // An array of strings; missing and any other shape are refused.
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // An object whose values are non-negative integers; null or missing mean
  // none; any other shape is refused.
  Result<std::optional<std::map<std::string, std::uint64_t>>> optional_map(std::string_view key) const;

  const std::string& command() const { return command_; }

 private:
  const nlohmann::json* find(std::string_view key) const;
  Error missing(std::string_view key) const;
  Error mismatch(std::string_view key, const nlohmann::json& found, std::string_view expected) const;

  std::string command_;
  const nlohmann::json* object_;
};

// One-shot, thread-safe reply of a call. The first call delivers the answer;
// later calls do nothing. Copies share the one reply. When the last copy is
// dropped without an answer, the caller gets the error
// "command <name> ended without a reply" so that no call hangs.
class Reply {
 public:
  using Sink = std::function<void(Result<ReplyValue>)>;

  Reply(std::string command, Sink sink);

  void operator()(Result<ReplyValue> answer) const;
  void operator()(Result<nlohmann::json> answer) const;
  void operator()(Result<nlohmann::ordered_json> answer) const;
  void operator()(Error error) const;
  // True once an answer was delivered.
  bool answered() const;
  // The command's name.
  const std::string& command() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What a command handler may reach besides its arguments.
struct CommandContext {
  // The close-flush flag of the close protocol (shared with the window shell).
  std::shared_ptr<std::atomic<bool>> flushed;
  // Delivers a named event to the page; thread-safe. The payload reaches the
  // page JSON-encoded (never spliced into script text).
  std::function<void(const std::string& event, const nlohmann::json& payload)> emitter;

  void emit(const std::string& event, const nlohmann::json& payload) const {
    if (emitter) emitter(event, payload);
  }
};

using SyncHandler = Result<nlohmann::json> (*)(Args& args, CommandContext& ctx);
// A sync row whose answer keeps its members in the order they were written.
using OrderedSyncHandler = Result<nlohmann::ordered_json> (*)(Args& args, CommandContext& ctx);
using AsyncHandler = void (*)(nlohmann::json args, CommandContext ctx, Reply reply);

// One row of the command table: exactly one of `sync`, `sync_ordered` and
// `async` is set.
struct Command {
  std::string_view name;
  SyncHandler sync = nullptr;
  AsyncHandler async = nullptr;
  OrderedSyncHandler sync_ordered = nullptr;
  // A sync row that may wait for the user (a dialog, a secret-store unlock
  // prompt): the renderer watchdog rests its heartbeat test while it runs.
  bool waits_for_user = false;

  bool is_sync() const { return sync != nullptr || sync_ordered != nullptr; }
};

// The program's command table (command_table.cpp).
std::span<const Command> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const Command* find_command(std::span<const Command> table, std::string_view name);

// Dispatches one call. Unknown name: answers false and leaves `sink` unused
// (the window shell then answers its not-found error). Sync row: reads and runs
// now, on the calling (main) thread, and answers through `sink` before
// returning. Async row: posts the handler to the asynchronous runtime and
// returns at once. Answers true for a known name.
bool dispatch(std::span<const Command> table, std::string_view name, nlohmann::json args,
              const CommandContext& ctx, Reply::Sink sink);

}  // namespace sorv::lib
