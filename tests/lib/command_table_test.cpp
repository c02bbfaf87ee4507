// The program's command table, pinned row by row: name, kind and the order in
// which each command reads its arguments. A row read in another order, a
// renamed key, a changed kind or a command added or dropped fails here.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/command.hpp"

namespace sorv::lib {
namespace {

using nlohmann::json;

enum class Type { text, boolean, optional_text, value, optional_uint, texts, optional_map };

struct Arg {
  const char* key;
  Type type;
};

struct Row {
  const char* name;
  bool async;
  std::vector<Arg> args;
};

std::vector<Arg> kEncryption(const char* text_key) {
  return {{"pubkey", Type::text}, {"peerPubkey", Type::text}, {text_key, Type::text}};
}

const std::vector<Row>& expected_rows() {
  static const std::vector<Row> rows = {
      {"relay_subscribe", true,
       {{"subId", Type::text},
        {"urls", Type::texts},
        {"filter", Type::value},
        {"timeoutMs", Type::optional_uint},
        {"relayCaps", Type::optional_map}}},
      {"relay_query", true, {{"url", Type::text}, {"filter", Type::value}, {"timeoutMs", Type::optional_uint}}},
      {"get_proxy", false, {}},
      {"set_proxy", false, {{"url", Type::optional_text}}},
      {"get_proxy_required", false, {}},
      {"set_proxy_required", false, {{"required", Type::boolean}}},
      {"proxy_load_failed", false, {}},
      {"proxy_webview_unprotected", false, {}},
      {"sign_event", false, {{"pubkey", Type::text}, {"unsigned", Type::value}}},
      {"nip44_encrypt", false, kEncryption("plaintext")},
      {"nip44_decrypt", false, kEncryption("ciphertext")},
      {"nip04_encrypt", false, kEncryption("plaintext")},
      {"nip04_decrypt", false, kEncryption("ciphertext")},
      {"keychain_store", false, {{"key", Type::text}, {"value", Type::text}}},
      {"keychain_has", false, {{"key", Type::text}}},
      {"keychain_delete", false, {{"key", Type::text}}},
      {"keychain_export_nsec", false, {{"pubkey", Type::text}}},
      {"keychain_list_accounts", false, {}},
      {"signer_approvals", false, {}},
      {"signer_clear_approvals", false, {}},
      {"signer_recent_signed", false, {}},
      {"get_file_logging", false, {}},
      {"set_file_logging", false, {{"enabled", Type::boolean}}},
      {"get_content_protected", false, {}},
      {"set_content_protected", false, {{"enabled", Type::boolean}}},
      {"write_log", false, {{"message", Type::text}}},
      {"clear_log", false, {}},
      {"watchdog_heartbeat", false, {}},
      {"close_flush_done", false, {}},
      {"open_external", false, {{"url", Type::text}}},
      {"open_lightning", false, {{"uri", Type::text}}},
      {"save_image", false, {{"base64", Type::text}, {"suggestedName", Type::text}}},
      {"copy_image", false, {{"base64", Type::text}}},
  };
  return rows;
}

// A value the reader of `type` accepts.
json valid(Type type) {
  switch (type) {
    case Type::text: return "x";
    case Type::boolean: return true;
    case Type::optional_text: return nullptr;
    case Type::value: return json::object();
    case Type::optional_uint: return nullptr;
    case Type::texts: return json::array();
    case Type::optional_map: return nullptr;
  }
  return nullptr;
}

// A value the reader of `type` refuses; none for a JSON value, which only a
// missing key can fail.
std::optional<json> refused(Type type) {
  switch (type) {
    case Type::text: return json(5);
    case Type::boolean: return json("true");
    case Type::optional_text: return json(5);
    case Type::value: return std::nullopt;
    case Type::optional_uint: return json(-1);
    case Type::texts: return json("a");
    case Type::optional_map: return json(5);
  }
  return std::nullopt;
}

// The one answer of a call, from whichever thread gives it.
std::string answer(const Command& row, const json& args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> got;
  dispatch(command_table(), row.name, args, {}, [&](Result<ReplyValue> r) {
    std::lock_guard lock(m);
    got = r ? "ok " + reply_text(r.value()) : r.error();
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
  return got.value_or("<no answer>");
}

TEST(CommandTable, HasExactlyTheDocumentedRowsInOrder) {
  const auto table = command_table();
  const auto& rows = expected_rows();
  ASSERT_EQ(rows.size(), 33u);
  ASSERT_EQ(table.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(table[i].name, rows[i].name) << "row " << i;
    EXPECT_EQ(table[i].async != nullptr, rows[i].async) << rows[i].name;
    EXPECT_EQ(table[i].is_sync(), !rows[i].async) << rows[i].name;
    EXPECT_EQ(find_command(table, rows[i].name), &table[i]);
  }
}

TEST(CommandTable, RowsThatMayWaitForTheUserAreMarked) {
  // A dialog (signing, key export, save) or a secret-store unlock prompt may
  // hold these; the renderer watchdog rests while one runs.
  const std::set<std::string_view> waiting = {
      "sign_event",     "nip44_encrypt", "nip44_decrypt",   "nip04_encrypt",        "nip04_decrypt",
      "keychain_store", "keychain_has",  "keychain_delete", "keychain_export_nsec", "keychain_list_accounts",
      "save_image"};
  for (const auto& row : command_table()) {
    EXPECT_EQ(row.waits_for_user, waiting.contains(row.name)) << row.name;
  }
}

TEST(CommandTable, EveryRowReadsItsArgumentsInOrder) {
  // For argument i: every earlier argument is valid, argument i and every
  // later one are refused (or left out). The error must name argument i, so
  // no row reads a later key first and no operation runs.
  const auto table = command_table();
  for (const auto& row : expected_rows()) {
    const Command* command = find_command(table, row.name);
    ASSERT_NE(command, nullptr) << row.name;
    for (std::size_t i = 0; i < row.args.size(); ++i) {
      json args = json::object();
      for (std::size_t j = 0; j < row.args.size(); ++j) {
        if (j < i) {
          args[row.args[j].key] = valid(row.args[j].type);
        } else if (auto bad = refused(row.args[j].type)) {
          args[row.args[j].key] = *bad;
        }
      }
      const std::string got = answer(*command, args);
      const std::string want =
          std::string("invalid args `") + row.args[i].key + "` for command `" + row.name + "`: ";
      EXPECT_EQ(got.rfind(want, 0), 0u) << row.name << " " << args.dump() << " -> " << got;
    }
  }
}

}  // namespace
}  // namespace sorv::lib
