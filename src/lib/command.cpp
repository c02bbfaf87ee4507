/*
 * Finds a command by name, runs its handler on JSON arguments and passes the outcome to a sink at
 * most once. dispatch posts an async handler to the runtime and runs a sync one before it returns;
 * for an unknown name it returns false and leaves the sink uncalled. Args turns missing or
 * mistyped arguments into error values. Copies of a Reply share one state, whose sink is used up
 * by the first answer.
 */
#include "lib/command.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>

#include "memlog/watchdog.hpp"
#include "runtime/runtime.hpp"

namespace sorv::lib {

namespace {

// Args keeps a pointer to this object, so it has to be static rather than a temporary.
const nlohmann::json& empty_object() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

// The found value as the mismatch description names it, e.g. "number 5",
// "string \"true\"", "null". Long values are cut so an error stays one short line.
std::string describe(const nlohmann::json& v) {
  std::string kind;
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: kind = "boolean"; break;
    case nlohmann::json::value_t::string: kind = "string"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: kind = "integer"; break;
    case nlohmann::json::value_t::number_float: kind = "floating point"; break;
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "value";
  }
  // Non-ASCII characters are escaped and invalid UTF-8 is replaced instead of throwing. The text
  // is therefore plain ASCII and the cut cannot split a character: 61 bytes plus "..." make 64.
  std::string text = v.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  if (text.size() > 64) text = text.substr(0, 61) + "...";
  return kind + " " + text;
}

// A non-negative integer can be held as signed or unsigned, depending on how the JSON value was
// built, so both are accepted. A float such as 5.0 is refused.
bool is_uint(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return true;
  return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

}  // namespace

// The reader points at the caller's object and must not outlive it. Arguments that are not an
// object act as an empty one, so required keys are reported as missing.
Args::Args(std::string_view command, const nlohmann::json& object)
    : command_(command), object_(object.is_object() ? &object : &empty_object()) {}

const nlohmann::json* Args::find(std::string_view key) const {
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

Error Args::missing(std::string_view key) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ +
              "`: missing required key " + std::string(key));
}

Error Args::mismatch(std::string_view key, const nlohmann::json& found, std::string_view expected) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: invalid type: " +
              describe(found) + ", expected " + std::string(expected));
}

Result<std::string> Args::text(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  if (!v->is_string()) return mismatch(key, *v, "a string");
  return v->get<std::string>();
}

Result<bool> Args::boolean(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  if (!v->is_boolean()) return mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return mismatch(key, *v, "a string or null");
  return std::optional<std::string>{v->get<std::string>()};
}

// A key that is present with the value null succeeds and yields null; only an absent key is an
// error.
Result<nlohmann::json> Args::json(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  return *v;
}

Result<std::optional<std::uint64_t>> Args::optional_uint(std::string_view key) const {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  if (!is_uint(*v)) return mismatch(key, *v, "a non-negative integer or null");
  return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
}

Result<std::vector<std::string>> Args::texts(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return missing(key);
  if (!v->is_array()) return mismatch(key, *v, "an array of strings");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    // One wrong item refuses the whole array, and the error describes that item rather than the
    // array.
    if (!item.is_string()) return mismatch(key, item, "a string in the array");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::optional<std::map<std::string, std::uint64_t>>> Args::optional_map(std::string_view key) const {
  using Map = std::map<std::string, std::uint64_t>;
  const auto* v = find(key);
  if (!v || v->is_null()) return std::optional<Map>{};
  if (!v->is_object()) return mismatch(key, *v, "a map of non-negative integers or null");
  Map out;
  for (const auto& [k, item] : v->items()) {
    if (!is_uint(item)) return mismatch(key, item, "a non-negative integer as map value");
    out.emplace(k, item.get<std::uint64_t>());
  }
  return std::optional<Map>{std::move(out)};
}

// The destructor runs when the last Reply copy is gone, so a handler that drops its reply still
// produces an error for the caller. No lock is needed, as no other owner is left. The sink must
// not throw here, because an exception leaving a destructor ends the process.
struct Reply::State {
  std::string command;
  std::mutex mutex;
  Sink sink;  // empty once answered

  ~State() {
    if (sink) sink(fail("command " + command + " ended without a reply"));
  }
};

Reply::Reply(std::string command, Sink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
}

namespace {
template <class J>
Result<ReplyValue> as_reply(Result<J> answer) {
  if (!answer) return Error{answer.error()};
  return ReplyValue(std::move(*answer));
}
}  // namespace

void Reply::operator()(Result<nlohmann::json> answer) const { (*this)(as_reply(std::move(answer))); }
void Reply::operator()(Result<nlohmann::ordered_json> answer) const { (*this)(as_reply(std::move(answer))); }
void Reply::operator()(Error error) const { (*this)(Result<ReplyValue>(std::move(error))); }

// The other overloads end up here. The sink is taken under the lock and called after its release,
// so of two racing answers only one finds it, and a sink may itself call answered() without
// deadlock. It is set to null explicitly because a moved-from std::function has an unspecified
// value.
void Reply::operator()(Result<ReplyValue> answer) const {
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    sink = std::move(state_->sink);
    state_->sink = nullptr;
  }
  if (sink) sink(std::move(answer));
}

const std::string& Reply::command() const { return state_->command; }

bool Reply::answered() const {
  std::lock_guard lock(state_->mutex);
  return !state_->sink;
}

// With duplicate names the first row wins. The result points into the table, so the table must
// outlive its use.
const Command* find_command(std::span<const Command> table, std::string_view name) {
  for (const auto& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

namespace {
std::string reply_name(const Reply& r) { return r.command(); }
}  // namespace

bool dispatch(std::span<const Command> table, std::string_view name, nlohmann::json args,
              const CommandContext& ctx, Reply::Sink sink) {
  const Command* row = find_command(table, name);
  if (!row) return false;
  // The posted task owns the arguments, a copy of the context and the name, since the caller's
  // frame may be gone when it runs. A row with an async handler takes this path even if it also
  // has a sync one.
  if (row->async) {
    boost::asio::post(runtime::executor(),
                      [handler = row->async, args = std::move(args), ctx,
                       reply = Reply(std::string(name), std::move(sink))]() mutable {
                        try {
                          handler(std::move(args), std::move(ctx), reply);
                        } catch (const std::exception& e) {
                          // If the handler answered before it threw, the sink is already used up
                          // and this error is dropped.
                          reply(fail("command " + reply_name(reply) + " failed: " + e.what()));
                        }
                      });
    return true;
  }
  Reply reply(std::string(name), std::move(sink));
  if (!row->is_sync()) {
    reply(fail("command " + std::string(name) + " has no handler"));
    return true;
  }
  // The reader refers to the local args, so a sync handler must not keep it after returning.
  Args reader(name, args);
  CommandContext local = ctx;
  // The optional lives until dispatch returns, so it spans the handler and its reply, also when
  // the handler throws.
  std::optional<memlog::UserWait> waiting;
  if (row->waits_for_user) waiting.emplace();
  try {
    // sync_ordered takes precedence when a row has both kinds. An exception from the sink also
    // reaches the catch below, where the second reply does nothing.
    if (row->sync_ordered) {
      reply(row->sync_ordered(reader, local));
    } else {
      reply(row->sync(reader, local));
    }
  } catch (const std::exception& e) {
    // Handlers answer errors as values; an escaped exception still ends the
    // call with a readable error instead of taking the main loop down.
    reply(fail("command " + std::string(name) + " failed: " + e.what()));
  }
  return true;
}

}  // namespace sorv::lib
