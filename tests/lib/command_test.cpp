/*
 * Follows a command call from end to end: argument JSON is read through Args, dispatch looks up
 * the row by name and runs its handler, and the answer travels through a Reply into a sink. The
 * reader tests flatten each result to one string, so a whole table of inputs can be compared as
 * text. The dispatch tests use a small local table and an Answer that records what its sink
 * receives; a row that answers from another thread has to be waited for. The last tests run
 * against the program's own command_table().
 */
#include "lib/command.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace sorv::lib {
namespace {

using nlohmann::json;

// What one reader answers for one argument object: the value written as JSON,
// or "error: <text>".
template <class T>
json to_json(const T& v) {
  return json(v);
}
// More specialised than the template above, so overload resolution picks it for optionals. An
// empty optional becomes JSON null, which is why a missing key and an explicit null both print as
// null in the tables below.
template <class T>
json to_json(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// Compact JSON keeps the quotes around strings, so the text abc comes out as "abc" with quotes and
// cannot be mistaken for an error, which is written without them.
template <class R>
std::string outcome(const R& r) {
  if (!r) return "error: " + r.error();
  return to_json(r.value()).dump();
}

// reader selects the Args method in read_with, args is raw JSON text, and expected is the complete
// string that outcome must return.
struct ReaderCase {
  const char* reader;
  const char* args;
  const char* expected;
};

// Command and key are fixed to cmd and k, so both appear in each expected error. A reader name
// that matches no branch yields a text no row expects, so a misspelt table entry fails instead of
// passing.
std::string read_with(const ReaderCase& c) {
  json args = json::parse(c.args);
  Args a("cmd", args);
  std::string r = c.reader;
  if (r == "text") return outcome(a.text("k"));
  if (r == "boolean") return outcome(a.boolean("k"));
  if (r == "optional_text") return outcome(a.optional_text("k"));
  if (r == "json") return outcome(a.json("k"));
  if (r == "optional_uint") return outcome(a.optional_uint("k"));
  if (r == "texts") return outcome(a.texts("k"));
  if (r == "optional_map") return outcome(a.optional_map("k"));
  return "no such reader";
}

// Shared by the readers that insist on the key: text, boolean, json and texts. The optional
// readers answer null for the same input.
constexpr const char* kMissing = "error: invalid args `k` for command `cmd`: missing required key k";

// No reader converts between types: the string "true" is not a boolean, and neither is 1. json
// takes null as an ordinary value but still needs the key. 18446744073709551615 is the largest
// 64-bit unsigned number, so it must not pass through a signed or floating type on the way. In an
// array such as ["a",1] the error describes the bad element, integer 1, not the array.
TEST(Args, EachTypeAcceptsItsShapeAndRefusesTheRest) {
  const ReaderCase cases[] = {
      {"text", R"({"k":"abc"})", R"("abc")"},
      {"text", R"({"k":""})", R"("")"},
      {"text", R"({})", kMissing},
      {"text", R"({"k":null})", "error: invalid args `k` for command `cmd`: invalid type: null, expected a string"},
      {"text", R"({"k":5})", "error: invalid args `k` for command `cmd`: invalid type: integer 5, expected a string"},
      {"boolean", R"({"k":true})", "true"},
      {"boolean", R"({"k":false})", "false"},
      {"boolean", R"({"k":"true"})",
       "error: invalid args `k` for command `cmd`: invalid type: string \"true\", expected a boolean"},
      {"boolean", R"({"k":1})", "error: invalid args `k` for command `cmd`: invalid type: integer 1, expected a boolean"},
      {"boolean", R"({"k":null})", "error: invalid args `k` for command `cmd`: invalid type: null, expected a boolean"},
      {"boolean", R"({})", kMissing},
      {"optional_text", R"({"k":"x"})", R"("x")"},
      {"optional_text", R"({"k":null})", "null"},
      {"optional_text", R"({})", "null"},
      {"optional_text", R"({"k":7})",
       "error: invalid args `k` for command `cmd`: invalid type: integer 7, expected a string or null"},
      {"json", R"({"k":{"a":[1,2]}})", R"({"a":[1,2]})"},
      {"json", R"({"k":null})", "null"},
      {"json", R"({})", kMissing},
      {"optional_uint", R"({"k":0})", "0"},
      {"optional_uint", R"({"k":18446744073709551615})", "18446744073709551615"},
      {"optional_uint", R"({"k":null})", "null"},
      {"optional_uint", R"({})", "null"},
      {"optional_uint", R"({"k":-1})",
       "error: invalid args `k` for command `cmd`: invalid type: integer -1, expected a non-negative integer or null"},
      {"optional_uint", R"({"k":1.5})",
       "error: invalid args `k` for command `cmd`: invalid type: floating point 1.5, expected a non-negative integer or null"},
      {"optional_uint", R"({"k":"5"})",
       "error: invalid args `k` for command `cmd`: invalid type: string \"5\", expected a non-negative integer or null"},
      {"texts", R"({"k":["a","b"]})", R"(["a","b"])"},
      {"texts", R"({"k":[]})", "[]"},
      {"texts", R"({})", kMissing},
      {"texts", R"({"k":"a"})",
       "error: invalid args `k` for command `cmd`: invalid type: string \"a\", expected an array of strings"},
      {"texts", R"({"k":["a",1]})",
       "error: invalid args `k` for command `cmd`: invalid type: integer 1, expected a string in the array"},
      {"texts", R"({"k":null})", "error: invalid args `k` for command `cmd`: invalid type: null, expected an array of strings"},
      {"optional_map", R"({"k":{"wss://a":10,"wss://b":0}})", R"({"wss://a":10,"wss://b":0})"},
      {"optional_map", R"({"k":{}})", "{}"},
      {"optional_map", R"({"k":null})", "null"},
      {"optional_map", R"({})", "null"},
      {"optional_map", R"({"k":{"wss://a":-3}})",
       "error: invalid args `k` for command `cmd`: invalid type: integer -3, expected a non-negative integer as map value"},
      {"optional_map", R"({"k":[1]})",
       "error: invalid args `k` for command `cmd`: invalid type: array, expected a map of non-negative integers or null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_with(c), c.expected) << c.reader << " " << c.args;
  }
}

// A top-level value of another kind behaves like {}: a required reader reports the key as missing
// rather than a type error, and an optional one succeeds with no value.
TEST(Args, ArgumentsThatAreNotAnObjectReadAsEmpty) {
  for (const char* text : {"null", "[1,2]", "\"x\"", "3"}) {
    json args = json::parse(text);
    Args a("cmd", args);
    auto r = a.text("k");
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), "invalid args `k` for command `cmd`: missing required key k");
    EXPECT_FALSE(a.optional_text("k").value().has_value());
  }
}

// The refused value is quoted inside the error, so a 500-character string has to be shortened. The
// limit of 160 bytes covers the whole message, fixed wording included.
TEST(Args, LongValuesAreCutInTheDescription) {
  json args = {{"k", std::string(500, 'x')}};
  auto r = Args("cmd", args).boolean("k");
  ASSERT_FALSE(r);
  EXPECT_LT(r.error().size(), 160u);
}

// A test table shaped like the program's: a sync row reading three texts in
// order, an async row, a row that throws.
std::atomic<int> g_calls{0};

// Each text is checked before the next one is read, so the first bad key decides the error and
// later ones are not looked at. With {"pubkey":"a","ciphertext":5} the answer is about the missing
// peerPubkey, not about the 5.
Result<json> decrypt_row(Args& a, CommandContext&) {
  auto pubkey = a.text("pubkey");
  if (!pubkey) return Error{pubkey.error()};
  auto peer = a.text("peerPubkey");
  if (!peer) return Error{peer.error()};
  auto ciphertext = a.text("ciphertext");
  if (!ciphertext) return Error{ciphertext.error()};
  // Reached only after all three reads succeeded, which lets the dispatch test tell whether the
  // operation itself ran.
  ++g_calls;
  return json(*pubkey + "|" + *peer + "|" + *ciphertext);
}

// Designated initialisers leave the handlers that are not named at their defaults. The forgetful
// row returns without using its Reply, so the destruction of that Reply is the only sign that the
// command has ended.
const Command kTestTable[] = {
    {.name = "nip44_decrypt", .sync = &decrypt_row},
    {.name = "slow_query",
     .async =
         [](json args, CommandContext, Reply reply) {
           // A thread id has no direct JSON form, so it is printed through a stream; the test
           // prints its own id the same way to compare the two.
           std::thread::id here = std::this_thread::get_id();
           std::ostringstream id;
           id << here;
           reply(json{{"thread", id.str()}, {"echo", args}});
         }},
    {.name = "forgetful", .async = [](json, CommandContext, Reply) {}},
    {.name = "throws",
     .sync = [](Args&, CommandContext&) -> Result<json> { throw std::runtime_error("boom"); }},
};

// Collects the one answer of a call (from any thread).
struct Answer {
  // Guards got, which a sink may fill from another thread while wait looks at it.
  std::mutex m;
  std::condition_variable cv;
  // A list rather than a single value, so a second answer would show up as size 2 instead of
  // overwriting the first.
  std::vector<std::string> got;

  // The sink keeps a pointer to this Answer, so the Answer must outlive any Reply that can still
  // call it.
  Reply::Sink sink() {
    return [this](Result<ReplyValue> r) {
      std::lock_guard lock(m);
      got.push_back(r ? "ok " + reply_text(r.value()) : "err " + r.error());
      cv.notify_all();
    };
  }
  std::string wait() {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return !got.empty(); });
    return got.empty() ? "<none>" : got.front();
  }
};

TEST(Dispatch, ArgumentsAreReadInTableOrder) {
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {R"({})", "err invalid args `pubkey` for command `nip44_decrypt`: missing required key pubkey"},
      {R"({"pubkey":"a"})", "err invalid args `peerPubkey` for command `nip44_decrypt`: missing required key peerPubkey"},
      {R"({"pubkey":"a","ciphertext":5})",
       "err invalid args `peerPubkey` for command `nip44_decrypt`: missing required key peerPubkey"},
      {R"({"pubkey":"a","peerPubkey":"b"})",
       "err invalid args `ciphertext` for command `nip44_decrypt`: missing required key ciphertext"},
      {R"({"pubkey":"a","peerPubkey":"b","ciphertext":"c","extra":[1]})", R"(ok "a|b|c")"},
  };
  for (const auto& c : cases) {
    Answer answer;
    // The counter is shared and not reset between rows, so only the difference counts.
    int before = g_calls;
    ASSERT_TRUE(dispatch(kTestTable, "nip44_decrypt", json::parse(c.args), {}, answer.sink()));
    // Sync rows answer before dispatch returns.
    ASSERT_EQ(answer.got.size(), 1u) << c.args;
    EXPECT_EQ(answer.got[0], c.expected) << c.args;
    // An expected text starting with 'o' is an "ok" row and must have run the operation once; the
    // "err" rows must leave the counter alone.
    EXPECT_EQ(g_calls - before, c.expected[0] == 'o' ? 1 : 0) << "the operation runs only with every argument";
  }
}

// Names are compared exactly: other case, a trailing space, a mere prefix and the empty name all
// miss. close_flush_done exists in the program's table but not in this one, so only the table
// passed in is searched. On a miss dispatch returns false and leaves the sink uncalled.
TEST(Dispatch, UnknownAndWrongCaseNamesAreNotHandled) {
  for (const char* name : {"nip44_Decrypt", "NIP44_DECRYPT", "nip44_decrypt ", "nip44", "", "close_flush_done"}) {
    bool called = false;
    EXPECT_FALSE(dispatch(kTestTable, name, json::object(), {}, [&](Result<ReplyValue>) { called = true; })) << name;
    EXPECT_FALSE(called) << name;
  }
  // The result points into the table itself, not at a copy of the row.
  EXPECT_EQ(find_command(kTestTable, "nip44_decrypt"), &kTestTable[0]);
  EXPECT_EQ(find_command(kTestTable, "Nip44_decrypt"), nullptr);
}

TEST(Dispatch, AsyncRowsRunOnTheRuntimeAndAnswerFromThere) {
  Answer answer;
  ASSERT_TRUE(dispatch(kTestTable, "slow_query", json{{"x", 1}}, {}, answer.sink()));
  std::string got = answer.wait();
  // Searching backwards from position 0 makes rfind a prefix test; substr(3) below then drops "ok
  // " to leave the JSON.
  ASSERT_EQ(got.rfind("ok ", 0), 0u) << got;
  json r = json::parse(got.substr(3));
  EXPECT_EQ(r["echo"], (json{{"x", 1}}));
  std::ostringstream here;
  here << std::this_thread::get_id();
  EXPECT_NE(r["thread"], here.str());
}

// When the last Reply goes away unanswered, the sink receives an error naming the command.
// Otherwise a caller would wait for an answer that cannot come.
TEST(Dispatch, AnAsyncRowThatDropsItsReplyStillAnswers) {
  Answer answer;
  ASSERT_TRUE(dispatch(kTestTable, "forgetful", json::object(), {}, answer.sink()));
  EXPECT_EQ(answer.wait(), "err command forgetful ended without a reply");
}

// The exception does not leave dispatch, which still returns true because the row was found; its
// what() text ends up behind the command name.
TEST(Dispatch, AnEscapedExceptionBecomesTheErrorText) {
  Answer answer;
  ASSERT_TRUE(dispatch(kTestTable, "throws", json::object(), {}, answer.sink()));
  ASSERT_EQ(answer.got.size(), 1u);
  EXPECT_EQ(answer.got[0], "err command throws failed: boom");
}

// Copies share one answered state: answering through copy also marks r, and both the later value
// and the late error are dropped. The inner block destroys both before the check, so destruction
// must not add another answer either.
TEST(Reply, OnlyTheFirstAnswerIsDelivered) {
  Answer answer;
  {
    Reply r("cmd", answer.sink());
    Reply copy = r;
    EXPECT_FALSE(r.answered());
    copy(json(1));
    r(json(2));
    r(fail("late"));
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(answer.got.size(), 1u);
  EXPECT_EQ(answer.got[0], "ok 1");
}

TEST(CommandTable, NamesAreUniqueAndEachRowHasOneHandler) {
  std::set<std::string_view> names;
  for (const auto& row : command_table()) {
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate " << row.name;
    // Each comparison counts as 0 or 1. A sum of 0 would leave a row with nothing to run, and 2
    // would leave it unclear which handler applies.
    const int handlers = (row.sync != nullptr) + (row.sync_ordered != nullptr) + (row.async != nullptr);
    EXPECT_EQ(handlers, 1) << row.name;
  }
}

TEST(CommandTable, CloseFlushDoneSetsTheShellsFlagWhateverThePageSends) {
  for (const char* args : {R"({})", R"({"flushed":false})", R"(null)", R"([false])"}) {
    CommandContext ctx;
    // The context holds a shared pointer, so the flag the handler sets is the same one read at the
    // end of the loop body, even if the context is copied on the way.
    ctx.flushed = std::make_shared<std::atomic<bool>>(false);
    Answer answer;
    ASSERT_TRUE(dispatch(command_table(), "close_flush_done", json::parse(args), ctx, answer.sink()));
    ASSERT_EQ(answer.got.size(), 1u);
    EXPECT_EQ(answer.got[0], "ok null") << args;
    EXPECT_TRUE(ctx.flushed->load()) << args;
  }
  bool called = false;
  EXPECT_FALSE(dispatch(command_table(), "Close_Flush_Done", json::object(), {}, [&](Result<ReplyValue>) { called = true; }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace sorv::lib
